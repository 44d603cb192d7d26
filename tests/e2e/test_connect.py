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
import sqlite3
import subprocess
import sys
import tempfile
import time
import unicodedata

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
SHOWN_FLAGS = ["show_vfo_window", "show_mid_window", "show_right_window", "show_keyer_window",
               "show_clock_window", "show_menu_window", "scope_show_window"]


def log(*parts):
    print("test_connect:", *parts, flush=True)


def run(*cmd, check=True):
    return subprocess.run(cmd, check=check, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True).stdout


def wait_for(what, predicate, timeout, interval=0.2):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(interval)
    raise AssertionError("timed out waiting for " + what)


class Image:
    """A screenshot as raw RGB, read through ImageMagick's PPM output."""

    def __init__(self, path):
        data = subprocess.run(["convert", path, "-depth", "8", "ppm:-"], check=True,
                              stdout=subprocess.PIPE).stdout
        fields = []
        pos = 0
        while len(fields) < 4:
            while data[pos:pos + 1].isspace():
                pos += 1
            if data[pos:pos + 1] == b"#":
                pos = data.index(b"\n", pos) + 1
                continue
            end = pos
            while not data[end:end + 1].isspace():
                end += 1
            fields.append(data[pos:end])
            pos = end
        assert fields[0] == b"P6", fields
        self.width, self.height = int(fields[1]), int(fields[2])
        self.pixels = data[pos + 1:]

    def at(self, x, y):
        i = 3 * (y * self.width + x)
        return tuple(self.pixels[i:i + 3])


def near(a, b, tolerance=6):
    return all(abs(p - q) <= tolerance for p, q in zip(a, b))


def runs_of(image, y, x0, x1, color, min_length):
    """Horizontal runs of `color` on row y, as (start, end) pairs."""
    runs = []
    start = None
    for x in range(x0, x1):
        hit = near(image.at(x, y), color)
        if hit and start is None:
            start = x
        if not hit and start is not None:
            if x - start >= min_length:
                runs.append((start, x))
            start = None
    if start is not None and x1 - start >= min_length:
        runs.append((start, x1))
    return runs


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
        self.bar = wait_for("the bar", self.find_bar, 60)
        log("bar window", self.bar)

    def find_bar(self):
        if self.proc.poll() is not None:
            raise AssertionError("velmora ended with status %s" % self.proc.returncode)
        ids = run("xdotool", "search", "--onlyvisible", "--pid", str(self.proc.pid), check=False).split()
        for wid in ids:
            if " - v16.1.3" in run("xdotool", "getwindowname", wid, check=False):
                return wid
        return None

    def windows(self):
        """Visible floating windows by title."""
        found = {}
        ids = run("xdotool", "search", "--onlyvisible", "--pid", str(self.proc.pid), check=False).split()
        for wid in ids:
            if wid == self.bar:
                continue
            name = run("xdotool", "getwindowname", wid, check=False).strip()
            if name:
                found[name] = wid
        return found

    def origin(self):
        """Screen position of the bar's client area (xwininfo: xdotool adds the frame twice)."""
        info = run("xwininfo", "-id", self.bar)
        x = y = None
        for line in info.splitlines():
            line = line.strip()
            if line.startswith("Absolute upper-left X:"):
                x = int(line.split(":")[1])
            elif line.startswith("Absolute upper-left Y:"):
                y = int(line.split(":")[1])
        if x is None or y is None:
            raise AssertionError("no position in: " + info)
        return x, y

    def screenshot(self, path):
        park_pointer()
        subprocess.run(["import", "-window", "root", path], check=True)
        return Image(path)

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


def preset(db, values):
    con = sqlite3.connect(db)
    con.execute("CREATE TABLE IF NOT EXISTS settings (key TEXT PRIMARY KEY, value TEXT NOT NULL)")
    for key, value in values.items():
        con.execute("INSERT INTO settings (key, value) VALUES (?, ?) "
                    "ON CONFLICT(key) DO UPDATE SET value = excluded.value", (key, value))
    con.commit()
    con.close()


