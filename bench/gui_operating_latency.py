#!/usr/bin/env python3
"""Latency and CPU figures of the operating windows, measured on the real
program against the simulated IC-7300 on an X display (scripts/session.sh's
Xvfb, or any display in DISPLAY).

  wheel -> wire   from a wheel notch over the VFO window (an XTest event)
                  to the SetFrequency frame read by the radio, taken from
                  the simulator's log (goal: p50 < 20 ms, p99 < 60 ms);
  radio -> screen from the radio's transceive frame (a dial change on the
                  simulator) to the VFO window showing the new frequency
                  (its pixels change; goal p50 <= 8 ms, p99 <= 30 ms), with
                  the medians of its steps from the program's frame trace
                  (VELMORA_FRAME_TRACE): dial -> link's delivery announced
                  -> GUI thread takes it in -> cycle begins -> VFO window's
                  frame begins (the pacing over) -> built -> the rest of the
                  cycle and its rendering -> presented -> seen;
  cpu             the program's processor time over 10 s with the VFO,
                  reception and gains windows open and the radio answering
                  polls (goal < 3 % of one core).

The simulator's log gives each frame's time since the simulator started;
the offset to this script's monotonic clock is calibrated on every log line
as the smallest (seen - logged) difference, the log being followed closely.

usage: gui_operating_latency.py --velmora PATH --radiosim PATH [--source DIR]
                                [--steps 200] [--dials 200] [--cpu-seconds 10] [--scope]
                                [--trace-out PATH]
Python standard library only (ctypes over libX11 and libXtst).
"""

import argparse
import bisect
import ctypes
import ctypes.util
import json
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from cpu_sampling import sample  # noqa: E402
from e2e_support import Failure, Image, find_window, geometry, preset_settings, simulator_ctl  # noqa: E402

VFO_POS = (20, 90)
MID_POS = (500, 90)
KEY_FACE = (45, 45, 50)  # the Dark theme's raised key at rest


# ------------------------------------------------------------------ X through ctypes

class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int),
                ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int),
                ("bits_per_pixel", ctypes.c_int)]


class X:
    ZPixmap = 2
    AllPlanes = ctypes.c_ulong(0xFFFFFFFF)

    def __init__(self):
        self.xlib = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11") or "libX11.so.6")
        self.xtst = ctypes.cdll.LoadLibrary(ctypes.util.find_library("Xtst") or "libXtst.so.6")
        self.xlib.XOpenDisplay.restype = ctypes.c_void_p
        self.xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.xlib.XFlush.argtypes = [ctypes.c_void_p]
        self.xlib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.xlib.XGetImage.restype = ctypes.POINTER(XImage)
        self.xlib.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                        ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        self.xlib.XGetSubImage.restype = ctypes.POINTER(XImage)
        self.xlib.XGetSubImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                           ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int,
                                           ctypes.POINTER(XImage), ctypes.c_int, ctypes.c_int]
        self.xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self.xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int,
                                                   ctypes.c_ulong]
        self.xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self.dpy = self.xlib.XOpenDisplay(None)
        if not self.dpy:
            raise SystemExit("no X display")

    def move(self, x, y):
        self.xtst.XTestFakeMotionEvent(self.dpy, -1, x, y, 0)
        self.xlib.XSync(self.dpy, 0)

    def wheel(self, up):
        button = 4 if up else 5
        self.xtst.XTestFakeButtonEvent(self.dpy, button, 1, 0)
        self.xtst.XTestFakeButtonEvent(self.dpy, button, 0, 0)
        self.xlib.XFlush(self.dpy)

    def click(self):
        self.xtst.XTestFakeButtonEvent(self.dpy, 1, 1, 0)
        self.xtst.XTestFakeButtonEvent(self.dpy, 1, 0, 0)
        self.xlib.XFlush(self.dpy)

    def region_reader(self, wid, x, y, w, h):
        """A function returning the current bytes of a window region."""
        image = self.xlib.XGetImage(self.dpy, wid, x, y, w, h, self.AllPlanes, self.ZPixmap)
        if not image:
            raise SystemExit("XGetImage failed")

        def read():
            self.xlib.XGetSubImage(self.dpy, wid, x, y, w, h, self.AllPlanes, self.ZPixmap, image, 0, 0)
            return ctypes.string_at(image.contents.data, image.contents.bytes_per_line * h)
        return read


# ------------------------------------------------------------------ simulator and its log

