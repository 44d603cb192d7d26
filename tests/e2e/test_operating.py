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

import argparse
import ctypes
import ctypes.util
import json
import os
import shutil
import socket
import sqlite3
import subprocess
import sys
import tempfile
import time

VFO_TITLE = "Double VFO"
MID_TITLE = "Réception & Métrologie"
BAR_NAME = "Velmora - v"

# Window placement preset in memories.db so that no window hides another.
VFO_POS = (20, 90)
MID_POS = (500, 90)

# Dark theme colours the checks look for.
KEY_FACE = (45, 45, 50)         # raised key at rest: the inactive background
PO_TEXT = (255, 110, 64)        # the Po value text and nothing else
SWR_TEXT = (245, 0, 87)
ALC_TEXT = (41, 182, 246)
WINDOW_FILL = (18, 18, 22)      # the Dark theme's window fill


class Failure(Exception):
    pass


def wait_for(what, predicate, timeout=10.0, interval=0.05):
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise Failure("timed out waiting for " + what)
        time.sleep(interval)


# ------------------------------------------------------------------ simulator

class Simulator:
    def __init__(self, exe, workdir):
        self.link = os.path.join(workdir, "ic7300")
        self.proc = subprocess.Popen(
            [exe, "--model", "IC-7300", "--link", self.link, "--log"],
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        wait_for("the simulator's port", lambda: os.path.exists(self.link) and
                 os.path.exists(self.link + ".ctl"))

    def ctl(self, line):
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
            s.settimeout(5)
            s.connect(self.link + ".ctl")
            s.sendall((line + "\n").encode())
            data = b""
            while not (data.endswith(b"ok\n") or b"error:" in data):
                chunk = s.recv(65536)
                if not chunk:
                    break
                data += chunk
        text = data.decode()
        if "error:" in text:
            raise Failure("simulator: %s -> %s" % (line, text.strip()))
        return text[: -len("ok\n")]

    def state(self):
        return json.loads(self.ctl("state").strip())

    def frequency(self):
        st = self.state()
        return st["vfo_a" if st["vfo"] == "A" else "vfo_b"]["hz"]

    def log_lines(self):
        return [l for l in self.ctl("log 2000").splitlines() if l.strip()]

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()


def set_frequency_frames(lines, hz):
    """Log lines carrying 05 <hz> (SetFrequency) from the controller."""
    digits = "%010d" % hz
    bcd = " ".join(digits[i:i + 2] for i in range(8, -1, -2))
    return [l for l in lines if (" E0 05 " + bcd + " FD") in l]


# ------------------------------------------------------------------ X helpers

def xdotool(*args):
    return subprocess.run(["xdotool"] + [str(a) for a in args], check=True,
                          capture_output=True, text=True).stdout


def find_window(name, timeout=60.0):
    """The id of the top-level window whose title contains `name`. Read from
    xwininfo's tree, which shows UTF-8 titles as they are (xdotool's name
    search does not match them under every locale)."""
    def search():
        tree = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True).stdout
        for line in tree.splitlines():
            line = line.strip()
            if not line.startswith("0x") or '"' not in line:
                continue
            wid, _, rest = line.partition(" ")
            title = rest[1:rest.find('":')] if rest.startswith('"') else ""
            if name in title and "1x1+" not in rest:
                return str(int(wid, 16))
        return None
    return wait_for("window '%s'" % name, search, timeout)


class _ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class _XEvent(ctypes.Union):
    _fields_ = [("xclient", _ClientMessage), ("pad", ctypes.c_long * 24)]


def close_window(wid):
    """Asks the window to close (WM_DELETE_WINDOW), as a title bar's close
    button does; destroying it outright would be an X error for the program."""
    x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                               ctypes.POINTER(_XEvent)]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = x11.XOpenDisplay(None)
    if not display:
        raise Failure("no X display")
    try:
        event = _XEvent()
        event.xclient.type = 33  # ClientMessage
        event.xclient.window = int(wid)
        event.xclient.message_type = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
        event.xclient.format = 32
        event.xclient.data[0] = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
        x11.XSendEvent(display, int(wid), 0, 0, ctypes.byref(event))
        x11.XFlush(display)
    finally:
        x11.XCloseDisplay(display)


def geometry(wid):
    """Absolute position and size of the window's client area."""
    info = subprocess.run(["xwininfo", "-id", str(wid)], check=True, capture_output=True, text=True).stdout
    values = {}
    for line in info.splitlines():
        key, _, value = line.strip().partition(":")
        values[key] = value.strip()
    return (int(values["Absolute upper-left X"]), int(values["Absolute upper-left Y"]),
            int(values["Width"]), int(values["Height"]))


