#!/usr/bin/env python3
"""The real program starts, shows its bar and its default floating windows,
and ends with success when the bar is closed, with each renderer.

For the OpenGL renderer ("Classic", the default) and the SDL_Renderer one
("--modern"): starts velmora in an empty working directory, waits for the bar
by its title, checks that its frame sits at the top left corner with a
900 x 45 client area and stays above other windows, waits for the three
floating windows a first start shows, closes one of them (the program goes
on), saves a screenshot to --out, closes the bar and expects exit status 0
and no sanitizer report.

Windows are closed the way a window manager does it: a WM_DELETE_WINDOW
message to the client, sent through libX11 with ctypes.
"""

import os
import re
import subprocess
import sys
import tempfile
import time

from e2e_support import (check_clean_exit, close_window, frame_extents, geometry as client_geometry, logger, run, run_args,
                         wait_for, windows_of)

BAR_TITLE = re.compile(r" - v16\.1\.3$")
FLOATING_TITLES = ["🎛 Double VFO & Modes", "📊 Réception & Métrologie", "📋 Bandes, Mémoires & Base EiBi"]
START_TIMEOUT = 90  # the update check may wait for the network; sanitizer builds start slowly
POLL = 0.1  # seconds between looks at the windows


log = logger("test_smoke")


def smoke(velmora, out_dir, label, extra_args):
    with tempfile.TemporaryDirectory(prefix="velmora-smoke-") as work:
        stdout_path = os.path.join(work, "stdout.txt")
        stderr_path = os.path.join(work, "stderr.txt")
        with open(stdout_path, "w") as so, open(stderr_path, "w") as se:
            proc = subprocess.Popen([velmora] + extra_args, cwd=work, stdout=so, stderr=se)
        try:
            started = time.monotonic()
            bar = wait_for("the bar of " + label,
                           lambda: next((w for w, t in windows_of(proc.pid).items() if BAR_TITLE.search(t)), None),
                           START_TIMEOUT, POLL)
            log(label, "bar up after %.1f s" % (time.monotonic() - started))

            # The frame's outer corner is at (0, 0); the client area is 900 x 45.
            def placed():
                x, y, width, height = client_geometry(bar)
                left, _, top, _ = frame_extents(bar)
                return (x - left, y - top, width, height) == (0, 0, 900, 45) and (x, y, width, height)
            geometry = wait_for("the bar at (0, 0) with 900 x 45", placed, 10, POLL)
            log(label, "bar client area at (%d, %d), %d x %d" % geometry)
            assert "_NET_WM_STATE_ABOVE" in run("xprop", "-id", str(bar), "_NET_WM_STATE"), "the bar is not above"

            def floating_up():
                titles = windows_of(proc.pid).values()
                return all(t in titles for t in FLOATING_TITLES)
            wait_for("the default floating windows", floating_up, 30, POLL)

            # Closing a floating window leaves the program running.
            vfo = next(w for w, t in windows_of(proc.pid).items() if t == FLOATING_TITLES[0])
            close_window(vfo)
            wait_for("the VFO window to close", lambda: FLOATING_TITLES[0] not in windows_of(proc.pid).values(), 15,
                     POLL)
            time.sleep(0.3)
            assert proc.poll() is None, "closing a floating window ended the program"

            os.makedirs(out_dir, exist_ok=True)
            shot = os.path.join(out_dir, "smoke_%s.png" % label)
            run("import", "-window", "root", shot)
            log(label, "screenshot", shot)

            close_window(bar)
            status = proc.wait(timeout=30)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
        with open(stderr_path, encoding="utf-8", errors="replace") as f:
            errors = f.read()
        check_clean_exit(status, errors, label)
        log(label, "closed with status 0")


def no_display(velmora):
    """Without a display the program says so on standard error and fails."""
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER")}
    with tempfile.TemporaryDirectory(prefix="velmora-smoke-") as work:
        proc = subprocess.run([velmora], cwd=work, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              timeout=START_TIMEOUT)
    errors = proc.stderr.decode("utf-8", "replace")
    assert proc.returncode != 0, "no display: exit status 0"
    assert errors.strip(), "no display: nothing on standard error"
    log("no display: status %d, %s" % (proc.returncode, errors.strip().splitlines()[-1]))


def main():
    args = run_args(simulator=False)
    checks = [("classic", lambda: smoke(args.velmora, args.out, "classic", [])),
              ("modern", lambda: smoke(args.velmora, args.out, "modern", ["--modern"])),
              ("no display", lambda: no_display(args.velmora))]
    failed = 0
    for label, check in checks:
        try:
            check()
        except (AssertionError, subprocess.TimeoutExpired) as e:
            failed += 1
            log(label, "FAILED:", e)
    print("%d passed, %d failed" % (len(checks) - failed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
