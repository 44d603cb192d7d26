#!/usr/bin/env python3
"""What the running program costs, in three states, in one table:

- offline idle: a first start's windows (bar, VFO, reception, bands), no link;
- connected, scope off: the same windows, linked to the simulated IC-7300,
  which the program polls;
- connected, scope streaming: the same plus the scope window, the radio
  sending sweeps as fast as the line carries them.

For each state, over --seconds (60 by default) after the start-up and the
connection have settled: the whole process's CPU (utime + stime, % of one
core), the CPU of each thread by name (/proc/<pid>/task/*/comm; threads of
one name are summed, their count in brackets), the resident memory at the end
(VmRSS), its peak (VmHWM) and its anonymous part (RssAnon), the CI-V frames
the radio received per second, and the load average of the machine before
and after, since the figures mean little on a busy machine. The pointer rests
away from every window.

Needs the display and sound server of scripts/session.sh (or DISPLAY), a
Release build of the program and of the simulator:

    bench/process_load.py --velmora build/rel/velmora --radiosim build/rel/velmora-radiosim
                          [--seconds 60] [--modern] [--states idle,polling,scope] [--repeat 1]
                          [--wine /usr/lib/wine/wine64] [--peer wfview]

With --wine, --velmora is the Windows build's velmora.exe, run under that
wine64 (needs start_wine_session of scripts/session.sh), the simulator's pty
mapped as a COM port of the prefix; the process measured is velmora.exe
itself (Wine's server, shared by every Wine program, is not counted).

With --peer wfview the same states are measured on the Qt controller wfview
side by side: it must be installed (`apt-get install -y wfview`; nothing here
installs it). It runs on the same display with a private HOME, its settings
file written before each start (serial port = its own simulated IC-7300's
pty, 115200 baud, CI-V address 0x94, no network link), and connects by
itself at start. Offline, its port names a file that does not exist: it
shows its main window and a box saying the port failed to open. For "scope off"
its "Enable WF" box is unticked once connected, which turns the radio's
waveform output off (27 11 00); the script checks on the simulator that it
did. Each repeat is a pair of windows, one for each program, one after the
other (the order alternates between repeats), each program running alone
with its own simulator, so that a change of load hits both alike; the ratio
column is the median of the pairs' ratios. The exec -> first window time of
both (first top-level window of the process mapped, seen from the X
server's events) and the CPU the process had used at that moment are
measured over --repeat starts after one start to warm the caches.

With --repeat N each state is measured N times and the table shows the
medians. Python standard library plus xdotool and ImageMagick's import (to
find the bar's connect key).
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from e2e_support import (BAR_NAME, Failure, Simulator, click, click_connect, close_window, find_window,  # noqa: E402
                         geometry, map_com_port, preset_settings, tear_down, unmap_com_port, wait_for,
                         wine_dosdevices)
from cpu_sampling import CpuWindow, loadavg, stat_cpu, status_kb  # noqa: E402

SCOPE_TITLE = "Analyseur de Spectre"
STATES = {
    "idle": "offline idle",
    "polling": "connected, scope off",
    "scope": "connected, scope streaming",
}
# The peer's "Enable WF" box from its main window's top left corner (its
# layout grows to the right and down only).
PEER_WF_BOX = (591, 371)


def log_lines(path):
    try:
        with open(path, "rb") as f:
            return sum(1 for _ in f)
    except OSError:
        return 0


def window_count(pid):
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)], stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL, text=True).stdout.split()
    return len(out)


def no_network(cmd):
    """The command in a network namespace of its own when we may make one:
    update checks and the like fail at once, as on a machine offline.
    unshare execs the program: its pid is the program's."""
    if shutil.which("unshare") and os.geteuid() == 0:
        return ["unshare", "-n", "--"] + cmd
    return cmd


class Run:
    """One program started in `workdir` for one state: .proc, .pid, .sim,
    close() to end it as its operator would."""

    def close(self):
        raise NotImplementedError


