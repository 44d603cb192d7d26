#!/usr/bin/env python3
"""Connecting the real program to the simulated radio, and the look of the
desktop in the four themes.

Starts velmora-radiosim and velmora in a private working directory whose
memories.db points port_name at the simulator, finds the bar's connect key
on a screenshot, clicks it and waits for the green lamp (the radio answered).
Then starts the program once per theme with the floating windows shown and
saves a picture of every one of them.

Needs a display with a window manager (the test command provides Xvfb and
openbox), xdotool and ImageMagick's import/convert. Pictures go to --out.
"""

import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unicodedata

from e2e_support import (Image, click, skip, wait_still, geometry, logger, near, preset_settings, run, screenshot, wait_for,
                         windows_of)

THEMES = ["Dark", "MediumDark", "Colorful", "Light"]
# Inactive key face of each theme: the bar's raised keys at rest.
KEY_FACE = {
    "Dark": (45, 45, 50),
    "MediumDark": (58, 64, 72),
    "Colorful": (32, 48, 64),
    "Light": (220, 223, 228),
}
LAMP_GREEN = (0, 230, 118)
LAMP_RED = (229, 57, 53)
PANIC_RED = (154, 21, 21)
# The bar's row of keys: the top panel's padding is 4 points, the row 22.
ROW_Y = 4 + 11
# A row through the keys' faces above their texts.
FACE_Y = 4 + 4
# Right of the menu toggle (8 points of padding, 130 of key), which is lit
# in the accent colour while the menu window is shown.
AFTER_TOGGLE = 8 + 130 + 2
TOLERANCE = 6  # colour distance of a key face or the panic key on a screenshot
POLL = 0.2  # seconds between looks
SHOWN_FLAGS = ["show_vfo_window", "show_mid_window", "show_right_window", "show_keyer_window",
               "show_clock_window", "show_menu_window", "scope_show_window"]


log = logger("test_connect")


def runs_of(image, y, x0, x1, color, min_length):
    """Horizontal runs of `color` on row y, as (start, end) pairs."""
    return image.runs(y, color, TOLERANCE, min_length, x0, x1)


class Desktop:
    def __init__(self, args, work):
        self.args = args
        self.work = work
        self.proc = None
        self.err = None

    def start(self):
        park_pointer()
        self.err = open(os.path.join(self.work, "velmora.err"), "w")
        self.out = open(os.path.join(self.work, "velmora.out"), "w")
        self.proc = subprocess.Popen([self.args.velmora], cwd=self.work, stdout=self.out, stderr=self.err)
        self.bar = wait_for("the bar", self.find_bar, 60, POLL)
        log("bar window", self.bar)

    def find_bar(self):
        if self.proc.poll() is not None:
            raise AssertionError("velmora ended with status %s" % self.proc.returncode)
        return next((wid for wid, name in windows_of(self.proc.pid, only_visible=True).items()
                     if " - v16.1.3" in name), None)

    def windows(self):
        """Visible floating windows by title."""
        return {name: wid for wid, name in windows_of(self.proc.pid, only_visible=True).items()
                if wid != self.bar}

    def origin(self):
        """Screen position of the bar's client area."""
        return geometry(self.bar)[:2]

    def screenshot(self, path):
        park_pointer()
        screenshot("root", path)
        return Image.load(path)

    def bar_picture(self, path):
        x, y = self.origin()
        subprocess.run(["import", "-window", "root", "-crop", "900x45+%d+%d" % (x, y), "+repage", path],
                       check=True)

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        for f in (self.err, self.out):
            if f:
                f.close()

    def stderr_text(self):
        self.err.flush()
        with open(self.err.name) as f:
            return f.read()


def lamp_color(image, origin):
    """'green', 'red' or None: the lamp is the first disc of those colours after the toggle."""
    x0, y0 = origin
    for x in range(x0 + AFTER_TOGGLE, x0 + 700):
        for dy in (-1, 0, 1):
            p = image.pixel(x, y0 + ROW_Y + dy)
            if near(p, LAMP_GREEN, 10):
                return "green"
            if near(p, LAMP_RED, 10):
                return "red"
    return None


def park_pointer():
    """The pointer away from every window, so that no key shows its hover look."""
    subprocess.run(["xdotool", "mousemove", "1900", "1070"], check=True)
    time.sleep(0.3)


def click_key(x, y):
    """Clicks a key, then parks the pointer so that its hover look does not
    stay on the next screenshot."""
    click(x, y)
    time.sleep(0.3)
    park_pointer()


def file_name(title):
    plain = unicodedata.normalize("NFKD", title).encode("ascii", "ignore").decode()
    return "_".join("".join(c if c.isalnum() else " " for c in plain).split())


def panic_key(image, origin):
    x0, y0 = origin
    panic = runs_of(image, y0 + FACE_Y, x0 + AFTER_TOGGLE, x0 + 900, PANIC_RED, 20)
    assert panic, "no panic key on the bar"
    start, end = panic[0]
    return (start + end) // 2, y0 + ROW_Y