class Simulator:
    def __init__(self, exe, workdir):
        self.link = os.path.join(workdir, "ic7300")
        self.proc = subprocess.Popen([exe, "--model", "IC-7300", "--link", self.link, "--log"],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 10
        while not (os.path.exists(self.link) and os.path.exists(self.link + ".ctl")):
            if time.monotonic() > deadline:
                raise SystemExit("simulator did not start")
            time.sleep(0.02)
        self.frames = []          # (seen monotonic, logged seconds, bytes text)
        self.offset = None        # monotonic = logged + offset
        self.lock = threading.Condition()
        self.running = True
        self.follower = threading.Thread(target=self.follow, daemon=True)
        self.follower.start()

    def follow(self):
        path = self.link + ".log"
        while not os.path.exists(path) and self.running:
            time.sleep(0.001)
        with open(path, "r") as f:
            pending = ""
            while self.running:
                chunk = f.read()
                now = time.monotonic()
                if not chunk:
                    time.sleep(0.0005)
                    continue
                pending += chunk
                *lines, pending = pending.split("\n")
                with self.lock:
                    for line in lines:
                        if not line.startswith("+"):
                            continue
                        head, _, rest = line.partition(" ")
                        logged = float(head[1:])
                        self.frames.append((now, logged, rest))
                        d = now - logged
                        if self.offset is None or d < self.offset:
                            self.offset = d
                    self.lock.notify_all()

    def wait_frame(self, text, after_index, timeout=2.0):
        """The first frame containing `text` at or after index; (index, monotonic)."""
        deadline = time.monotonic() + timeout
        with self.lock:
            i = after_index
            while True:
                while i < len(self.frames):
                    if text in self.frames[i][2]:
                        return i, self.frames[i][1]
                    i += 1
                left = deadline - time.monotonic()
                if left <= 0:
                    return None
                self.lock.wait(left)

    def ctl(self, line):
        return simulator_ctl(self.link, line)

    def state(self):
        return json.loads(self.ctl("state").rsplit("ok\n", 1)[0])

    def stop(self):
        self.running = False
        self.proc.terminate()
        self.proc.wait(5)


def bcd_frame(hz):
    digits = "%010d" % hz
    return "E0 05 " + " ".join(digits[i:i + 2] for i in range(8, -1, -2)) + " FD"


def percentile(values, p):
    s = sorted(values)
    k = min(len(s) - 1, max(0, int(round(p / 100.0 * (len(s) - 1)))))
    return s[k]


def read_trace(path):
    """The frame trace's lines as (seconds, step, detail)."""
    out = []
    with open(path) as f:
        for line in f:
            parts = line.split()
            if len(parts) >= 2:
                out.append((float(parts[0]), parts[1], parts[2] if len(parts) > 2 else ""))
    return out


TRACE_STEPS = [("link", "asked", None), ("intake", "intake", None), ("cycle", "cycle", None),
               ("paced", "drawn", "vfo_window"), ("built", "built", "vfo_window"),
               ("presented", "presented", "vfo_window")]


def trace_breakdown(trace, dials):
    """Per dial (sent, seen), the time of each step after the previous one, in ms."""
    steps = {name: [] for name, _, _ in TRACE_STEPS}
    steps["seen"] = []
    times = [t for t, _, _ in trace]
    for sent, seen in dials:
        i = bisect.bisect_left(times, sent)
        prev = sent
        ok = True
        found = []
        for name, step, detail in TRACE_STEPS:
            while i < len(trace) and not (trace[i][1] == step and (detail is None or trace[i][2] == detail)):
                i += 1
            if i >= len(trace) or trace[i][0] > seen:
                ok = False
                break
            found.append((name, trace[i][0] - prev))
            prev = trace[i][0]
        if not ok:
            continue
        for name, d in found:
            steps[name].append(1000 * d)
        steps["seen"].append(1000 * (seen - prev))
    return steps


def report(name, values_ms, goal):
    print("%-16s n=%d  p50 %.1f ms  p90 %.1f ms  p99 %.1f ms  max %.1f ms  (%s)" % (
        name, len(values_ms), percentile(values_ms, 50), percentile(values_ms, 90),
        percentile(values_ms, 99), max(values_ms), goal))


# ------------------------------------------------------------------ the run

def preset_database(workdir, port, scope):
    extra = {"scope_show_window": "1", "scope_enabled": "1", "scope_window_x": "200",
             "scope_window_y": "560"} if scope else {}
    preset_settings(workdir, {**extra,
        "port_name": port, "selected_radio": "IC-7300", "frequency": "14074000",
        "frequency_a": "14074000", "vfo_step": "10",
        "show_vfo_window": "1", "show_mid_window": "1", "show_right_window": "0",
        "vfo_window_x": str(VFO_POS[0]), "vfo_window_y": str(VFO_POS[1]),
        "mid_window_x": str(MID_POS[0]), "mid_window_y": str(MID_POS[1]),
    })


def connect(x, sim, bar):
    """Clicks the bar's connect key (its second raised key) and waits for the state push."""
    bx, by, bw, bh = geometry(bar)
    read = x.region_reader(bar, 0, bh // 2, bw, 1)
    runs = Image.from_bgrx(bw, 1, read()).runs(0, KEY_FACE, 3, 20)
    if len(runs) < 2:
        raise SystemExit("connect key not found on the bar")
    x.move(bx + (runs[1][0] + runs[1][1]) // 2, by + bh // 2)
    time.sleep(0.2)
    x.click()
    deadline = time.monotonic() + 15
    while sim.wait_frame(bcd_frame(14074000), 0, 0.5) is None:
        if time.monotonic() > deadline:
            raise SystemExit("no state push from the program")
    time.sleep(1.0)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--velmora", required=True)
    ap.add_argument("--radiosim", required=True)
    ap.add_argument("--source", default=os.path.join(os.path.dirname(__file__), ".."))
    ap.add_argument("--steps", type=int, default=200)
    ap.add_argument("--dials", type=int, default=200)
    ap.add_argument("--cpu-seconds", type=float, default=10)
    ap.add_argument("--scope", action="store_true", help="the scope window open and streaming throughout")
    ap.add_argument("--trace-out", help="keep the program's frame trace there")
    args = ap.parse_args()

    x = X()
    workdir = tempfile.mkdtemp(prefix="velmora-bench-")
    sim = Simulator(args.radiosim, workdir)
    preset_database(workdir, sim.link, args.scope)
    trace_path = os.path.join(workdir, "frames.trace")
    velmora = subprocess.Popen([os.path.abspath(args.velmora)], cwd=workdir,
                               env=dict(os.environ, VELMORA_FRAME_TRACE=trace_path),
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        bar = find_window("Velmora - v", interval=0.1)
        vfo = find_window("Double VFO", interval=0.1)
        mid = find_window("Réception & Métrologie", interval=0.1)
        time.sleep(1.5)
        connect(x, sim, bar)

        # Wheel notches over the VFO window, far enough apart that each goes
        # out on its own (the frequency sending coalesces within 50 ms).
        vx, vy, vw, vh = geometry(vfo)
        x.move(vx + vw // 2, vy + vh // 2)
        time.sleep(0.5)
        frequency = 14074000
        wheel = []
        for n in range(args.steps):
            up = n % 2 == 0
            frequency += 10 if up else -10
            mark = len(sim.frames)
            sent = time.monotonic()
            x.wheel(up)
            hit = sim.wait_frame(bcd_frame(frequency), mark, 2.0)
            if hit is None:
                raise SystemExit("no SetFrequency for %d Hz" % frequency)
            time.sleep(0.12 + random.random() * 0.08)
            wheel.append((sent, hit[1]))
        wheel_ms = [1000 * (logged + sim.offset - sent) for sent, logged in wheel]
        report("wheel -> wire", wheel_ms, "goal p50 < 20 ms, p99 < 60 ms")

        # Dial changes on the radio; the VFO window's upper half is watched
        # for the new read-out. The pointer rests outside the window so that
        # no step digit blinks.
        x.move(1800, 1000)
        time.sleep(0.8)
        read = x.region_reader(vfo, 0, 0, vw, vh // 2)
        screen = []
        dials = []
        for n in range(args.dials):
            target = 7100000 + 1000 * (n % 2)
            before = read()
            sent = time.monotonic()
            sim.ctl("dial %d" % target)
            deadline = sent + 2.0
            while read() == before:
                if time.monotonic() > deadline:
                    raise SystemExit("the VFO window did not change for %d Hz" % target)
            seen = time.monotonic()
            screen.append(1000 * (seen - sent))
            dials.append((sent, seen))
            time.sleep(0.3 + random.random() * 0.2)
        report("radio -> screen", screen, "goal p50 <= 8 ms, p99 <= 30 ms")
        steps = trace_breakdown(read_trace(trace_path), dials)
        print("  where it goes (median ms over %d traced dials): %s" % (len(steps["seen"]), "  ".join(
            "%s %.1f" % (name, statistics.median(v)) for name, v in steps.items() if v)))
        for p in (90, 99):
            print("  p%d per step: %s" % (p, "  ".join(
                "%s %.1f" % (name, percentile(v, p)) for name, v in steps.items() if v)))
        if os.environ.get("VELMORA_BENCH_VERBOSE"):
            for name, v in steps.items():
                print("  %s: %s" % (name, " ".join("%.1f" % x for x in sorted(v))))

        # Processor time with the gains window opened too.
        mx, my, mw, mh = geometry(mid)
        read_mid = x.region_reader(mid, 0, 0, mw, mh)
        img = Image.from_bgrx(mw, mh, read_mid())
        toggle_y = None
        for yy in range(mh - 1, mh // 2, -1):
            if img.count(KEY_FACE, 3, (0, yy, mw, yy + 1)) > mw // 2:
                toggle_y = yy
                break
        if toggle_y is not None:
            x.move(mx + mw // 2, my + toggle_y - 4)
            time.sleep(0.2)
            x.click()
        x.move(1800, 1000)
        time.sleep(2.0)
        cpu = sample(velmora.pid, args.cpu_seconds)
        print("%-16s %.2f %% of one core over %.1f s (gains window %s; goal < 3 %%)" % (
            "cpu", cpu.percent, cpu.elapsed, "open" if toggle_y is not None else "NOT found"))
        return 0
    except Failure as e:
        raise SystemExit(str(e))
    finally:
        velmora.terminate()
        try:
            velmora.wait(5)
        except subprocess.TimeoutExpired:
            velmora.kill()
        sim.stop()
        if args.trace_out and os.path.exists(trace_path):
            shutil.copyfile(trace_path, args.trace_out)
        shutil.rmtree(workdir, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