class VelmoraRun(Run):
    def __init__(self, args, state, workdir, sim, connect=True):
        self.sim, self.com_link = sim, None
        settings = {"show_vfo_window": "1", "show_mid_window": "1", "show_right_window": "1"}
        windows = 4
        if sim is not None:
            port = sim.link
            if args.wine:
                mapped = map_com_port(wine_dosdevices(), os.path.realpath(sim.link))
                if mapped is None:
                    raise SystemExit("no free COM number in the Wine prefix")
                port, self.com_link = mapped
            settings.update({"port_name": port, "selected_radio": "IC-7300"})
        if state == "scope":
            settings.update({"scope_show_window": "1", "scope_enabled": "1"})
            windows = 5
        preset_settings(workdir, settings)
        cmd = velmora_command(args)
        self.proc = subprocess.Popen(cmd, cwd=workdir, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.pid = self.proc.pid
        self.bar = find_window(BAR_NAME)
        wait_for("the windows", lambda: window_count(self.pid) >= windows, 60, 0.1)
        time.sleep(1.5)
        if sim is not None and connect:
            self.connect()

    def connect(self):
        click_connect(self.bar)
        time.sleep(0.5)  # the release is seen in the frame after the press

    def close(self):
        close_window(self.bar)
        try:
            self.proc.wait(60)
        except subprocess.TimeoutExpired:
            pass
        if self.com_link:
            unmap_com_port(self.com_link)


def velmora_command(args):
    cmd = [os.path.abspath(args.velmora)] + (["--modern"] if args.modern else [])
    if args.wine:
        cmd = [args.wine] + cmd
    return no_network(cmd)


def peer_home(workdir, port):
    """A private HOME for the peer with its settings file: what its own
    settings dialog writes for a radio on a serial port, the rest left to
    its defaults. Returns the environment to start it in."""
    home = os.path.join(workdir, "home")
    config = os.path.join(home, ".config")
    os.makedirs(os.path.join(config, "wfview"), exist_ok=True)
    with open(os.path.join(config, "wfview", "wfview.conf"), "w") as f:
        f.write("[Interface]\nConfirmExit=false\nConfirmPowerOff=false\n\n"
                "[LAN]\nEnableLAN=false\nEnableRigCtlD=false\n\n"
                "[Radio]\nCIVisRadioModel=false\nRigCIVuInt=148\nSerialPortBaud=115200\n"
                "SerialPortRadio=%s\nVirtualSerialPort=none\n" % port)
    env = dict(os.environ)
    env.update({"HOME": home, "XDG_CONFIG_HOME": config, "XDG_CACHE_HOME": os.path.join(home, ".cache"),
                "XDG_DATA_HOME": os.path.join(home, ".local", "share")})
    return env


def main_window(pid):
    """The process's largest visible top-level window (the peer's main
    window, not its error box)."""
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)], stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL, text=True).stdout.split()
    sized = []
    for w in out:
        try:
            _, _, width, height = geometry(int(w))
        except (Failure, subprocess.CalledProcessError):
            continue
        sized.append((width * height, int(w)))
    return max(sized)[1] if sized else None


