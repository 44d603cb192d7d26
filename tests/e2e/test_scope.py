#!/usr/bin/env python3
"""The scope window end to end: the real program against the simulated
IC-7300, which streams its sweeps once the program switches the scope on.

- connected with the stream switch stored on, the scope window shows the
  trace rising from the noise and the waterfall filling;
- a click on the spectrum tunes the radio to the frequency under the pointer;
- disconnecting saves the settings and the waterfall history with them;
- started again, the program shows the saved waterfall at once, without a
  radio: one start per palette, each window saved as a picture in the --out
  folder (scope_<palette>.png), beside the live one (scope_live.png).

Python standard library plus xdotool and ImageMagick's import; the display,
window manager and sound server are those of scripts/session.sh.
"""

import os
import subprocess
import sys
import tempfile

from e2e_support import (BAR_NAME, POLL, STATE_PUSH_HZ, Failure, Simulator, click, click_connect, close_and_wait, connect,
                         failure_screenshot, find_window, geometry, grab, preset_settings, screenshot,
                         set_frequency_frames, simulator_run_args, start_velmora, tear_down, wait_for, wait_still)

SCOPE_TITLE = "Analyseur de Spectre"
SCOPE_POS = (20, 90)
SCOPE_SIZE = (604, 390)
PALETTES = ["rainbow", "viridis", "ice", "magma", "inferno", "plasma", "grayscale"]

SPECTRUM_FILL = (10, 12, 10)
GRID = (25, 30, 25)
SPAN = 50000
START_HZ = STATE_PUSH_HZ
HISTORY_ROWS = 100  # the rows waterfall_history.bin keeps


def near(a, b, tolerance):
    return all(abs(p - q) <= tolerance for p, q in zip(a, b))


def settings(port, palette):
    return {
        "port_name": port,
        "selected_radio": "IC-7300",
        "selected_theme": "Dark",
        "frequency": str(START_HZ), "frequency_a": str(START_HZ), "frequency_b": "7074000",
        "vfo_step": "10",
        "show_vfo_window": "0", "show_mid_window": "0", "show_right_window": "0",
        "scope_show_window": "1", "scope_enabled": "1", "scope_span": str(SPAN),
        "scope_waterfall_palette": str(palette),
        "scope_window_x": str(SCOPE_POS[0]), "scope_window_y": str(SCOPE_POS[1]),
        "scope_window_width": str(SCOPE_SIZE[0]), "scope_window_height": str(SCOPE_SIZE[1]),
    }


def spectrum_area(img):
    """(left, top, right, bottom) of the spectrum area in window pixels: the
    80-point rectangle filled with its own dark green-black."""
    rows = [y for y in range(img.height)
            if len(img.runs(y, SPECTRUM_FILL, 2, 40)) > 0]
    if not rows:
        raise Failure("no spectrum area in the scope window")
    top = rows[0]
    bottom = top + 80
    # The edges, on rows clear of the rounded corners and of the label.
    xs = [x for y in range(top + 20, top + 30) for x in range(img.width)
          if near(img.pixel(x, y), SPECTRUM_FILL, 2) or near(img.pixel(x, y), GRID, 2)]
    return min(xs), top, max(xs) + 1, bottom


def trace_columns(img, area):
    """Columns of the spectrum area that hold a bright trace pixel above the
    bottom fifth (the empty trace lies on the bottom edge)."""
    left, top, right, bottom = area
    columns = 0
    for x in range(left + 2, right - 2):
        for y in range(top + 18, bottom - 16):
            r, g, b = img.pixel(x, y)
            if g > 100 and b < 120 and not near((r, g, b), GRID, 6):
                columns += 1
                break
    return columns


def waterfall_share(img, area, background):
    """The share of the region under the readout line that is not the
    window's own background: the waterfall's rows."""
    left, _, right, bottom = area
    y0, y1 = bottom + 30, img.height - 10
    if y1 <= y0:
        return 0.0
    painted = total = 0
    for y in range(y0, y1, 2):
        for x in range(left + 2, right - 2, 2):
            total += 1
            if not near(img.pixel(x, y), background, 6):
                painted += 1
    return painted / float(total)


