#!/usr/bin/env python3
"""The transmitter is never left keyed when the program ends.

The real program against the simulated IC-7300: connect, key the radio, then
end the program one way or another and check that the radio is back to
receive with data mode off, and that the program ended promptly (it takes
well under a second on an idle machine, which the output reports; the check
allows a loaded test machine and a sanitizer build a few seconds):

- the bar closed (as a window manager's close button does), keyed with Space;
- SIGTERM from a terminal, keyed with Space;
- the display connection lost (a private X server killed under the program),
  keyed with the simulator's own PTT, since no window manager runs there to
  give the bar the keyboard.

Python standard library plus xdotool and ImageMagick's import; the display,
window manager and sound server are those of scripts/session.sh.
"""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from e2e_support import (BAR_NAME, POLL, Failure, Simulator, close_window, connect, find_window, geometry, grab, key_runs,
                         simulator_run_args, skip, start_velmora, tear_down, wait_for, wait_still, xdotool)
from test_operating import MID_TITLE, VFO_TITLE, preset_database

EXIT_LIMIT = 4.0  # seconds from the request to end to the process gone, on a loaded machine


def connect_and_wait(bar, sim, windows=(VFO_TITLE, MID_TITLE)):
    """Connects once the program's start-up is over: the bar and every
    floating window it opens shown and drawn. Without a window manager each
    window SDL shows takes the keyboard focus as it appears, and a click on
    the bar while the floating windows were still coming up was now and then
    lost."""
    for wid in [bar] + [find_window(title) for title in windows]:
        wait_still(wid, "the first frames")
    connect(bar, sim, timeout=20)
    time.sleep(0.8)


def key_with_space(bar, sim):
    """The bar takes the keyboard when clicked on its status text; Space held
    down keys the transmitter."""
    bx, by, _, bh = geometry(bar)
    keys = key_runs(grab(bar), bh // 2)
    xdotool("mousemove", bx + (keys[0][1] + keys[1][0]) // 2, by + bh // 2)
    time.sleep(0.3)
    xdotool("click", 1)
    time.sleep(0.5)
    xdotool("keydown", "space")
    wait_for("the radio transmitting", lambda: sim.state()["transmitting"], timeout=5, interval=POLL)


def ended_within(proc, limit):
    start = time.monotonic()
    try:
        proc.wait(limit + 5)
    except subprocess.TimeoutExpired:
        raise Failure("velmora still running %.1f s after it was asked to end" % (limit + 5))
    took = time.monotonic() - start
    if took > limit:
        raise Failure("velmora took %.2f s to end (limit %.1f s)" % (took, limit))
    return took


def check_receiving(sim, how):
    # The frames were written before the port closed; the radio may still be
    # reading them.
    wait_for("the radio back to receive after " + how,
             lambda: not sim.state()["transmitting"], timeout=2, interval=POLL)
    st = sim.state()
    if st["vfo_a" if st["vfo"] == "A" else "vfo_b"]["data"]:
        raise Failure("data mode left on after " + how)


def one_way(args, how):
    workdir = tempfile.mkdtemp(prefix="velmora-exit-")
    sim = velmora = xvfb = None
    display = os.environ.get("DISPLAY")
    try:
        sim = Simulator(args.radiosim, workdir)
        preset_database(workdir, sim.link)
        env = dict(os.environ)
        if how == "display lost":
            xvfb, private = start_private_display()
            env["DISPLAY"] = private
            os.environ["DISPLAY"] = private  # for the window look-ups below
        velmora = start_velmora(args.velmora, workdir, env=env)
        bar = find_window(BAR_NAME)
        connect_and_wait(bar, sim)
        if how == "display lost":
            sim.ctl("data on")
            sim.ctl("ptt on")
            wait_for("Velmora seeing the radio transmit", lambda: sim.state()["transmitting"], timeout=5,
                     interval=POLL)
            time.sleep(0.5)  # a transmit-state poll or two
            xvfb.kill()
        else:
            key_with_space(bar, sim)
            if how == "bar closed":
                close_window(bar)
            else:
                velmora.send_signal(signal.SIGTERM)
        took = ended_within(velmora, EXIT_LIMIT)
        check_receiving(sim, how)
        print("%s: the radio is receiving, the program ended in %.2f s" % (how, took))
        return True
    except Failure as e:
        print("FAIL (%s):" % how, e)
        return False
    finally:
        if how != "display lost" and display is not None:
            try:
                xdotool("keyup", "space")
            except Exception:
                pass
        if display is not None:
            os.environ["DISPLAY"] = display
        tear_down(velmora, sim, workdir, label="velmora (%s)" % how)
        if xvfb is not None and xvfb.poll() is None:
            xvfb.kill()
            xvfb.wait(5)


def start_private_display():
    for n in range(150, 200):
        if not os.path.exists("/tmp/.X%d-lock" % n) and not os.path.exists("/tmp/.X11-unix/X%d" % n):
            break
    proc = subprocess.Popen(["Xvfb", ":%d" % n, "-screen", "0", "1600x900x24", "-nolisten", "tcp"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    # The socket appears before the server takes connections: wait until a
    # client really gets in.
    wait_for("the private X server", lambda: subprocess.run(["xdpyinfo", "-display", ":%d" % n],
                                                            stdout=subprocess.DEVNULL,
                                                            stderr=subprocess.DEVNULL).returncode == 0,
             timeout=10, interval=POLL)
    return proc, ":%d" % n


def main():
    args = simulator_run_args()
    if shutil.which("Xvfb") is None:
        skip("no Xvfb for the lost-display case")
    results = [one_way(args, how) for how in ("bar closed", "SIGTERM", "display lost")]
    if all(results):
        print("PASS")
        return 0
    return 1


if __name__ == "__main__":
    sys.exit(main())
