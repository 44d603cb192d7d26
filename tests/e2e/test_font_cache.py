#!/usr/bin/env python3
"""The font atlas kept in the user's cache folder, with the real program.

Three starts with XDG_CACHE_HOME pointing at a folder of the test's own:

1. empty cache: the colour emoji are decoded after the first frame (a
   thread named "emoji" shows up) and the complete atlas is then written to
   velmora/fonts.atlas;
2. that file in place: no emoji thread at all while the windows come up and
   for twice as long as the first start took to begin its decode; the file
   is left as it was;
3. the file damaged: the program starts all the same and writes it again,
   byte for byte what the first start wrote.

Each start ends by closing the bar: exit status 0, no sanitizer report.
"""

import os
import re
import subprocess
import sys
import tempfile
import time

from e2e_support import check_clean_exit, close_window, logger, run_args, wait_for, windows_of

BAR_TITLE = re.compile(r" - v16\.1\.3$")
FLOATING = "📋 Bandes, Mémoires & Base EiBi"
START_TIMEOUT = 90
CACHE_TIMEOUT = 240  # the emoji decode under the sanitizers
POLL = 0.05

log = logger("test_font_cache")


def thread_names(pid):
    names = set()
    try:
        for tid in os.listdir("/proc/%d/task" % pid):
            try:
                with open("/proc/%d/task/%s/comm" % (pid, tid)) as f:
                    names.add(f.read().strip())
            except OSError:
                pass
    except OSError:
        pass
    return names


class Run:
    def __init__(self, velmora, cache_home, work):
        env = dict(os.environ, XDG_CACHE_HOME=cache_home)
        self.err_path = os.path.join(work, "stderr-%d.txt" % time.monotonic_ns())
        with open(self.err_path, "w") as err:
            self.proc = subprocess.Popen([velmora], cwd=work, env=env, stdout=subprocess.DEVNULL, stderr=err)
        self.started = time.monotonic()
        self.emoji_at = None

    def look(self):
        if self.emoji_at is None and "emoji" in thread_names(self.proc.pid):
            self.emoji_at = time.monotonic() - self.started
        return self.proc.poll() is None

    def bar(self):
        return wait_for("the bar", lambda: self.look() and next(
            (w for w, t in windows_of(self.proc.pid).items() if BAR_TITLE.search(t)), None), START_TIMEOUT, POLL)

    def until(self, what, predicate, timeout):
        return wait_for(what, lambda: self.look() and predicate(), timeout, POLL)

    def close(self, bar, label):
        close_window(bar)
        status = self.proc.wait(timeout=30)
        with open(self.err_path) as f:
            check_clean_exit(status, f.read(), label)

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()


def main():
    args = run_args(simulator=False)
    with tempfile.TemporaryDirectory(prefix="velmora-font-cache-") as work:
        cache_home = os.path.join(work, "cache")
        atlas = os.path.join(cache_home, "velmora", "fonts.atlas")
        runs = []
        try:
            # 1. Cold: decoded after the first frame, then stored.
            cold = Run(args.velmora, cache_home, work)
            runs.append(cold)
            bar = cold.bar()
            cold.until("the atlas file", lambda: os.path.exists(atlas), CACHE_TIMEOUT)
            with open(atlas, "rb") as f:
                written = f.read()
            assert written.startswith(b"VLMATLAS"), "not an atlas file"
            assert cold.emoji_at is not None, "the emoji were never decoded on the cold start"
            log("cold start: emoji decode seen at %.1f s, atlas %d bytes" % (cold.emoji_at, len(written)))
            cold.close(bar, "cold start")
            stamp = os.stat(atlas).st_mtime_ns

            # 2. Warm: the atlas is read; nothing is decoded or written.
            warm = Run(args.velmora, cache_home, work)
            runs.append(warm)
            bar = warm.bar()
            warm.until("the floating windows", lambda: FLOATING in windows_of(warm.proc.pid).values(), 30)
            watch_until = warm.started + max(2.0, 2 * cold.emoji_at)
            while time.monotonic() < watch_until and warm.look():
                time.sleep(POLL)
            assert warm.emoji_at is None, "the warm start decoded the emoji at %.1f s" % warm.emoji_at
            assert os.stat(atlas).st_mtime_ns == stamp, "the warm start wrote the atlas again"
            warm.close(bar, "warm start")

            # 3. Damaged: made again, the same bytes.
            with open(atlas, "r+b") as f:
                f.seek(len(written) // 2)
                f.write(b"\xff" * 64)
            damaged = Run(args.velmora, cache_home, work)
            runs.append(damaged)
            bar = damaged.bar()

            def rewritten():
                with open(atlas, "rb") as f:
                    return f.read() == written
            damaged.until("the damaged atlas to be written again", rewritten, CACHE_TIMEOUT)
            damaged.close(bar, "damaged cache")
        finally:
            for r in runs:
                r.kill()
    log("passed")


if __name__ == "__main__":
    sys.exit(main())
