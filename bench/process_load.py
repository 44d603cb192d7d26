#!/usr/bin/env python3
"""What the running program costs, in three states, in one table:

- offline idle: a first start's windows (bar, VFO, reception, bands), no link;
- connected, scope off: the same windows, linked to the simulated IC-7300,
  which the program polls;
- connected, scope streaming: the same plus the scope window, the radio
  sending sweeps as fast as the line carries them.

For each state, over --seconds (60 by default) after the start-up and the
connection have settled: the whole process's CPU (utime + stime, % of one
core), the CPU of each thread by name (/proc/<pid>/task/*/comm; threads of
one name are summed, their count in brackets), the resident memory at the end
(VmRSS) and its peak (VmHWM), the CI-V frames the radio received per second,
and the load average of the machine before and after, since the figures
mean little on a busy machine. The pointer rests away from every window.

Needs the display and sound server of scripts/session.sh (or DISPLAY), a
Release build of the program and of the simulator:

    bench/process_load.py --velmora build/rel/velmora --radiosim build/rel/velmora-radiosim
                          [--seconds 60] [--modern] [--states idle,polling,scope] [--repeat 1]
                          [--wine /usr/lib/wine/wine64]

With --wine, --velmora is the Windows build's velmora.exe, run under that
wine64 (needs start_wine_session of scripts/session.sh), the simulator's pty
mapped as a COM port of the prefix; the process measured is velmora.exe
itself (Wine's server, shared by every Wine program, is not counted).

With --repeat N each state is measured N times and the table shows the
medians. Python standard library plus xdotool and ImageMagick's import (to
find the bar's connect key).
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from e2e_support import (BAR_NAME, Simulator, click_connect, close_window, find_window, map_com_port,  # noqa: E402
                         preset_settings, tear_down, unmap_com_port, wait_for, wine_dosdevices)
from cpu_sampling import CpuWindow, loadavg, status_kb  # noqa: E402

SCOPE_TITLE = "Analyseur de Spectre"
STATES = {
    "idle": "offline idle",
    "polling": "connected, scope off",
    "scope": "connected, scope streaming",
}


def log_lines(path):
    try:
        with open(path, "rb") as f:
            return sum(1 for _ in f)
    except OSError:
        return 0


def window_count(pid):
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)], stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL, text=True).stdout.split()
    return len(out)


def measure(args, state):
    workdir = tempfile.mkdtemp(prefix="velmora-load-")
    sim = velmora = com_link = None
    try:
        settings = {"show_vfo_window": "1", "show_mid_window": "1", "show_right_window": "1"}
        windows = 4
        if state != "idle":
            sim = Simulator(os.path.abspath(args.radiosim), workdir)
            port = sim.link
            if args.wine:
                mapped = map_com_port(wine_dosdevices(), os.path.realpath(sim.link))
                if mapped is None:
                    raise SystemExit("no free COM number in the Wine prefix")
                port, com_link = mapped
            settings.update({"port_name": port, "selected_radio": "IC-7300"})
        if state == "scope":
            settings.update({"scope_show_window": "1", "scope_enabled": "1"})
            windows = 5
        preset_settings(workdir, settings)
        cmd = [os.path.abspath(args.velmora)] + (["--modern"] if args.modern else [])
        if args.wine:
            cmd = [args.wine] + cmd
        # No network: the update check fails at once, as on a machine offline.
        if shutil.which("unshare") and os.geteuid() == 0:
            cmd = ["unshare", "-n", "--"] + cmd
        velmora = subprocess.Popen(cmd, cwd=workdir, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        pid = velmora.pid  # unshare execs the program: the same process
        bar = find_window(BAR_NAME)
        wait_for("the windows", lambda: window_count(pid) >= windows, 60, 0.1)
        time.sleep(1.5)
        if sim is not None:
            click_connect(bar)
            time.sleep(0.5)  # the release is seen in the frame after the press
        subprocess.run(["xdotool", "mousemove", "1900", "1060"], check=False)
        if state == "polling":
            wait_for("the radio polled", lambda: log_lines(sim.link + ".log") > 50, 20, 0.2)
        elif state == "scope":
            wait_for("the radio streaming", lambda: sim.state()["sweeps_sent"] > 40, 20, 0.5)
        time.sleep(3)  # past the start-up's (or the connection's) burst of frames

        load_before = loadavg()
        frames_before = log_lines(sim.link + ".log") if sim else 0
        sweeps_before = sim.state()["sweeps_sent"] if state == "scope" else 0
        window = CpuWindow(pid, per_thread=True)
        time.sleep(args.seconds)
        cpu = window.end()
        elapsed = cpu.elapsed
        rss = status_kb(pid, "VmRSS")
        hwm = status_kb(pid, "VmHWM")
        frames = (log_lines(sim.link + ".log") - frames_before) if sim else 0
        sweeps = (sim.state()["sweeps_sent"] - sweeps_before) if state == "scope" else 0
        load_after = loadavg()

        close_window(bar)
        try:
            velmora.wait(60)
        except subprocess.TimeoutExpired:
            pass
        return {
            "cpu": cpu.percent,
            "threads": cpu.threads,
            "rss": rss / 1024, "hwm": hwm / 1024,
            "frames": frames / elapsed, "sweeps": sweeps / elapsed,
            "load": (load_before, load_after),
        }
    finally:
        tear_down(velmora, sim, workdir)
        if com_link:
            unmap_com_port(com_link)


def median_of(runs):
    """The median of each figure over repeated runs of one state."""
    names = sorted({n for r in runs for n in r["threads"]})
    med = lambda xs: statistics.median(xs)  # noqa: E731
    return {
        "cpu": med([r["cpu"] for r in runs]),
        "threads": {n: (med([r["threads"].get(n, (0.0, 0))[0] for r in runs]),
                        max(r["threads"].get(n, (0.0, 0))[1] for r in runs)) for n in names},
        "rss": med([r["rss"] for r in runs]), "hwm": med([r["hwm"] for r in runs]),
        "frames": med([r["frames"] for r in runs]), "sweeps": med([r["sweeps"] for r in runs]),
        "load": (min(r["load"][0] for r in runs), max(r["load"][1] for r in runs)),
    }


def print_table(results, seconds, repeat, renderer):
    cols = list(results)
    width = 28
    print("%s renderer, %g s per state%s" % (renderer, seconds, ", medians of %d runs" % repeat if repeat > 1 else ""))
    print("%-24s" % "" + "".join("%*s" % (width, STATES[c]) for c in cols))

    def row(label, values):
        print("%-24s" % label + "".join("%*s" % (width, v) for v in values))

    row("process CPU % of a core", ["%.2f" % results[c]["cpu"] for c in cols])
    names = sorted({n for c in cols for n in results[c]["threads"]},
                   key=lambda n: -max(results[c]["threads"].get(n, (0, 0))[0] for c in cols))
    for n in names:
        cells = []
        for c in cols:
            t = results[c]["threads"].get(n)
            cells.append("-" if t is None else ("%.2f" % t[0]) + (" [%d]" % t[1] if t[1] > 1 else ""))
        row("  thread " + n, cells)
    row("VmRSS MB (end)", ["%.1f" % results[c]["rss"] for c in cols])
    row("VmHWM MB (peak)", ["%.1f" % results[c]["hwm"] for c in cols])
    row("CI-V frames to radio /s", ["%.1f" % results[c]["frames"] for c in cols])
    row("scope sweeps /s", ["%.1f" % results[c]["sweeps"] for c in cols])
    row("load avg before-after", ["%.2f-%.2f" % results[c]["load"] for c in cols])


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--velmora", required=True)
    ap.add_argument("--radiosim", required=True)
    ap.add_argument("--seconds", type=float, default=60.0)
    ap.add_argument("--repeat", type=int, default=1)
    ap.add_argument("--modern", action="store_true", help="the SDL_Renderer renderer instead of OpenGL")
    ap.add_argument("--states", default="idle,polling,scope", help="comma-separated: idle, polling, scope")
    ap.add_argument("--wine", help="wine64, to run the Windows build's velmora.exe")
    args = ap.parse_args()
    if args.wine and wine_dosdevices() is None:
        raise SystemExit("--wine needs a Wine prefix (start_wine_session)")
    if "DISPLAY" not in os.environ:
        raise SystemExit("needs a display (DISPLAY)")
    wanted = [s.strip() for s in args.states.split(",") if s.strip()]
    for s in wanted:
        if s not in STATES:
            raise SystemExit("unknown state %r (idle, polling, scope)" % s)
    results = {}
    for s in wanted:
        runs = [measure(args, s) for _ in range(max(1, args.repeat))]
        results[s] = median_of(runs)
    print_table(results, args.seconds, args.repeat, "SDL_Renderer" if args.modern else "OpenGL")


if __name__ == "__main__":
    main()