def main():
    args = simulator_run_args()
    os.makedirs(args.out, exist_ok=True)

    workdir = tempfile.mkdtemp(prefix="velmora-scope-")
    sim = velmora = None
    try:
        sim = Simulator(args.radiosim, workdir)
        preset_settings(workdir, settings(sim.link, 0))
        velmora = start_velmora(args.velmora, workdir)
        bar = find_window(BAR_NAME)
        scope = find_window(SCOPE_TITLE)
        xdotool_away()
        idle = wait_still(scope, "the scope window's first frames")
        area = spectrum_area(idle)
        background = idle.pixel(2, idle.height - 3)
        if waterfall_share(idle, area, background) > 0.05:
            raise Failure("a waterfall shown before any sweep or history")

        # 1. Connected: the state push switches the stream on; the trace and
        #    the waterfall appear.
        # The pointer stays on the key until the click has been taken: the
        # release is seen in the frame after the press.
        connect(bar, sim)
        xdotool_away()
        wait_for("the radio streaming", lambda: sim.state()["sweeps_sent"] > 20, timeout=15, interval=POLL)
        wait_for("the trace in the spectrum", lambda: trace_columns(grab(scope), area) > 200, timeout=10, interval=0.2)
        wait_for("the waterfall under the spectrum",
                 lambda: waterfall_share(grab(scope), area, background) > 0.5, timeout=15, interval=0.3)
        screenshot(scope, os.path.join(args.out, "scope_live.png"))
        print("stream: the trace and the waterfall show the radio's sweeps")

        # 2. A click a quarter of the way across tunes the radio there. The
        #    waits above outlast the guard that follows the state push.
        left, top, right, bottom = area
        x = left + (right - left) // 4
        fraction = (x - left) / float(right - left)
        expected = int(round((SPAN * (fraction - 0.5) + START_HZ) / 100.0)) * 100
        sx, sy, _, _ = geometry(scope)
        click(sx + x, sy + (top + bottom) // 2)
        wait_for("the radio near %d Hz" % expected,
                 lambda: abs(sim.frequency() - expected) <= 100 and sim.frequency() % 100 == 0,
                 timeout=5, interval=POLL)
        if not set_frequency_frames(sim.log_lines(), sim.frequency()):
            raise Failure("no SetFrequency frame for the click")
        print("click: the radio tunes to %d Hz" % sim.frequency())
        xdotool_away()

        # 3. Disconnecting saves the settings, and the history with them,
        #    once the waterfall is full: one row a sweep, and a few more
        #    for the sweeps still on their way.
        sent = sim.state()["sweeps_sent"]
        wait_for("a full waterfall", lambda: sim.state()["sweeps_sent"] >= sent + HISTORY_ROWS + 5, timeout=30,
                 interval=0.2)
        click_connect(bar)
        history = os.path.join(workdir, "waterfall_history.bin")
        wait_for("the waterfall history saved", lambda: os.path.exists(history) and os.path.getsize(history) > 0,
                 timeout=10, interval=POLL)
        size = os.path.getsize(history)
        if size % 475 != 0 or size // 475 != HISTORY_ROWS:
            raise Failure("history of %d bytes, expected %d rows of 475" % (size, HISTORY_ROWS))
        print("history: %d rows saved with the settings" % (size // 475))
        close_and_wait(velmora, bar)
        velmora = None
        sim.stop()
        sim = None

        # 4. Each palette: the saved waterfall at start-up, no radio.
        for index, name in enumerate(PALETTES):
            preset_settings(workdir, {"scope_waterfall_palette": str(index), "scope_enabled": "0"})
            velmora = start_velmora(args.velmora, workdir)
            bar = find_window(BAR_NAME)
            scope = find_window(SCOPE_TITLE)
            xdotool_away()
            wait_for("the saved waterfall in %s" % name,
                     lambda: waterfall_share(grab(scope), area, background) > 0.5, timeout=15, interval=0.3)
            wait_still(scope, "the saved waterfall drawn")
            screenshot(scope, os.path.join(args.out, "scope_%s.png" % name))
            close_and_wait(velmora, bar)
            velmora = None
        print("palettes: %s saved in %s" % (", ".join(PALETTES), args.out))
        print("PASS")
        return 0
    except Failure as e:
        print("FAIL:", e)
        failure_screenshot(velmora, os.path.join(args.out, "scope_failure.png"))
        return 1
    finally:
        tear_down(velmora, sim, workdir)


def xdotool_away():
    """The pointer away from every window: no marker follows it."""
    subprocess.run(["xdotool", "mousemove", "1500", "900"], check=False)


if __name__ == "__main__":
    sys.exit(main())