class PeerRun(Run):
    def __init__(self, args, state, workdir, sim, on_window=None):
        self.sim = sim
        port = sim.link if sim is not None else os.path.join(workdir, "no-radio")
        env = peer_home(workdir, port)
        self.proc = subprocess.Popen(no_network([args.peer]), cwd=workdir, env=env,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.pid = self.proc.pid
        self.window = wait_for("the peer's window", lambda: main_window(self.pid), 60, 0.1)
        if on_window:
            on_window(self.pid)
        if sim is None:
            time.sleep(1.5)
            return
        scope_output = lambda: sim.state()["scope_output"]  # noqa: E731
        wait_for("the peer connected, its scope on", scope_output, 30, 0.2)
        if state == "polling":
            time.sleep(1.0)  # the box is drawn
            x, y, _, _ = geometry(self.window)
            click(x + PEER_WF_BOX[0], y + PEER_WF_BOX[1])
            wait_for("the peer's scope off (27 11 00)", lambda: not scope_output(), 10, 0.2)

    def close(self):
        close_window(self.window)
        try:
            self.proc.wait(30)
        except subprocess.TimeoutExpired:
            pass


def start(args, who, state, workdir):
    sim = Simulator(os.path.abspath(args.radiosim), workdir) if state != "idle" else None
    try:
        return (VelmoraRun if who == "velmora" else PeerRun)(args, state, workdir, sim)
    except BaseException:
        if sim is not None:
            sim.stop()
        raise


def settle(run, state):
    """Until the state is reached, then past the start-up's (or the
    connection's) burst of frames."""
    subprocess.run(["xdotool", "mousemove", "1900", "1060"], check=False)
    if state == "polling":
        wait_for("the radio polled", lambda: log_lines(run.sim.link + ".log") > 50, 20, 0.2)
    elif state == "scope":
        wait_for("the radio streaming", lambda: run.sim.state()["sweeps_sent"] > 40, 20, 0.5)
    time.sleep(3)


def measure(args, state, who="velmora"):
    workdir = tempfile.mkdtemp(prefix="velmora-load-")
    run = None
    try:
        run = start(args, who, state, workdir)
        settle(run, state)
        sim, pid = run.sim, run.pid

        load_before = loadavg()
        frames_before = log_lines(sim.link + ".log") if sim else 0
        sweeps_before = sim.state()["sweeps_sent"] if state == "scope" else 0
        window = CpuWindow(pid, per_thread=True)
        time.sleep(args.seconds)
        cpu = window.end()
        elapsed = cpu.elapsed
        rss, hwm, anon = (status_kb(pid, k) for k in ("VmRSS", "VmHWM", "RssAnon"))
        frames = (log_lines(sim.link + ".log") - frames_before) if sim else 0
        sweeps = (sim.state()["sweeps_sent"] - sweeps_before) if state == "scope" else 0
        load_after = loadavg()

        run.close()
        return {
            "cpu": cpu.percent,
            "threads": cpu.threads,
            "rss": rss / 1024, "hwm": hwm / 1024, "anon": anon / 1024,
            "frames": frames / elapsed, "sweeps": sweeps / elapsed,
            "load": (load_before, load_after),
        }
    finally:
        tear_down(run.proc if run else None, run.sim if run else None, workdir)


FIGURES = ("cpu", "rss", "hwm", "anon", "frames", "sweeps")


def median_of(runs):
    """The median of each figure over repeated runs of one state."""
    names = sorted({n for r in runs for n in r["threads"]})
    med = statistics.median
    out = {k: med([r[k] for r in runs]) for k in FIGURES}
    out["threads"] = {n: (med([r["threads"].get(n, (0.0, 0))[0] for r in runs]),
                          max(r["threads"].get(n, (0.0, 0))[1] for r in runs)) for n in names}
    out["load"] = (min(r["load"][0] for r in runs), max(r["load"][1] for r in runs))
    return out


def pair_ratios(ours, theirs):
    """The median over paired runs of ours / theirs, per figure (None where
    the peer's figure is zero)."""
    out = {}
    for k in FIGURES:
        ratios = [a[k] / b[k] for a, b in zip(ours, theirs) if b[k] > 0]
        out[k] = statistics.median(ratios) if ratios else None
    return out


# ------------------------------------------------------------------ exec -> first window

def exec_to_first_window(x, cmd, cwd, env):
    """(seconds from exec until the first top-level window of the process is
    mapped, CPU seconds the process had used then), from the X server's
    events: CreateNotify under the root, the window's _NET_WM_PID, its
    MapNotify. The program is ended afterwards."""
    from gui_startup import CreateNotify, MapNotify, StructureNotifyMask, SubstructureNotifyMask
    x.lib.XSelectInput(x.dpy, x.root, SubstructureNotifyMask)
    x.lib.XSync(x.dpy, 1)  # nothing left from the previous run
    start_time = time.monotonic()
    proc = subprocess.Popen(cmd, cwd=cwd, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    stat = "/proc/%d/stat" % proc.pid
    deadline = start_time + 60
    candidates, watched = [], set()
    try:
        while True:
            # A window may get its _NET_WM_PID after its CreateNotify: look
            # again at the candidates every few milliseconds.
            e = x.next_event(min(deadline, time.monotonic() + 0.005))
            now = time.monotonic()
            if e is not None and e.type == CreateNotify and e.w1 == x.root:
                candidates.append(e.w2)
            elif e is not None and e.type == MapNotify and e.w2 in watched:
                return now - start_time, stat_cpu(stat)
            for w in list(candidates):
                pid = x.prop(w, x.pid_atom)
                if pid and pid[0] == proc.pid:
                    candidates.remove(w)
                    watched.add(w)
                    x.lib.XSelectInput(x.dpy, w, StructureNotifyMask)
                    x.lib.XSync(x.dpy, 0)
                    if x.viewable(w):  # mapped before we listened: now is the earliest we know
                        return time.monotonic() - start_time, stat_cpu(stat)
            if now > deadline or proc.poll() is not None:
                raise Failure("no window from %s" % cmd[-1])
    finally:
        x.lib.XSelectInput(x.dpy, x.root, 0)
        proc.terminate()
        try:
            proc.wait(10)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


def startup_times(args, repeat):
    """{who: [(ms, cpu ms)]}: each program started `repeat` times, the two
    alternating, after one start each that warms the caches. Each keeps its
    working directory (and the peer its HOME) between its starts."""
    from gui_startup import X
    x = X()
    work = {who: tempfile.mkdtemp(prefix="velmora-start-") for who in ("velmora", "peer")}
    try:
        preset_settings(work["velmora"], {"show_vfo_window": "1", "show_mid_window": "1",
                                          "show_right_window": "1"})
        commands = {"velmora": (velmora_command(args), None),
                    "peer": (no_network([args.peer]), peer_home(work["peer"], os.path.join(work["peer"], "no-radio")))}
        for who in ("velmora", "peer"):
            exec_to_first_window(x, commands[who][0], work[who], commands[who][1])
            time.sleep(1)
        times = {"velmora": [], "peer": []}
        for i in range(repeat):
            for who in (("velmora", "peer") if i % 2 == 0 else ("peer", "velmora")):
                seconds, cpu = exec_to_first_window(x, commands[who][0], work[who], commands[who][1])
                times[who].append((seconds * 1000, cpu * 1000))
                time.sleep(1)  # the previous one's exit is over
        return times
    finally:
        for w in work.values():
            shutil.rmtree(w, ignore_errors=True)


# ------------------------------------------------------------------ the table

def print_table(results, seconds, repeat, renderer, ratios=None, startup=None):
    """One column a state, or with the peer three (Velmora, the peer,
    their ratio)."""
    cols = list(results)
    who = ["velmora", "peer"] if ratios else ["velmora"]
    width = 12 if ratios else 28
    print("%s renderer, %g s per state%s" % (renderer, seconds, ", medians of %d runs" % repeat if repeat > 1 else ""))
    if ratios:
        print("%-28s" % "" + "".join("%-*s" % (3 * width, "  " + STATES[c]) for c in cols))
        print("%-28s" % "" + "".join("%*s%*s%*s" % (width, "velmora", width, "peer", width, "V/P") for _ in cols))
    else:
        print("%-28s" % "" + "".join("%*s" % (width, STATES[c]) for c in cols))

    def row(label, values):
        print("%-28s" % label + "".join("%*s" % (width, v) for v in values))

    def figure(key, fmt):
        cells = []
        for c in cols:
            cells += [fmt % results[c][w][key] for w in who]
            if ratios:
                r = ratios[c][key]
                cells.append("-" if r is None else "%.2f" % r)
        return cells

    row("process CPU % of a core", figure("cpu", "%.2f"))
    for w in who:
        names = sorted({n for c in cols for n in results[c][w]["threads"]},
                       key=lambda n: -max(results[c][w]["threads"].get(n, (0, 0))[0] for c in cols))
        for n in names:
            cells = []
            for c in cols:
                t = results[c][w]["threads"].get(n)
                cell = "-" if t is None else ("%.2f" % t[0]) + (" [%d]" % t[1] if t[1] > 1 else "")
                cells += [cell if w2 == w else "" for w2 in who] + ([""] if ratios else [])
            row(("  %s " % w[0].upper() if ratios else "  thread ") + n[:22], cells)
    row("VmRSS MB (end)", figure("rss", "%.1f"))
    row("VmHWM MB (peak)", figure("hwm", "%.1f"))
    row("RssAnon MB (end)", figure("anon", "%.1f"))
    row("CI-V frames to radio /s", figure("frames", "%.1f"))
    row("scope sweeps /s", figure("sweeps", "%.1f"))
    cells = []
    for c in cols:
        cells += ["%.2f-%.2f" % results[c][w]["load"] for w in who] + ([""] if ratios else [])
    row("load avg before-after", cells)
    if startup:
        v, p = startup["velmora"], startup["peer"]
        med = statistics.median
        print()
        print("%-28s%*s%*s%*s" % ("start-up, %d starts" % len(v), width, "velmora", width, "peer", width, "V/P"))
        for label, k in (("exec -> first window ms", 0), ("CPU used by then ms", 1)):
            a, b = med([t[k] for t in v]), med([t[k] for t in p])
            print("%-28s%*.0f%*.0f%*s" % (label, width, a, width, b, width, "%.2f" % (a / b) if b else "-"))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--velmora", required=True)
    ap.add_argument("--radiosim", required=True)
    ap.add_argument("--seconds", type=float, default=60.0)
    ap.add_argument("--repeat", type=int, default=1)
    ap.add_argument("--modern", action="store_true", help="the SDL_Renderer renderer instead of OpenGL")
    ap.add_argument("--states", default="idle,polling,scope", help="comma-separated: idle, polling, scope")
    ap.add_argument("--wine", help="wine64, to run the Windows build's velmora.exe")
    ap.add_argument("--peer", help="the Qt peer to measure side by side (wfview, installed)")
    args = ap.parse_args()
    if args.wine and wine_dosdevices() is None:
        raise SystemExit("--wine needs a Wine prefix (start_wine_session)")
    if args.peer and not shutil.which(args.peer):
        raise SystemExit("%s is not installed (apt-get install -y wfview)" % args.peer)
    if "DISPLAY" not in os.environ:
        raise SystemExit("needs a display (DISPLAY)")
    wanted = [s.strip() for s in args.states.split(",") if s.strip()]
    for s in wanted:
        if s not in STATES:
            raise SystemExit("unknown state %r (idle, polling, scope)" % s)
    repeat = max(1, args.repeat)
    renderer = "SDL_Renderer" if args.modern else "OpenGL"
    if not args.peer:
        results = {}
        for s in wanted:
            results[s] = {"velmora": median_of([measure(args, s) for _ in range(repeat)])}
        print_table(results, args.seconds, repeat, renderer)
        return
    results, ratios = {}, {}
    for s in wanted:
        runs = {"velmora": [], "peer": []}
        for i in range(repeat):
            for who in (("velmora", "peer") if i % 2 == 0 else ("peer", "velmora")):
                runs[who].append(measure(args, s, who))
        results[s] = {w: median_of(r) for w, r in runs.items()}
        ratios[s] = pair_ratios(runs["velmora"], runs["peer"])
    startup = startup_times(args, repeat)
    print_table(results, args.seconds, repeat, renderer, ratios, startup)


if __name__ == "__main__":
    main()
