#!/usr/bin/env python3
"""Time from exec to the bar's window mapped, and to its first frame, with no
network.

Runs the program several times in a fresh working directory inside a network
namespace of its own (`unshare -n`, so the update check fails at once, as on
a machine without network) and listens to the X server's events rather than
polling it, so that the measuring costs the measured program no processor
time: a CreateNotify under the root window for each new top-level window; the
first one whose _NET_WM_PID is the program's and whose name starts with
"Velmora" is the bar. Then:

- mapped: its MapNotify, when the window system shows it;
- first frame: its name set by the first frame ("... - v16.1.3", the
  start-up title being "Velmora - V16.1.3").

Beside the times, the processor time the program had used at the first
frame (all threads, and its main thread alone): on a busy machine the times
stretch with the load, the work much less.

The font atlas cache (XDG_CACHE_HOME/velmora/fonts.atlas) decides most of
the start: every run gets a cache folder of its own, alternately empty
(cold: the fonts are rasterised, the emoji decoded after the first frame)
and filled by a first run that waited for the file (warm: one read), so the
two figures come from the same stretch of machine load.

Needs a display (scripts/session.sh's Xvfb, or DISPLAY):

    bench/gui_startup.py build/rel/velmora [runs] [--modern]

Python standard library only (libX11 through ctypes). The machine's load
average is printed beside the figures.
"""
import ctypes
import ctypes.util
import os
import select
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

from cpu_sampling import stat_cpu

CreateNotify, DestroyNotify, MapNotify, PropertyNotify = 16, 17, 19, 28
SubstructureNotifyMask = 1 << 19
StructureNotifyMask = 1 << 17
PropertyChangeMask = 1 << 22
IsViewable = 2


class XEvent(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("pad", ctypes.c_long * 24)]


class XAnyWindowEvent(ctypes.Structure):
    # CreateNotify: parent, window; MapNotify: event, window; PropertyNotify: window, atom.
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("w1", ctypes.c_ulong), ("w2", ctypes.c_ulong)]


class XWindowAttributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
                ("border_width", ctypes.c_int), ("depth", ctypes.c_int), ("visual", ctypes.c_void_p),
                ("root", ctypes.c_ulong), ("class_", ctypes.c_int), ("bit_gravity", ctypes.c_int),
                ("win_gravity", ctypes.c_int), ("backing_store", ctypes.c_int),
                ("backing_planes", ctypes.c_ulong), ("backing_pixel", ctypes.c_ulong),
                ("save_under", ctypes.c_int), ("colormap", ctypes.c_ulong), ("map_installed", ctypes.c_int),
                ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]


