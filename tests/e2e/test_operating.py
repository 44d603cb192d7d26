#!/usr/bin/env python3
"""The operating windows end to end: the real program against the simulated
IC-7300 under the test display.

- the mouse wheel over the VFO window moves the radio's frequency;
- turning the radio's dial shows on the VFO window (the read-out changes, and
  the program then tunes from the new frequency);
- keying the transmitter from the bar makes the radio transmit, and the
  reception window shows the transmit meters;
- screenshots of the VFO, reception and gains windows, receiving and
  transmitting, go to the --out folder.

Python standard library plus xdotool and ImageMagick's import; the display,
window manager and sound server are those of scripts/session.sh.
"""

import json
import os
import subprocess
import sys
import tempfile
import time

from e2e_support import (BAR_NAME, POLL, Failure, Simulator, click, close_and_wait, connect, failure_screenshot, find_window,
                         geometry, grab, key_runs, preset_settings, screenshot, simulator_run_args, start_velmora, tear_down,
                         wait_for, wait_still, xdotool)

VFO_TITLE = "Double VFO"
MID_TITLE = "Réception & Métrologie"

# Window placement preset in memories.db so that no window hides another.
VFO_POS = (20, 90)
MID_POS = (500, 90)

# Dark theme colours the checks look for.
PO_TEXT = (255, 110, 64)        # the Po value text and nothing else
SWR_TEXT = (245, 0, 87)
ALC_TEXT = (41, 182, 246)
WINDOW_FILL = (18, 18, 22)      # the Dark theme's window fill


# ------------------------------------------------------------------ the test

def preset_database(workdir, port):
    preset_settings(workdir, {
        "port_name": port,
        "selected_radio": "IC-7300",
        "selected_theme": "Dark",
        "frequency": "14074000", "frequency_a": "14074000", "frequency_b": "7074000",
        "vfo_step": "10",
        "show_vfo_window": "1", "show_mid_window": "1", "show_right_window": "0",
        "vfo_window_x": str(VFO_POS[0]), "vfo_window_y": str(VFO_POS[1]),
        "vfo_window_width": "460", "vfo_window_height": "548",
        "mid_window_x": str(MID_POS[0]), "mid_window_y": str(MID_POS[1]),
        "mid_window_width": "280", "mid_window_height": "545",
        "tx_lock": "0",
    })