def connect_key(image, origin, theme):
    """Centre of the connect key: the first key face after the menu toggle, left of the panic key."""
    x0, y0 = origin
    y = y0 + FACE_Y
    keys = runs_of(image, y, x0 + AFTER_TOGGLE, x0 + 900, KEY_FACE[theme], 20)
    panic = runs_of(image, y, x0 + AFTER_TOGGLE, x0 + 900, PANIC_RED, 20)
    assert len(keys) >= 2, "keys found on the bar: %s" % keys
    assert panic and keys[0][1] < panic[0][0] < keys[1][0], "connect, panic, power in order: %s %s" % (keys, panic)
    start, end = keys[0]
    return (start + end) // 2, y0 + ROW_Y


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--velmora", required=True)
    parser.add_argument("--radiosim", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--out", required=True)
    args = parser.parse_args()

    if args.radiosim == "none" or not os.path.exists(args.radiosim):
        skip("the radio simulator is not built")
    for tool in ("xdotool", "xwininfo", "import", "convert"):
        if shutil.which(tool) is None:
            skip("%s is missing" % tool)
    out = os.path.join(args.out, "connect")
    os.makedirs(out, exist_ok=True)

    work = tempfile.mkdtemp(prefix="velmora-e2e-connect-")
    link = os.path.join(work, "ic7300")
    sim = subprocess.Popen([args.radiosim, "--model", "IC-7300", "--link", link],
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    desktop = None
    try:
        wait_for("the simulated radio", lambda: os.path.exists(link), 10, POLL)
        base = {"port_name": link}
        base.update({k: "1" for k in SHOWN_FLAGS})

        # ---------------------------------------------------------------- connect
        preset_settings(work, dict(base, selected_theme="Dark"))
        desktop = Desktop(args, work)
        desktop.start()
        origin = desktop.origin()
        log("bar client area at", origin)
        shot = os.path.join(out, "screen_offline.png")
        image = wait_for("a red lamp", lambda: (lambda i: i if lamp_color(i, origin) == "red" else None)(
            desktop.screenshot(shot)), 20, POLL)
        desktop.bar_picture(os.path.join(out, "bar_offline.png"))
        x, y = connect_key(image, origin, "Dark")
        shot = os.path.join(out, "screen_online.png")
        # A loaded machine can miss a click whose press and release both fall
        # between two frames; a lamp still red with nothing on the error
        # stream means the click was not taken, and it is given again.
        for attempt in range(3):
            log("clicking connect at", x, y)
            click_key(x, y)
            try:
                wait_for("the lamp to leave red", lambda: lamp_color(desktop.screenshot(shot), origin) != "red", 8, POLL)
                break
            except AssertionError:
                if attempt == 2 or "Erreur" in desktop.stderr_text():
                    raise
                log("the connect click was not taken, clicking again")
        wait_for("the green lamp (radio answering)",
                 lambda: lamp_color(desktop.screenshot(shot), origin) == "green", 20, POLL)
        desktop.bar_picture(os.path.join(out, "bar_online.png"))
        err = desktop.stderr_text()
        assert not any(line.startswith("Erreur : ") for line in err.splitlines()), err
        desktop.stop()

        # ---------------------------------------------------------------- themes
        stored = 7  # vfo, mid, right, keyer, clock, menu, scope: their show flags are stored
        for theme in THEMES:
            preset_settings(work, dict(base, selected_theme=theme))
            desktop = Desktop(args, work)
            desktop.start()
            wait_for("%d floating windows" % stored,
                     lambda: len(desktop.windows()) >= stored, 30, POLL)
            origin = desktop.origin()
            image = desktop.screenshot(os.path.join(out, "desktop_%s.png" % theme))
            assert connect_key(image, origin, theme)  # the keys wear the theme's face
            desktop.bar_picture(os.path.join(out, "bar_%s.png" % theme))
            # The layout rescue also opens the memories manager.
            # The rescue is idempotent: on a loaded machine a click that the
            # program did not take in time is simply given again.
            for attempt in range(3):
                click_key(*panic_key(image, origin))
                try:
                    windows = wait_for("the memories manager too",
                                       lambda: (lambda w: w if len(w) >= stored + 1 else None)(desktop.windows()),
                                       15 if attempt < 2 else 30, POLL)
                    break
                except AssertionError:
                    if attempt == 2:
                        raise
                    log("no memories manager yet, clicking the panic key again")
            for title, wid in sorted(windows.items()):
                # Raised first: without a compositor an obscured part would
                # show whatever lies over it.
                run("xdotool", "windowraise", wid)
                wait_still(wid, "the raised window's picture")
                screenshot(wid, os.path.join(out, "%s_%s.png" % (theme, file_name(title) or wid)))
            log(theme, ":", len(windows), "windows:", ", ".join(sorted(windows)))
            desktop.stop()
        return 0
    finally:
        if desktop:
            desktop.stop()
        sim.terminate()
        try:
            sim.wait(timeout=5)
        except subprocess.TimeoutExpired:
            sim.kill()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
