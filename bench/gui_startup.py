#!/usr/bin/env python3
"""Time from exec to the bar's first presented frame, with no network.

Runs the program several times in a fresh working directory inside a network
namespace of its own (`unshare -n`, so the update check fails at once, as on
a machine without network) and measures, from outside, the time until the
bar is mapped with its title set by the first frame ("... - v16.1.3", the
start-up title being "Velmora - V16.1.3"). Needs a display:

    DISPLAY=:n bench/gui_startup.py build/release/velmora [runs]
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time


def bar_shown(pid):
    out = subprocess.run(["xdotool", "search", "--pid", str(pid)], stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL, text=True).stdout.split()
    for w in out:
        name = subprocess.run(["xdotool", "getwindowname", w], stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL).stdout.decode("utf-8", "replace").strip()
        if name.endswith(" - v16.1.3"):
            state = subprocess.run(["xwininfo", "-id", w], stdout=subprocess.PIPE, text=True).stdout
            if "IsViewable" in state:
                return w
    return None


def one_run(velmora):
    work = tempfile.mkdtemp(prefix="velmora-bench-")
    try:
        cmd = [velmora]
        if shutil.which("unshare") and os.geteuid() == 0:
            cmd = ["unshare", "-n", "--"] + cmd
        start = time.monotonic()
        proc = subprocess.Popen(cmd, cwd=work, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            while True:
                w = bar_shown(proc.pid)
                if w:
                    return time.monotonic() - start
                if proc.poll() is not None or time.monotonic() - start > 60:
                    raise SystemExit("the bar never showed")
                time.sleep(0.002)
        finally:
            proc.terminate()
            proc.wait()
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    velmora = os.path.abspath(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    one_run(velmora)  # warm the file cache
    times = [one_run(velmora) * 1000 for _ in range(runs)]
    print("exec to first frame: median %.0f ms, min %.0f ms, max %.0f ms over %d runs (goal < 300 ms)"
          % (statistics.median(times), min(times), max(times), runs))


if __name__ == "__main__":
    main()