def main():
    args = simulator_run_args()
    os.makedirs(args.out, exist_ok=True)

    workdir = tempfile.mkdtemp(prefix="velmora-operating-")
    sim = velmora = None
    try:
        sim = Simulator(args.radiosim, workdir)
        preset_database(workdir, sim.link)
        velmora = start_velmora(args.velmora, workdir)
        bar = find_window(BAR_NAME)
        vfo = find_window(VFO_TITLE)
        mid = find_window(MID_TITLE)
        for wid in (bar, vfo, mid):
            wait_still(wid, "the first frames")

        # Connect, and wait for the state push: the radio is then at the
        # program's stored frequency.
        connect(bar, sim)

        # 1. The wheel over the VFO window moves the radio's frequency by one
        #    step (10 Hz) per notch.
        vx, vy, vw, vh = geometry(vfo)
        click(vx + vw // 2, vy + vh // 2, button=4)
        wait_for("the radio at 14.074010 MHz", lambda: sim.frequency() == 14074010, timeout=5, interval=POLL)
        xdotool("click", 5)
        xdotool("click", 5)
        wait_for("the radio at 14.073990 MHz", lambda: sim.frequency() == 14073990, timeout=5, interval=POLL)
        print("wheel: the radio follows the VFO window")

        # 2. The radio's dial shows on the VFO window. The read-out changes
        #    and the program tunes on from the radio's frequency.
        xdotool("mousemove", 1500, 900)  # away from every window: no blinking digit
        # The program takes no reading of the radio for 500 ms after a local
        # change: the dial is turned once that guard has passed.
        time.sleep(0.6)
        before = wait_still(vfo)
        sim.ctl("dial 7100000")
        readout = (0, 0, before.width, before.height // 2)
        wait_for("the read-out to follow the dial", lambda: grab(vfo).differs(before, readout), timeout=5,
                 interval=POLL)
        click(vx + vw // 2, vy + vh // 2, button=4)
        wait_for("the radio at 7.100010 MHz", lambda: sim.frequency() == 7100010, timeout=5, interval=POLL)
        print("dial: the VFO window follows the radio")

        # 3. Screenshots while receiving; open the gains window with the
        #    reception window's settings key (its last key, full width).
        xdotool("mousemove", 1500, 900)
        img = wait_still(mid)
        toggle_y = None
        for y in range(img.height - 1, img.height // 2, -1):
            runs = key_runs(img, y, min_width=img.width // 2)
            if runs:
                toggle_y = y
                break
        if toggle_y is None:
            raise Failure("settings key not found in the reception window")
        mx, my, _, _ = geometry(mid)
        click(mx + img.width // 2, my + toggle_y - 4, settle=0)
        gains = find_window(gains_title(args.source))
        wait_still(gains, "the gains window's first frames")
        for name, wid in (("vfo", vfo), ("mid", mid), ("gains", gains)):
            screenshot(wid, os.path.join(args.out, "operating_%s_rx.png" % name))
        rx_mid = grab(mid)
        if any(rx_mid.count_text(colour, WINDOW_FILL) for colour in (PO_TEXT, SWR_TEXT, ALC_TEXT)):
            raise Failure("transmit meters shown while receiving")

        # 4. Key the transmitter with the Space bar: the bar takes the
        #    keyboard when clicked on its status text.
        bx, by, bw, bh = geometry(bar)
        bar_img = grab(bar)
        keys = key_runs(bar_img, bh // 2)
        click(bx + (keys[0][1] + keys[1][0]) // 2, by + bh // 2)
        wait_for("the bar to take the keyboard", lambda: focused_window() == bar, timeout=5, interval=POLL)
        xdotool("keydown", "space")
        try:
            wait_for("the radio transmitting", lambda: sim.state()["transmitting"], timeout=5, interval=POLL)
            wait_for("the transmit meters", lambda: grab(mid).count_text(PO_TEXT, WINDOW_FILL) >= 5, timeout=5,
                     interval=POLL)
            for name, wid in (("vfo", vfo), ("mid", mid), ("gains", gains)):
                screenshot(wid, os.path.join(args.out, "operating_%s_tx.png" % name))
            tx_mid = grab(mid)
            for colour, what in ((PO_TEXT, "Po"), (SWR_TEXT, "SWR"), (ALC_TEXT, "ALC")):
                if tx_mid.count_text(colour, WINDOW_FILL) < 5:
                    raise Failure("the %s meter is not shown while transmitting" % what)
        finally:
            xdotool("keyup", "space")
        wait_for("the radio back to receive", lambda: not sim.state()["transmitting"], timeout=5, interval=POLL)
        print("ptt: the radio transmits and the reception window shows the transmit meters")

        close_and_wait(velmora, bar)
        print("PASS")
        return 0
    except Failure as e:
        print("FAIL:", e)
        failure_screenshot(velmora, os.path.join(args.out, "operating_failure.png"))
        return 1
    finally:
        tear_down(velmora, sim, workdir)


def focused_window():
    """The X window that has the keyboard, or None."""
    try:
        return int(subprocess.run(["xdotool", "getwindowfocus"], capture_output=True, text=True,
                                  check=True).stdout.strip())
    except (subprocess.CalledProcessError, ValueError):
        return None


def gains_title(source):
    """The gains window's title in the shipped default language."""
    with open(os.path.join(source, "data", "languages.json"), encoding="utf-8") as f:
        languages = json.load(f)
    title = languages["translations"][languages["active_language"]]["title_gains_levels"]
    return title


if __name__ == "__main__":
    sys.exit(main())
