#!/usr/bin/env python3
"""The operator's layout comes back: the real program starts in an empty
working directory, its first-start windows stand side by side under the bar
without overlapping, the VFO window is moved and resized, the bar is closed,
and at the next start the VFO window is where and as large as it was left.

Windows are moved with xdotool (the window manager places the frame) and
closed with WM_DELETE_WINDOW, as a title bar's close button does.
"""

import os
import re
import sqlite3
import subprocess
import sys
import tempfile
import time

from e2e_support import check_clean_exit, close_window, frame_extents, geometry, logger, run, run_args, wait_for, windows_of, xdotool

BAR_TITLE = re.compile(r" - v16\.1\.3$")
VFO_TITLE = "🎛 Double VFO & Modes"
FIRST_START_TITLES = [VFO_TITLE, "📊 Réception & Métrologie", "📋 Bandes, Mémoires & Base EiBi"]
START_TIMEOUT = 90  # sanitizer builds start slowly
POLL = 0.1
MOVED_TO = (640, 330)  # the frame's top-left corner
RESIZED_TO = (520, 600)  # client area, above the window's 460 x 548 minimum

log = logger("test_layout")


def outer_box(wid):
    """(x0, y0, x1, y1) of the window with its frame."""
    x, y, w, h = geometry(wid)
    left, right, top, bottom = frame_extents(wid)
    return (x - left, y - top, x + w + right, y + h + bottom)


def window_by_title(pid, title):
    return wait_for("window " + title,
                    lambda: next((w for w, t in windows_of(pid).items() if t == title), None), START_TIMEOUT, POLL)


def start(velmora, work):
    out = open(os.path.join(work, "stdout.txt"), "a")
    err = open(os.path.join(work, "stderr.txt"), "a")
    proc = subprocess.Popen([velmora], cwd=work, stdout=out, stderr=err)
    bar = wait_for("the bar", lambda: next((w for w, t in windows_of(proc.pid).items() if BAR_TITLE.search(t)), None),
                   START_TIMEOUT, POLL)
    return proc, bar


def stable(read, what, timeout=15):
    """The value read twice in a row, 0.3 s apart, once it stops changing."""
    last = [None]

    def settled():
        now = read()
        same = now == last[0]
        last[0] = now
        return now if same else None
    return wait_for(what, lambda: (time.sleep(0.3), settled())[1], timeout, POLL)


def close_and_wait(proc, bar, work):
    close_window(bar)
    status = proc.wait(timeout=60)
    with open(os.path.join(work, "stderr.txt"), encoding="utf-8", errors="replace") as f:
        errors = f.read()
    check_clean_exit(status, errors)


def layout(velmora, out_dir):
    with tempfile.TemporaryDirectory(prefix="velmora-layout-") as work:
        proc, bar = start(velmora, work)
        try:
            # First start: three windows side by side under the bar.
            wids = [window_by_title(proc.pid, t) for t in FIRST_START_TITLES]
            boxes = [stable(lambda w=w: outer_box(w), "window placed") for w in wids]
            bar_bottom = outer_box(bar)[3]
            log("first start:", boxes, "bar bottom", bar_bottom)
            for i, a in enumerate(boxes):
                assert a[1] >= bar_bottom, "%s under the bar: %r" % (FIRST_START_TITLES[i], a)
                for j in range(i + 1, len(boxes)):
                    b = boxes[j]
                    apart = a[2] <= b[0] or b[2] <= a[0] or a[3] <= b[1] or b[3] <= a[1]
                    assert apart, "%s overlaps %s: %r %r" % (FIRST_START_TITLES[i], FIRST_START_TITLES[j], a, b)

            vfo = wids[0]
            xdotool("windowsize", vfo, *RESIZED_TO)
            xdotool("windowmove", vfo, *MOVED_TO)
            left_at = stable(lambda: geometry(vfo), "the VFO window moved")
            log("VFO window left at", left_at)
            assert left_at[2:] == RESIZED_TO, "resize not applied: %r" % (left_at,)
            os.makedirs(out_dir, exist_ok=True)
            run("import", "-window", "root", os.path.join(out_dir, "layout_before_exit.png"))
            close_and_wait(proc, bar, work)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()

        db = sqlite3.connect(os.path.join(work, "memories.db"))
        stored = dict(db.execute("SELECT key, value FROM settings WHERE key LIKE 'vfo_window_%'").fetchall())
        db.close()
        log("stored", stored)

        proc, bar = start(velmora, work)
        try:
            vfo = window_by_title(proc.pid, VFO_TITLE)
            back_at = stable(lambda: geometry(vfo), "the VFO window placed")
            log("VFO window back at", back_at)
            run("import", "-window", "root", os.path.join(out_dir, "layout_after_restart.png"))
            assert all(abs(a - b) <= 1 for a, b in zip(back_at, left_at)), \
                "VFO window at %r, left at %r (stored %r)" % (back_at, left_at, stored)
            close_and_wait(proc, bar, work)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()


def main():
    args = run_args(simulator=False)
    try:
        layout(args.velmora, args.out)
    except (AssertionError, subprocess.TimeoutExpired) as e:
        log("FAILED:", e)
        return 1
    log("passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