class Image:
    def __init__(self, width, height, rgb):
        self.width, self.height, self.rgb = width, height, rgb

    def pixel(self, x, y):
        i = 3 * (y * self.width + x)
        return self.rgb[i], self.rgb[i + 1], self.rgb[i + 2]

    def count(self, colour, tolerance=0, region=None):
        x0, y0, x1, y1 = region or (0, 0, self.width, self.height)
        n = 0
        for y in range(y0, y1):
            for x in range(x0, x1):
                p = self.pixel(x, y)
                if all(abs(p[k] - colour[k]) <= tolerance for k in range(3)):
                    n += 1
        return n

    def count_text(self, colour, background=WINDOW_FILL, tolerance=12):
        """Pixels of text drawn in `colour` over `background`: small glyphs
        rarely reach their full colour, so a pixel counts when it lies on the
        blend between the two, at least half way to the text colour."""
        span = max(range(3), key=lambda k: abs(colour[k] - background[k]))
        n = 0
        for y in range(self.height):
            for x in range(self.width):
                p = self.pixel(x, y)
                a = (p[span] - background[span]) / float(colour[span] - background[span])
                if a < 0.5 or a > 1.05:
                    continue
                if all(abs(p[k] - (background[k] + a * (colour[k] - background[k]))) <= tolerance
                       for k in range(3)):
                    n += 1
        return n

    def differs(self, other, region):
        x0, y0, x1, y1 = region
        return any(self.pixel(x, y) != other.pixel(x, y) for y in range(y0, y1) for x in range(x0, x1))


def grab(wid):
    """The window's pixels (P6 from ImageMagick's import)."""
    data = subprocess.run(["import", "-window", wid, "-depth", "8", "ppm:-"], check=True, capture_output=True).stdout
    fields, pos = [], 0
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
    pos += 1
    width, height = int(fields[1]), int(fields[2])
    return Image(width, height, data[pos:pos + 3 * width * height])


def screenshot(wid, path):
    subprocess.run(["import", "-window", wid, path], check=True)


def key_runs(img, y, colour=KEY_FACE, tolerance=3, min_width=20):
    """Horizontal runs of a raised key's face colour on row y: (x0, x1)."""
    runs, start = [], None
    for x in range(img.width + 1):
        inside = x < img.width and all(abs(img.pixel(x, y)[k] - colour[k]) <= tolerance for k in range(3))
        if inside and start is None:
            start = x
        elif not inside and start is not None:
            if x - start >= min_width:
                runs.append((start, x))
            start = None
    return runs


# ------------------------------------------------------------------ the test

def preset_database(workdir, port):
    db = sqlite3.connect(os.path.join(workdir, "memories.db"))
    db.execute("CREATE TABLE IF NOT EXISTS settings (key TEXT PRIMARY KEY, value TEXT NOT NULL)")
    values = {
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
    }
    db.executemany("INSERT INTO settings (key, value) VALUES (?, ?) "
                   "ON CONFLICT(key) DO UPDATE SET value = excluded.value", values.items())
    db.commit()
    db.close()


