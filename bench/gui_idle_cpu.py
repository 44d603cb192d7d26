#!/usr/bin/env python3
"""CPU use of the idle program: the bar and three floating windows open,
nothing moving, for 10 s (goal: under 0.5 % of one core).

A first start on an empty working directory shows the VFO, reception and
bands windows; the script waits until they are up and the start-up redraw
burst is over, then reads utime + stime from /proc/<pid>/stat (threads
included) before and after. Needs a display:

    DISPLAY=:n bench/gui_idle_cpu.py build/release/velmora [seconds]
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

from cpu_sampling import sample


def window_count(pid):
    out = subprocess.run(["xdotool", "search", "--pid", str(pid)], stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL, text=True).stdout.split()
    return len(out)


def main():
    velmora = os.path.abspath(sys.argv[1])
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 10.0
    work = tempfile.mkdtemp(prefix="velmora-idle-")
    cmd = [velmora]
    if shutil.which("unshare") and os.geteuid() == 0:
        cmd = ["unshare", "-n", "--"] + cmd
    proc = subprocess.Popen(cmd, cwd=work, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        deadline = time.monotonic() + 60
        while window_count(proc.pid) < 4:
            if time.monotonic() > deadline:
                raise SystemExit("the windows never showed")
            time.sleep(0.1)
        # Move the pointer out of the way, then let the start-up settle.
        subprocess.run(["xdotool", "mousemove", "1900", "1060"])
        time.sleep(3)
        cpu = sample(proc.pid, seconds)
        print("idle CPU with %d windows: %.3f s in %.0f s = %.2f %% of one core (goal < 0.5 %%)"
              % (window_count(proc.pid), cpu.seconds, cpu.elapsed, cpu.percent))
    finally:
        proc.terminate()
        proc.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
