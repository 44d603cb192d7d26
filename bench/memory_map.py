#!/usr/bin/env python3
"""Where a running program's resident memory lies, from /proc/<pid>/smaps,
one table sorted by Rss:

- each file mapped (shared libraries, the executable, fonts, locale files),
  its mappings summed: Rss, Pss, Private (clean + dirty), Anonymous (its
  copied-on-write pages);
- [heap], [stack] and the kernel's own ([vdso], [vvar]);
- shared memory by kind: memfd, POSIX (/dev/shm, the sound server's
  buffers), System V (/SYSV*, the X server's MIT-SHM images), the GPU's
  device files;
- anonymous mappings by what their shape says: thread stacks (8 MB with a
  guard page below), malloc arenas (64 MB aligned reservations of the
  threads' allocators), large blocks malloc handed to mmap (128 kB and up:
  textures' and buffers' copies, SQLite's page cache, audio rings) split by
  size class, and the rest;
- totals: Rss, Pss, Anonymous, and VmRSS / VmHWM / RssAnon of its status.

Below, the largest anonymous mappings one by one. Started here (--velmora
or --peer), the program's mappings are read twice, with its windows shown
before the link is up and once connected and settled, and the mappings that
appeared or grew in between are marked: what connecting costs.

    bench/memory_map.py --pid PID
    bench/memory_map.py --velmora build/rel/velmora --radiosim build/rel/velmora-radiosim [--seconds 10]
    bench/memory_map.py --peer wfview --radiosim build/rel/velmora-radiosim [--seconds 10]

Started here, Velmora shows its default windows (bar, VFO, reception,
bands) and connects to the simulated IC-7300, and the peer is set up as
process_load.py sets it up (which see; it must be installed); both need the
display and sound server of scripts/session.sh. Python standard library.
"""

import argparse
import os
import sys
import tempfile
import time

from cpu_sampling import status_kb

ARENA = 64 << 20
STACK_KB = 8192


class Mapping:
    def __init__(self, header):
        fields = header.split(None, 5)
        start, end = fields[0].split("-")
        self.start, self.end = int(start, 16), int(end, 16)
        self.perms = fields[1]
        self.path = fields[5].strip() if len(fields) > 5 else ""
        self.kb = {}

    @property
    def size(self):
        return (self.end - self.start) // 1024

    def __getitem__(self, key):
        return self.kb.get(key, 0)

    @property
    def private(self):
        return self["Private_Clean"] + self["Private_Dirty"]


def read_smaps(pid):
    maps = []
    with open("/proc/%d/smaps" % pid) as f:
        for line in f:
            head = line.split(None, 1)[0]
            if "-" in head and not head.endswith(":"):
                maps.append(Mapping(line))
            elif line.rstrip().endswith(" kB"):
                key, value = line.split(":", 1)
                maps[-1].kb[key] = int(value.split()[0])
    return maps


def anonymous_kind(maps, i):
    """What an anonymous mapping's shape says it is."""
    m = maps[i]
    below = maps[i - 1] if i > 0 else None
    if m.perms.startswith("---"):
        return "anon: reserved, no access (guards, arena tails)"
    if m.size in (STACK_KB, STACK_KB - 4) and below is not None and below.end == m.start \
            and below.perms.startswith("---") and not below.path:
        return "anon: thread stacks (8 MB)"
    if m.start % ARENA == 0 and m.size <= ARENA // 1024:
        return "anon: malloc arenas of threads"
    if m.size >= 128:
        for limit, label in ((1024, "128 kB-1 MB"), (8192, "1-8 MB"), (65536, "8-64 MB")):
            if m.size < limit:
                return "anon: blocks " + label
        return "anon: blocks >= 64 MB"
    return "anon: small (< 128 kB)"


def group_of(maps, i, exe):
    m = maps[i]
    p = m.path
    if not p:
        return anonymous_kind(maps, i)
    if p.startswith("["):
        return p.split(":")[0] + "]" if p.startswith("[anon:") else p
    if p.startswith("/memfd:"):
        return "shm: memfd " + p[len("/memfd:"):].replace(" (deleted)", "")
    if p.startswith("/SYSV"):
        return "shm: System V (MIT-SHM images)"
    if p.startswith("/dev/shm/"):
        return "shm: POSIX /dev/shm"
    if p.startswith("/dev/dri/"):
        return "GPU " + p
    if p == exe:
        return "[exe] " + os.path.basename(p)
    return os.path.basename(p.replace(" (deleted)", ""))


def groups(pid):
    maps = read_smaps(pid)
    try:
        exe = os.readlink("/proc/%d/exe" % pid)
    except OSError:
        exe = ""
    out = {}
    for i, m in enumerate(maps):
        g = out.setdefault(group_of(maps, i, exe), {"n": 0, "size": 0, "rss": 0, "pss": 0, "private": 0, "anon": 0})
        g["n"] += 1
        g["size"] += m.size
        g["rss"] += m["Rss"]
        g["pss"] += m["Pss"]
        g["private"] += m.private
        g["anon"] += m["Anonymous"]
    return maps, out