def click_connect(bar):
    """The connect key is the second raised key of the bar (after the menu toggle)."""
    img = grab(bar)
    y = img.height // 2
    runs = key_runs(img, y)
    if len(runs) < 2:
        raise Failure("connect key not found on the bar (key runs %r, %dx%d, middle pixel %r)" % (
            runs, img.width, img.height, img.pixel(img.width // 2, y)))
    x0, x1 = runs[1]
    bx, by, _, _ = geometry(bar)
    xdotool("mousemove", bx + (x0 + x1) // 2, by + y)
    time.sleep(0.3)  # a frame with the pointer over the key first
    xdotool("click", 1)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--velmora", required=True)
    ap.add_argument("--radiosim", required=True)
    ap.add_argument("--source", required=True)
    ap.add_argument("--out", required=True)
    args = ap.parse_args()
    if args.radiosim == "none" or not os.path.exists(args.radiosim):
        print("SKIP: no radio simulator built")
        return 0
    if "DISPLAY" not in os.environ:
        print("SKIP: no display")
        return 0
    os.makedirs(args.out, exist_ok=True)

    workdir = tempfile.mkdtemp(prefix="velmora-operating-")
    sim = velmora = None
    try:
        sim = Simulator(args.radiosim, workdir)
        preset_database(workdir, sim.link)
        velmora = subprocess.Popen([args.velmora], cwd=workdir,
                                   stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        bar = find_window(BAR_NAME)
        vfo = find_window(VFO_TITLE)
        mid = find_window(MID_TITLE)
        time.sleep(1.0)  # let the first frames settle

        # Connect, and wait for the state push: the radio is then at the
        # program's stored frequency.
        click_connect(bar)
        wait_for("the state push", lambda: sim.frequency() == 14074000 and
                 set_frequency_frames(sim.log_lines(), 14074000), timeout=15)
        time.sleep(0.8)

        # 1. The wheel over the VFO window moves the radio's frequency by one
        #    step (10 Hz) per notch.
        vx, vy, vw, vh = geometry(vfo)
        xdotool("mousemove", vx + vw // 2, vy + vh // 2)
        time.sleep(0.3)
        xdotool("click", 4)
        wait_for("the radio at 14.074010 MHz", lambda: sim.frequency() == 14074010, timeout=5)
        xdotool("click", 5)
        xdotool("click", 5)
        wait_for("the radio at 14.073990 MHz", lambda: sim.frequency() == 14073990, timeout=5)
        print("wheel: the radio follows the VFO window")

        # 2. The radio's dial shows on the VFO window. The read-out changes
        #    and the program tunes on from the radio's frequency.
        xdotool("mousemove", 1500, 900)  # away from every window: no blinking digit
        time.sleep(1.0)  # past the 500 ms guard of the last local change
        before = grab(vfo)
        sim.ctl("dial 7100000")
        time.sleep(1.0)
        after = grab(vfo)
        readout = (0, 0, after.width, after.height // 2)
        if not after.differs(before, readout):
            raise Failure("the VFO window did not change after the dial moved")
        xdotool("mousemove", vx + vw // 2, vy + vh // 2)
        time.sleep(0.3)
        xdotool("click", 4)
        wait_for("the radio at 7.100010 MHz", lambda: sim.frequency() == 7100010, timeout=5)
        print("dial: the VFO window follows the radio")

        # 3. Screenshots while receiving; open the gains window with the
        #    reception window's settings key (its last key, full width).
        xdotool("mousemove", 1500, 900)
        time.sleep(0.5)
        img = grab(mid)
        toggle_y = None
        for y in range(img.height - 1, img.height // 2, -1):
            runs = key_runs(img, y, min_width=img.width // 2)
            if runs:
                toggle_y = y
                break
        if toggle_y is None:
            raise Failure("settings key not found in the reception window")
        mx, my, _, _ = geometry(mid)
        xdotool("mousemove", mx + img.width // 2, my + toggle_y - 4)
        xdotool("click", 1)
        gains = find_window(gains_title(args.source))
        time.sleep(0.8)
        for name, wid in (("vfo", vfo), ("mid", mid), ("gains", gains)):
            screenshot(wid, os.path.join(args.out, "operating_%s_rx.png" % name))
        rx_mid = grab(mid)
        if rx_mid.count_text(PO_TEXT) or rx_mid.count_text(SWR_TEXT) or rx_mid.count_text(ALC_TEXT):
            raise Failure("transmit meters shown while receiving")

        # 4. Key the transmitter with the Space bar: the bar takes the
        #    keyboard when clicked on its status text.
        bx, by, bw, bh = geometry(bar)
        bar_img = grab(bar)
        keys = key_runs(bar_img, bh // 2)
        xdotool("mousemove", bx + (keys[0][1] + keys[1][0]) // 2, by + bh // 2)
        time.sleep(0.3)
        xdotool("click", 1)
        time.sleep(0.5)
        xdotool("keydown", "space")
        try:
            wait_for("the radio transmitting", lambda: sim.state()["transmitting"], timeout=5)
            time.sleep(1.2)  # a few meter polls
            for name, wid in (("vfo", vfo), ("mid", mid), ("gains", gains)):
                screenshot(wid, os.path.join(args.out, "operating_%s_tx.png" % name))
            tx_mid = grab(mid)
            for colour, what in ((PO_TEXT, "Po"), (SWR_TEXT, "SWR"), (ALC_TEXT, "ALC")):
                if tx_mid.count_text(colour) < 5:
                    raise Failure("the %s meter is not shown while transmitting" % what)
        finally:
            xdotool("keyup", "space")
        wait_for("the radio back to receive", lambda: not sim.state()["transmitting"], timeout=5)
        print("ptt: the radio transmits and the reception window shows the transmit meters")

        close_window(bar)
        code = velmora.wait(15)
        if code != 0:
            raise Failure("velmora exited with status %d" % code)
        print("PASS")
        return 0
    except Failure as e:
        print("FAIL:", e)
        if velmora is not None and velmora.poll() is None:
            subprocess.run(["import", "-window", "root", os.path.join(args.out, "operating_failure.png")])
        return 1
    finally:
        if velmora is not None and velmora.poll() is None:
            velmora.terminate()
            try:
                velmora.wait(5)
            except subprocess.TimeoutExpired:
                velmora.kill()
        if velmora is not None and velmora.stdout:
            output = velmora.stdout.read()
            if output:
                print("--- velmora output ---\n" + output[-4000:])
        if sim is not None:
            sim.stop()
        shutil.rmtree(workdir, ignore_errors=True)


def gains_title(source):
    """The gains window's title in the shipped default language."""
    with open(os.path.join(source, "data", "languages.json"), encoding="utf-8") as f:
        languages = json.load(f)
    title = languages["translations"][languages["active_language"]]["title_gains_levels"]
    return title


if __name__ == "__main__":
    sys.exit(main())
