#!/usr/bin/env python3
"""Frame times of the real program while the operator drags a gains slider,
which saves all settings at every change of value (goal: every frame under
20 ms), on an X display (scripts/session.sh's Xvfb, or any display in
DISPLAY).

The gains window is opened from the reception window's bottom key; the
pointer then presses the AF gain track and sweeps it back and forth for
`--seconds` seconds, moving every 4 ms. The value text of the slider is
watched continuously: each change is one frame on the screen, and the time
between two changes bounds the frame's duration from above (the frame pacing
holds them 16 ms apart at least). With --count-syncs, the syncs the program
asks of the disk during the drag are counted through strace (which slows
the program a little: the frame times of that run are not the figure).

usage: gui_slider_drag.py --velmora PATH [--seconds 2] [--count-syncs]
Python standard library only (ctypes over libX11 and libXtst).
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_support import Image, find_window, geometry, preset_settings  # noqa: E402
from gui_operating_latency import KEY_FACE, X, percentile  # noqa: E402

MID_POS = (520, 100)


def open_gains(x, mid):
    """Clicks the reception window's bottom key (the widest raised key)."""
    mx, my, mw, mh = geometry(mid)
    read = x.region_reader(mid, 0, 0, mw, mh)
    img = Image.from_bgrx(mw, mh, read())
    for y in range(mh - 1, 0, -1):
        runs = img.runs(y, KEY_FACE, 3, mw // 2)
        if runs:
            x.move(mx + (runs[0][0] + runs[0][1]) // 2, my + y - 4)
            time.sleep(0.3)
            x.click()
            return
    raise SystemExit("the gains key was not found in the reception window")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--velmora", required=True)
    ap.add_argument("--seconds", type=float, default=2.0)
    ap.add_argument("--count-syncs", action="store_true")
    args = ap.parse_args()

    x = X()
    workdir = tempfile.mkdtemp(prefix="velmora-bench-")
    preset_settings(workdir, {
        "selected_theme": "Dark", "show_vfo_window": "0", "show_mid_window": "1", "show_right_window": "0",
        "mid_window_x": str(MID_POS[0]), "mid_window_y": str(MID_POS[1]),
    })
    velmora = subprocess.Popen([os.path.abspath(args.velmora)], cwd=workdir,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    tracer = None
    try:
        find_window("Velmora - v", interval=0.1)
        mid = find_window("Réception & Métrologie", interval=0.1)
        time.sleep(1.5)
        open_gains(x, mid)
        gains = find_window("Gains & Niveaux", interval=0.1)
        time.sleep(1.0)
        gx, gy, gw, gh = geometry(gains)
        # The first slider: its label line at the top, the track 2 points
        # below it, 14 high; the value text at the right of the label line.
        label_y, track_y = 8, 8 + 16 + 2 + 7
        read = x.region_reader(gains, gw // 2, label_y - 2, gw // 2 - 8, 16)

        if args.count_syncs and shutil.which("strace"):
            tracer = subprocess.Popen(["strace", "-f", "--seccomp-bpf", "-c", "-e", "trace=fsync,fdatasync",
                                       "-p", str(velmora.pid)],
                                      stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
            time.sleep(0.5)

        changes = []
        stop = threading.Event()

        def watch():
            last = read()
            while not stop.is_set():
                now = read()
                if now != last:
                    changes.append(time.monotonic())
                    last = now

        watcher = threading.Thread(target=watch)
        left, right = gx + 12, gx + gw - 12
        x.move(left, gy + track_y)
        time.sleep(0.3)
        x.xtst.XTestFakeButtonEvent(x.dpy, 1, 1, 0)
        x.xlib.XFlush(x.dpy)
        watcher.start()
        start = time.monotonic()
        while time.monotonic() - start < args.seconds:
            phase = ((time.monotonic() - start) / 0.5) % 2  # one sweep across every 0.5 s
            f = phase if phase < 1 else 2 - phase
            x.move(int(left + f * (right - left)), gy + track_y)
            time.sleep(0.004)
        x.xtst.XTestFakeButtonEvent(x.dpy, 1, 0, 0)
        x.xlib.XFlush(x.dpy)
        time.sleep(0.2)
        stop.set()
        watcher.join()

        syncs = None
        if tracer is not None:
            tracer.terminate()
            out = tracer.communicate(timeout=10)[1]
            syncs = sum(int(line.split()[3]) for line in out.splitlines()
                        if line.strip().endswith(("fsync", "fdatasync")) and len(line.split()) >= 5)

        intervals = [1000 * (b - a) for a, b in zip(changes, changes[1:])]
        if len(intervals) < 10:
            raise SystemExit("too few frames seen during the drag: %d" % len(changes))
        print("slider drag: %d frames in %.1f s; interval between frames p50 %.1f ms, p95 %.1f ms, p99 %.1f ms, "
              "max %.1f ms (goal: every frame < 20 ms)" % (
                  len(changes), args.seconds, statistics.median(intervals), percentile(intervals, 95),
                  percentile(intervals, 99), max(intervals)))
        if syncs is not None:
            print("slider drag: %d disk syncs asked by the program during the drag" % syncs)
    finally:
        velmora.terminate()
        try:
            velmora.wait(timeout=20)
        except subprocess.TimeoutExpired:
            velmora.kill()
            velmora.wait()
        shutil.rmtree(workdir, ignore_errors=True)


if __name__ == "__main__":
    main()
