#!/usr/bin/env python3
"""CPU use of the whole program while the scope streams: the scope window
open at its default size, the simulated IC-7300 sending sweeps as fast as
the line carries them (about 19 a second at 115200 baud), the pointer away
from every window (goal: under 3.5 % of one core).

Two layouts are measured: the scope window alone, and the scope window with
the three windows of a first start (VFO, reception, bands), which stay idle
apart from the meter readings the radio still answers while streaming.
The figure is utime + stime of the program from /proc/<pid>/stat (threads
included) over the measuring time; the rate is the simulator's count of
sweeps sent over the same time. Needs a display (scripts/session.sh's Xvfb
or DISPLAY):

    bench/gui_scope_cpu.py --velmora build/rel/velmora --radiosim build/rel/velmora-radiosim
                           [--seconds 10] [--modern]

Python standard library plus xdotool and ImageMagick's import (to find the
bar's connect key).
"""

import argparse
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from e2e_support import BAR_NAME, Simulator, click_connect, close_window, find_window, preset_settings, tear_down, wait_for  # noqa: E402
from cpu_sampling import sample  # noqa: E402

SCOPE_TITLE = "Analyseur de Spectre"


def measure(args, others):
    workdir = tempfile.mkdtemp(prefix="velmora-scope-cpu-")
    sim = velmora = None
    try:
        sim = Simulator(os.path.abspath(args.radiosim), workdir)
        shown = "1" if others else "0"
        # The scope window at its stored default, which the start-up
        # correction raises to 604 x 390; the others where a first start has them.
        preset_settings(workdir, {
            "port_name": sim.link,
            "selected_radio": "IC-7300",
            "scope_show_window": "1", "scope_enabled": "1",
            "show_vfo_window": shown, "show_mid_window": shown, "show_right_window": shown,
        })
        cmd = [os.path.abspath(args.velmora)] + (["--modern"] if args.modern else [])
        velmora = subprocess.Popen(cmd, cwd=workdir, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        bar = find_window(BAR_NAME)
        find_window(SCOPE_TITLE)
        time.sleep(1.5)
        click_connect(bar)
        time.sleep(0.5)  # the release is seen in the frame after the press: keep the pointer on the key
        subprocess.run(["xdotool", "mousemove", "1900", "1060"], check=False)
        wait_for("the radio streaming", lambda: sim.state()["sweeps_sent"] > 40, timeout=20, interval=0.5)
        time.sleep(3)  # past the connection's burst of frames
        sweeps_before = sim.state()["sweeps_sent"]
        cpu = sample(velmora.pid, args.seconds)
        sweeps = sim.state()["sweeps_sent"] - sweeps_before
        close_window(bar)
        velmora.wait(60)  # a quick run may still be decoding the colour emoji
        velmora = None
        return cpu.percent, sweeps / cpu.elapsed
    finally:
        tear_down(velmora, sim, workdir)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--velmora", required=True)
    ap.add_argument("--radiosim", required=True)
    ap.add_argument("--seconds", type=float, default=10.0)
    ap.add_argument("--modern", action="store_true", help="the SDL_Renderer renderer instead of OpenGL")
    args = ap.parse_args()
    if "DISPLAY" not in os.environ:
        raise SystemExit("needs a display (DISPLAY)")
    renderer = "SDL_Renderer" if args.modern else "OpenGL"
    for others, layout in ((False, "scope window alone"), (True, "scope + VFO, reception, bands")):
        cpu, rate = measure(args, others)
        print("%s, %s: %.1f sweeps/s, CPU %.2f %% of one core (goal < 3.5 %%)" % (layout, renderer, rate, cpu))


if __name__ == "__main__":
    main()
