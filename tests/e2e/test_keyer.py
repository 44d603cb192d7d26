#!/usr/bin/env python3
"""The beacon keyer end to end: the real program against the simulated
IC-7300 under the test display.

- the keyer window's start key keys the radio with data mode on, unkeys it
  after the slot's transmit duration with data mode left on, and keys it
  again after the receive interval;
- closing the bar while the loop transmits leaves the radio receiving with
  data mode off.

The slot has no audio file: the radio transmits without a message, so the
test needs no sound device. Python standard library plus xdotool and
ImageMagick's import; the display, window manager and sound server are those
of scripts/session.sh.
"""

import sys
import tempfile
import time

from e2e_support import (BAR_NAME, KEY_FACE, POLL, Failure, Simulator, click, close_window, find_window, geometry, key_runs,
                         preset_settings, simulator_run_args, start_velmora, tear_down, wait_for, wait_still)
from test_exit_keyed import EXIT_LIMIT, check_receiving, connect_and_wait, ended_within
from test_operating import preset_database

KEYER_TITLE = "Balise Automatique"
KEYER_POS = (40, 120)
LOOP_KEY_WIDTH = 160
TX_SECONDS = 2
RX_SECONDS = 3


def data_mode(sim):
    st = sim.state()
    return st["vfo_a" if st["vfo"] == "A" else "vfo_b"]["data"]


def find_loop_key(img):
    """The start/stop key: the only raised key 160 points wide. Returns its
    centre in window coordinates."""
    for y in range(img.height):
        for x0, x1 in key_runs(img, y, KEY_FACE, tolerance=3, min_width=LOOP_KEY_WIDTH - 8):
            if abs((x1 - x0) - LOOP_KEY_WIDTH) <= 4:
                return (x0 + x1) // 2, y + 12
    raise Failure("the keyer's start key was not found (%dx%d)" % (img.width, img.height))


def run_loop(args):
    workdir = tempfile.mkdtemp(prefix="velmora-keyer-")
    sim = velmora = None
    try:
        sim = Simulator(args.radiosim, workdir)
        preset_database(workdir, sim.link)
        preset_settings(workdir, {
            "show_keyer_window": "1",
            "keyer_window_x": str(KEYER_POS[0]), "keyer_window_y": str(KEYER_POS[1]),
            "keyer_window_width": "717", "keyer_window_height": "412",
            "show_vfo_window": "0", "show_mid_window": "0",
            "keyer_duration_0": str(TX_SECONDS), "keyer_interval_0": str(RX_SECONDS),
            "keyer_datamode_0": "1", "keyer_mp3path_0": "",
        })
        velmora = start_velmora(args.velmora, workdir)
        bar = find_window(BAR_NAME)
        keyer = find_window(KEYER_TITLE)
        connect_and_wait(bar, sim, windows=(KEYER_TITLE,))

        kx, ky = find_loop_key(wait_still(keyer))
        wx, wy, _, _ = geometry(keyer)
        click(wx + kx, wy + ky)
        wait_for("the radio transmitting", lambda: sim.state()["transmitting"], timeout=5, interval=POLL)
        keyed = time.monotonic()
        if not data_mode(sim):
            raise Failure("data mode off during the transmission")

        wait_for("the end of the transmission", lambda: not sim.state()["transmitting"], timeout=TX_SECONDS + 3,
                 interval=POLL)
        tx = time.monotonic() - keyed
        if not data_mode(sim):
            raise Failure("data mode switched off between transmissions")
        if tx < TX_SECONDS - 0.5:
            raise Failure("the transmission lasted %.2f s instead of %d s" % (tx, TX_SECONDS))

        unkeyed = time.monotonic()
        wait_for("the next transmission", lambda: sim.state()["transmitting"], timeout=RX_SECONDS + 3, interval=POLL)
        rx = time.monotonic() - unkeyed
        if rx < RX_SECONDS - 0.5:
            raise Failure("the reception lasted %.2f s instead of %d s" % (rx, RX_SECONDS))
        print("transmitted %.2f s, received %.2f s" % (tx, rx))

        close_window(bar)
        took = ended_within(velmora, EXIT_LIMIT)
        check_receiving(sim, "the bar closed during a beacon transmission")
        print("the radio is receiving, the program ended in %.2f s" % took)
        return True
    except Failure as e:
        print("FAIL:", e)
        return False
    finally:
        tear_down(velmora, sim, workdir)


def main():
    args = simulator_run_args()
    if run_loop(args):
        print("PASS")
        return 0
    return 1


if __name__ == "__main__":
    sys.exit(main())