def print_map(pid, label, before=None, min_rss_kb=64):
    maps, table = groups(pid)
    rows = sorted(table.items(), key=lambda kv: -kv[1]["rss"])
    print("%s (pid %d), kB" % (label, pid))
    print("%-52s%5s%10s%9s%9s%9s%9s" % ("mapping", "n", "Size", "Rss", "Pss", "Private", "Anon"))
    rest = {"n": 0, "size": 0, "rss": 0, "pss": 0, "private": 0, "anon": 0}
    hidden = 0
    for name, g in rows:
        if g["rss"] < min_rss_kb:
            hidden += 1
            for k in rest:
                rest[k] += g[k]
            continue
        print("%-52s%5d%10d%9d%9d%9d%9d" % (name[:51], g["n"], g["size"], g["rss"], g["pss"], g["private"], g["anon"]))
    if hidden:
        print("%-52s%5d%10d%9d%9d%9d%9d" % ("(%d more, each under %d kB Rss)" % (hidden, min_rss_kb), rest["n"],
                                            rest["size"], rest["rss"], rest["pss"], rest["private"], rest["anon"]))
    total = {k: sum(g[k] for g in table.values()) for k in rest}
    print("%-52s%5d%10d%9d%9d%9d%9d" % ("total", total["n"], total["size"], total["rss"], total["pss"],
                                        total["private"], total["anon"]))
    print("status: VmRSS %d kB, VmHWM %d kB, RssAnon %d kB, RssFile %d kB, RssShmem %d kB" % tuple(
        status_kb(pid, k) for k in ("VmRSS", "VmHWM", "RssAnon", "RssFile", "RssShmem")))

    if before is not None:
        print("since the first look: RssAnon %+d kB, [heap] Rss %+d kB" % (
            status_kb(pid, "RssAnon") - before["rss_anon"], table.get("[heap]", {"rss": 0})["rss"] - before["heap"]))
    anon = [(m, anonymous_kind(maps, i)) for i, m in enumerate(maps) if not m.path and m["Rss"] >= 256]
    anon.sort(key=lambda t: -t[0]["Rss"])
    if anon:
        print("largest anonymous mappings%s:" % (" (+ appeared at connection, ^ grew by more than 256 kB)"
                                                 if before is not None else ""))
        for m, kind in anon[:12]:
            mark = ""
            if before is not None:
                old = before["anon"].get(m.start)
                mark = "+" if old is None else ("^" if m["Rss"] - old > 256 else "")
            print("  %1s %012x %9d kB size %9d kB Rss  %s" % (mark, m.start, m.size, m["Rss"], kind[len("anon: "):]))


def first_look(pid):
    """What print_map compares with: each anonymous mapping's Rss by its
    address, the heap's Rss, RssAnon."""
    maps = read_smaps(pid)
    return {"anon": {m.start: m["Rss"] for m in maps if not m.path},
            "heap": sum(m["Rss"] for m in maps if m.path == "[heap]"),
            "rss_anon": status_kb(pid, "RssAnon")}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--pid", type=int)
    ap.add_argument("--velmora")
    ap.add_argument("--peer", help="the Qt peer (wfview), started as process_load.py starts it")
    ap.add_argument("--radiosim")
    ap.add_argument("--seconds", type=float, default=10.0, help="connected this long before reading")
    ap.add_argument("--min-rss", type=int, default=64, help="kB below which groups are summed in one row")
    args = ap.parse_args()
    if args.pid:
        print_map(args.pid, open("/proc/%d/comm" % args.pid).read().strip(), min_rss_kb=args.min_rss)
        return
    if not (args.velmora or args.peer) or not args.radiosim:
        raise SystemExit("--pid PID, or --velmora EXE / --peer wfview with --radiosim SIM")
    if "DISPLAY" not in os.environ:
        raise SystemExit("needs a display (DISPLAY)")
    import process_load
    from e2e_support import Simulator, tear_down
    who = "peer" if args.peer else "velmora"
    args.wine, args.modern = None, False
    workdir = tempfile.mkdtemp(prefix="velmora-map-")
    run = sim = None
    try:
        sim = Simulator(os.path.abspath(args.radiosim), workdir)
        if who == "velmora":
            # Read once with the windows shown and the link not up yet.
            run = process_load.VelmoraRun(args, "polling", workdir, sim, connect=False)
            before = first_look(run.pid)
            run.connect()
        else:
            # The peer connects by itself at start: its first look is as soon as its window shows.
            looks = []
            run = process_load.PeerRun(args, "scope", workdir, sim, on_window=lambda pid: looks.append(first_look(pid)))
            before = looks[0]
        process_load.settle(run, "scope" if who == "peer" else "polling")
        time.sleep(args.seconds)
        print_map(run.pid, "Velmora, default windows, connected" if who == "velmora"
                  else "%s, connected, scope streaming" % args.peer, before, args.min_rss)
        run.close()
    finally:
        tear_down(run.proc if run else None, sim, workdir)


if __name__ == "__main__":
    main()