class X:
    def __init__(self):
        self.lib = ctypes.CDLL(ctypes.util.find_library("X11"))
        lib = self.lib
        lib.XOpenDisplay.restype = ctypes.c_void_p
        lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        lib.XDefaultRootWindow.restype = ctypes.c_ulong
        lib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        lib.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
        lib.XInternAtom.restype = ctypes.c_ulong
        lib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        lib.XPending.argtypes = [ctypes.c_void_p]
        lib.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.POINTER(XEvent)]
        lib.XConnectionNumber.argtypes = [ctypes.c_void_p]
        lib.XFlush.argtypes = [ctypes.c_void_p]
        lib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        lib.XFree.argtypes = [ctypes.c_void_p]
        lib.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(XWindowAttributes)]
        lib.XGetWindowProperty.argtypes = [
            ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long, ctypes.c_long, ctypes.c_int,
            ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_int),
            ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_void_p)]
        # Windows vanish while they are looked at: no error may end the script.
        self.handler = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(lambda d, e: 0)
        lib.XSetErrorHandler(self.handler)
        self.dpy = lib.XOpenDisplay(None)
        if not self.dpy:
            raise SystemExit("cannot open the display")
        self.root = lib.XDefaultRootWindow(self.dpy)
        self.pid_atom = lib.XInternAtom(self.dpy, b"_NET_WM_PID", 0)
        self.name_atom = lib.XInternAtom(self.dpy, b"_NET_WM_NAME", 0)
        self.fd = lib.XConnectionNumber(self.dpy)

    def prop(self, window, atom):
        actual, fmt = ctypes.c_ulong(), ctypes.c_int()
        n, after, data = ctypes.c_ulong(), ctypes.c_ulong(), ctypes.c_void_p()
        if self.lib.XGetWindowProperty(self.dpy, window, atom, 0, 1024, 0, 0, ctypes.byref(actual),
                                       ctypes.byref(fmt), ctypes.byref(n), ctypes.byref(after),
                                       ctypes.byref(data)) != 0 or not data.value:
            return None
        try:
            if fmt.value == 32:
                return [ctypes.cast(data, ctypes.POINTER(ctypes.c_ulong))[i] for i in range(n.value)]
            return ctypes.string_at(data, n.value * fmt.value // 8)
        finally:
            self.lib.XFree(data)

    def viewable(self, window):
        attrs = XWindowAttributes()
        if not self.lib.XGetWindowAttributes(self.dpy, window, ctypes.byref(attrs)):
            return False
        return attrs.map_state == IsViewable

    def next_event(self, deadline):
        while not self.lib.XPending(self.dpy):
            left = deadline - time.monotonic()
            if left <= 0:
                return None
            select.select([self.fd], [], [], min(left, 0.5))
        e = XEvent()
        self.lib.XNextEvent(self.dpy, ctypes.byref(e))
        return XAnyWindowEvent.from_buffer_copy(e)


def cpu_ms(path):
    try:
        return stat_cpu(path) * 1000.0
    except OSError:
        return float("nan")


def one_run(x, cmd, cache_home, wait_for=None):
    folder = tempfile.mkdtemp(prefix="velmora-bench-")
    proc = None
    try:
        x.lib.XSelectInput(x.dpy, x.root, SubstructureNotifyMask)
        x.lib.XSync(x.dpy, 1)  # nothing left from the previous run
        start = time.monotonic()
        env = dict(os.environ, XDG_CACHE_HOME=cache_home)
        proc = subprocess.Popen(cmd, cwd=folder, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = start + 60
        candidates, bar, mapped, first, work = [], None, None, None, None

        def name_of(w):
            return (x.prop(w, x.name_atom) or b"").decode("utf-8", "replace")

        def adopt(w):
            # SDL names and tags a window before mapping it.
            nonlocal bar, mapped
            pid = x.prop(w, x.pid_atom)
            if not pid or pid[0] != proc.pid or not name_of(w).startswith("Velmora"):
                return False
            bar = w
            x.lib.XSelectInput(x.dpy, w, StructureNotifyMask | PropertyChangeMask)
            x.lib.XSync(x.dpy, 0)
            if mapped is None and x.viewable(w):
                mapped = time.monotonic()  # mapped before we listened: now is the earliest we know
            return True

        while first is None or mapped is None:
            e = x.next_event(deadline)
            if e is None:
                raise SystemExit("the bar never showed")
            now = time.monotonic()
            if e.type == CreateNotify and e.w1 == x.root:
                candidates.append(e.w2)
            if bar is not None and e.type == DestroyNotify and e.w2 == bar:
                # SDL_Renderer may make the window again for its OpenGL
                # context: the bar is the window that stays.
                candidates = [w for w in candidates if w != bar]
                bar, mapped = None, None
            elif bar is None:
                # A new window may be named only after its CreateNotify: look again at every event.
                for w in list(candidates):
                    if adopt(w):
                        break
            elif e.type == MapNotify and e.w2 == bar and mapped is None:
                mapped = now
            elif e.type == PropertyNotify and e.w1 == bar and first is None:
                if name_of(bar).endswith(" - v16.1.3"):
                    first = now
                    work = (cpu_ms("/proc/%d/stat" % proc.pid), cpu_ms("/proc/%d/task/%d/stat" % (proc.pid, proc.pid)))
            if proc.poll() is not None:
                raise SystemExit("the program ended")
        # The atlas is stored once the emoji are in, a few seconds later.
        while wait_for is not None and not os.path.exists(wait_for):
            if time.monotonic() > deadline or proc.poll() is not None:
                raise SystemExit("the font atlas cache was never written")
            time.sleep(0.1)
        return mapped - start, first - start, work
    finally:
        x.lib.XSelectInput(x.dpy, x.root, 0)
        if proc is not None:
            proc.terminate()
            proc.wait()
        shutil.rmtree(folder, ignore_errors=True)


def loadavg():
    with open("/proc/loadavg") as f:
        return float(f.read().split()[0])


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    velmora = os.path.abspath(args[0])
    runs = int(args[1]) if len(args) > 1 else 5
    cmd = [velmora] + (["--modern"] if "--modern" in sys.argv else [])
    if shutil.which("unshare") and os.geteuid() == 0:
        cmd = ["unshare", "-n", "--"] + cmd
    x = X()
    warm_home = tempfile.mkdtemp(prefix="velmora-bench-cache-")
    try:
        # Warms the system's file cache and fills the atlas cache.
        one_run(x, cmd, warm_home, wait_for=os.path.join(warm_home, "velmora", "fonts.atlas"))
        atlas = os.path.getsize(os.path.join(warm_home, "velmora", "fonts.atlas"))
        load_before = loadavg()
        cold, warm = [], []
        for _ in range(runs):
            cold_home = tempfile.mkdtemp(prefix="velmora-bench-cache-")
            try:
                cold.append(one_run(x, cmd, cold_home))
            finally:
                shutil.rmtree(cold_home, ignore_errors=True)
            warm.append(one_run(x, cmd, warm_home))
        load_after = loadavg()
    finally:
        shutil.rmtree(warm_home, ignore_errors=True)
    renderer = "SDL_Renderer" if "--modern" in sys.argv else "OpenGL"
    print("font atlas cache: %d bytes; %d runs each, load %.2f-%.2f" % (atlas, runs, load_before, load_after))
    for label, times in (("cold cache", cold), ("warm cache", warm)):
        mapped = [t[0] * 1000 for t in times]
        first = [t[1] * 1000 for t in times]
        cpu = [t[2][0] for t in times]
        main_cpu = [t[2][1] for t in times]
        for what, t in (("exec to bar mapped", mapped), ("exec to first frame", first)):
            print("%s, %s, %s: median %.0f ms, min %.0f ms, max %.0f ms"
                  % (label, what, renderer, statistics.median(t), min(t), max(t)))
        print("%s, processor time used at the first frame, %s: median %.0f ms (main thread %.0f ms; goal warm <= 150 ms)"
              % (label, renderer, statistics.median(cpu), statistics.median(main_cpu)))


if __name__ == "__main__":
    main()
