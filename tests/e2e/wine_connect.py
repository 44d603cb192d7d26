#!/usr/bin/env python3
"""velmora.exe under Wine against the Linux radio simulator, end to end.

The simulated IC-7300's pty is mapped as a COM port of the Wine prefix
($WINEPREFIX/dosdevices/comN), memories.db in a fresh working folder names
that port, and the Windows program started there with wine64:

- connects from the bar (the radio gets the program's state push, the
  bar's lamp turns green: ONLINE);
- a wheel notch over the VFO window reaches the radio's frequency;
- keyed with Space, then the bar closed: the program ends and leaves the
  radio receiving with data mode off.

Not a test_*.py: the Linux build's glob must not pick it up; the Windows
build registers it, with the Linux simulator's path (VELMORA_LINUX_RADIOSIM).
Needs the display, window manager and sound server of scripts/session.sh and
a Wine prefix (start_wine_session); skipped (77) without them.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

from e2e_support import (BAR_NAME, POLL, Failure, Image, Simulator, click, close_window, connect, failure_screenshot, find_window,
                         geometry, map_com_port, screenshot, skip, tear_down, unmap_com_port, wait_for, wait_still,
                         wine_dosdevices)
from test_connect import lamp_color
from test_exit_keyed import check_receiving, key_with_space
from test_operating import MID_TITLE, VFO_TITLE, preset_database

# From the request to end to the process gone: Wine's own shutdown of the
# process adds to the program's, on a loaded machine.
EXIT_LIMIT = 10.0


def parse_args():
    ap = argparse.ArgumentParser()
    ap.add_argument("--velmora", required=True, help="velmora.exe")
    ap.add_argument("--wine", required=True, help="wine64")
    ap.add_argument("--radiosim", required=True, help="the Linux build's velmora-radiosim, or none")
    ap.add_argument("--out", required=True)
    args = ap.parse_args()
    if args.radiosim in ("", "none") or not os.path.exists(args.radiosim):
        skip("no Linux radio simulator (VELMORA_LINUX_RADIOSIM names none)")
    if not os.environ.get("DISPLAY"):
        skip("no display")
    if not os.path.exists(args.wine):
        skip("no wine64 at " + args.wine)
    for tool in ("xdotool", "xwininfo", "import", "convert"):
        if shutil.which(tool) is None:
            skip("%s is missing" % tool)
    args.devices = wine_dosdevices()
    if args.devices is None:
        skip("no Wine prefix (WINEPREFIX/dosdevices) to map the radio's port in")
    return args


def main():
    args = parse_args()
    os.makedirs(args.out, exist_ok=True)
    workdir = tempfile.mkdtemp(prefix="velmora-wine-")
    sim = velmora = mapped = None
    began = time.monotonic()
    try:
        sim = Simulator(args.radiosim, workdir)
        mapped = map_com_port(args.devices, os.path.realpath(sim.link))
        if mapped is None:
            skip("no free COM number to map the radio's pty as")
        port, _ = mapped
        print("the simulated radio's %s is %s" % (os.path.realpath(sim.link), port))
        preset_database(workdir, port)
        velmora = subprocess.Popen([args.wine, os.path.abspath(args.velmora)], cwd=workdir,
                                   stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        # Wine's first start of a program in a prefix can take a while.
        bar = find_window(BAR_NAME, timeout=120)
        for wid in (bar, find_window(VFO_TITLE), find_window(MID_TITLE)):
            wait_still(wid, "the first frames", timeout=30)
        started = time.monotonic()
        print("started in %.1f s" % (started - began))

        # 1. Connect: the state push reaches the radio, and the lamp is green.
        connect(bar, sim, timeout=30)
        origin = geometry(bar)[:2]
        shot = os.path.join(args.out, "wine_online.png")

        def online():
            screenshot("root", shot)
            return lamp_color(Image.load(shot), origin) == "green"
        wait_for("the bar ONLINE (green lamp)", online, 20, 0.2)
        print("connect: ONLINE, the radio has the program's state")

        # 2. A wheel notch over the VFO window moves the radio by one step.
        vx, vy, vw, vh = geometry(find_window(VFO_TITLE))
        time.sleep(0.6)  # past the guard that follows the state push's own setting
        click(vx + vw // 2, vy + vh // 2, button=4)
        wait_for("the radio at 14.074010 MHz", lambda: sim.frequency() == 14074010, timeout=10, interval=POLL)
        print("wheel: the radio follows the VFO window")

        # 3. Keyed, then the bar closed: the radio is left receiving.
        try:
            key_with_space(bar, sim)
            request = time.monotonic()
            close_window(bar)
            try:
                code = velmora.wait(EXIT_LIMIT)
            except subprocess.TimeoutExpired:
                raise Failure("velmora.exe still running %.0f s after the bar was closed" % EXIT_LIMIT)
        finally:
            subprocess.run(["xdotool", "keyup", "space"])
        took = time.monotonic() - request
        if code != 0:
            raise Failure("velmora.exe exited with status %d" % code)
        check_receiving(sim, "the bar closed while keyed")
        print("exit keyed: the radio is receiving, the program ended in %.2f s" % took)
        print("PASS in %.1f s" % (time.monotonic() - began))
        return 0
    except Failure as e:
        print("FAIL:", e)
        failure_screenshot(velmora, os.path.join(args.out, "wine_failure.png"))
        return 1
    finally:
        tear_down(velmora, sim, workdir, label="velmora.exe")
        if mapped is not None:
            unmap_com_port(mapped[1])


if __name__ == "__main__":
    sys.exit(main())