def lamp_color(image, origin):
    """'green', 'red' or None: the lamp is the first disc of those colours after the toggle."""
    x0, y0 = origin
    for x in range(x0 + AFTER_TOGGLE, x0 + 700):
        for dy in (-1, 0, 1):
            p = image.at(x, y0 + ROW_Y + dy)
            if near(p, LAMP_GREEN, 10):
                return "green"
            if near(p, LAMP_RED, 10):
                return "red"
    return None


def park_pointer():
    """The pointer away from every window, so that no key shows its hover look."""
    subprocess.run(["xdotool", "mousemove", "1900", "1070"], check=True)
    time.sleep(0.3)


def click(x, y):
    # As an operator does: onto the key first, then the click.
    subprocess.run(["xdotool", "mousemove", str(x), str(y)], check=True)
    time.sleep(0.3)
    subprocess.run(["xdotool", "click", "1"], check=True)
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
        log("SKIP: the radio simulator is not built")
        return 0
    for tool in ("xdotool", "xwininfo", "import", "convert"):
        if shutil.which(tool) is None:
            log("SKIP: %s is missing" % tool)
            return 0
    out = os.path.join(args.out, "connect")
    os.makedirs(out, exist_ok=True)

    work = tempfile.mkdtemp(prefix="velmora-e2e-connect-")
    link = os.path.join(work, "ic7300")
    sim = subprocess.Popen([args.radiosim, "--model", "IC-7300", "--link", link],
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    desktop = None
    try:
        wait_for("the simulated radio", lambda: os.path.exists(link), 10)
        db = os.path.join(work, "memories.db")
        base = {"port_name": link}
        base.update({k: "1" for k in SHOWN_FLAGS})

        # ---------------------------------------------------------------- connect
        preset(db, dict(base, selected_theme="Dark"))
        desktop = Desktop(args, work)
        desktop.start()
        origin = desktop.origin()
        log("bar client area at", origin)
        shot = os.path.join(out, "screen_offline.png")
        image = wait_for("a red lamp", lambda: (lambda i: i if lamp_color(i, origin) == "red" else None)(
            desktop.screenshot(shot)), 20)
        desktop.bar_picture(os.path.join(out, "bar_offline.png"))
        x, y = connect_key(image, origin, "Dark")
        log("clicking connect at", x, y)
        click(x, y)
        shot = os.path.join(out, "screen_online.png")
        wait_for("the green lamp (radio answering)",
                 lambda: lamp_color(desktop.screenshot(shot), origin) == "green", 20)
        desktop.bar_picture(os.path.join(out, "bar_online.png"))
        err = desktop.stderr_text()
        assert not any(line.startswith("Erreur : ") for line in err.splitlines()), err
        desktop.stop()

        # ---------------------------------------------------------------- themes
        stored = 7  # vfo, mid, right, keyer, clock, menu, scope: their show flags are stored
        for theme in THEMES:
            preset(db, dict(base, selected_theme=theme))
            desktop = Desktop(args, work)
            desktop.start()
            wait_for("%d floating windows" % stored,
                     lambda: len(desktop.windows()) >= stored, 30)
            origin = desktop.origin()
            image = desktop.screenshot(os.path.join(out, "desktop_%s.png" % theme))
            assert connect_key(image, origin, theme)  # the keys wear the theme's face
            desktop.bar_picture(os.path.join(out, "bar_%s.png" % theme))
            # The layout rescue also opens the memories manager.
            click(*panic_key(image, origin))
            windows = wait_for("the memories manager too",
                               lambda: (lambda w: w if len(w) >= stored + 1 else None)(desktop.windows()), 30)
            for title, wid in sorted(windows.items()):
                # Raised first: without a compositor an obscured part would
                # show whatever lies over it.
                subprocess.run(["xdotool", "windowraise", wid], check=True)
                time.sleep(0.4)
                subprocess.run(["import", "-window", wid,
                                os.path.join(out, "%s_%s.png" % (theme, file_name(title) or wid))], check=True)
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
