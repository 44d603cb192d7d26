"""CPU time of a running process, read from /proc, for the benchmarks that
measure the program while it runs: the whole process (utime + stime, every
thread included), each thread by name, its memory, the machine's load.

    window = CpuWindow(pid)   # the start of the measuring time
    time.sleep(seconds)
    cpu = window.end()        # cpu.percent, cpu.threads, cpu.elapsed

Python standard library only. Not a benchmark itself.
"""

import os
import time

TICK = os.sysconf("SC_CLK_TCK")


def stat_cpu(path):
    """utime + stime in seconds from a /proc stat file (a process's or one
    thread's). The name field may hold spaces and parentheses: the fields
    are counted after its last ')'."""
    with open(path) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICK


def process_cpu(pid):
    """CPU seconds the whole process has used, all its threads included."""
    return stat_cpu("/proc/%d/stat" % pid)


def thread_cpu(pid):
    """CPU seconds by thread id, with the thread's name: {tid: (name, seconds)}."""
    out = {}
    task = "/proc/%d/task" % pid
    for tid in os.listdir(task):
        try:
            with open("%s/%s/comm" % (task, tid)) as f:
                name = f.read().strip()
            out[tid] = (name, stat_cpu("%s/%s/stat" % (task, tid)))
        except OSError:
            pass  # the thread ended meanwhile
    return out


def status_kb(pid, key):
    """A kB figure of /proc/<pid>/status (VmRSS, VmHWM...), 0 when absent."""
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith(key + ":"):
                return int(line.split()[1])
    return 0


def loadavg():
    """The machine's one-minute load average."""
    with open("/proc/loadavg") as f:
        return float(f.read().split()[0])


class CpuUse:
    """What a process used over one measuring time."""

    def __init__(self, elapsed, seconds, threads):
        self.elapsed = elapsed  # wall-clock seconds measured
        self.seconds = seconds  # CPU seconds of the whole process
        self.percent = 100 * seconds / elapsed  # of one core
        # % of one core by thread name, with the count of threads of that name.
        self.threads = threads


class CpuWindow:
    """A measuring time opened at construction and closed by end()."""

    def __init__(self, pid, per_thread=False):
        self.pid = pid
        self.per_thread = per_thread
        self.threads_before = thread_cpu(pid) if per_thread else {}
        self.cpu_before = process_cpu(pid)
        self.start = time.monotonic()

    def end(self):
        used = process_cpu(self.pid) - self.cpu_before
        elapsed = time.monotonic() - self.start
        by_name = {}
        if self.per_thread:
            for tid, (name, seconds) in thread_cpu(self.pid).items():
                before = self.threads_before.get(tid, (name, 0.0))[1]
                total, count = by_name.get(name, (0.0, 0))
                by_name[name] = (total + seconds - before, count + 1)
        threads = {n: (100 * t / elapsed, c) for n, (t, c) in by_name.items()}
        return CpuUse(elapsed, used, threads)


def sample(pid, seconds, per_thread=False):
    """The process's use over the next `seconds`."""
    window = CpuWindow(pid, per_thread)
    time.sleep(seconds)
    return window.end()
