#!/usr/bin/env python3
"""Runs a command (a Windows test executable under Wine) with two serial
ports it can open: a socat pair of pseudo-terminals, each end mapped as a
COM port of the Wine prefix ($WINEPREFIX/dosdevices/comN -> /dev/pts/M).

    with_mapped_ptys.py <command> [arguments...]

The command finds the two port names in VELMORA_TEST_COM_A and
VELMORA_TEST_COM_B. When the pair cannot be made (no socat, no Wine prefix)
it runs without them and VELMORA_TEST_COM_SKIP says why, so that its tests
report skipped rather than pass.

Port numbers start at 20, clear of the COM1-COM4 that Wine maps to
/dev/ttyS*; a number already mapped (another run's, or the operator's) is
passed over: the mapping is made with symlink(), which refuses a name that
exists, so two runs at once never share a port. Both mappings and socat are
removed on the way out, whatever the command did.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

FIRST_PORT = 20
LAST_PORT = 255


def prefix_dosdevices():
    prefix = os.environ.get("WINEPREFIX") or os.path.expanduser("~/.wine")
    devices = os.path.join(prefix, "dosdevices")
    return devices if os.path.isdir(devices) else None


def start_pair(folder):
    """socat's two ends as (process, [pty path, pty path]), or a reason."""
    links = [os.path.join(folder, "a"), os.path.join(folder, "b")]
    proc = subprocess.Popen(["socat", "pty,raw,echo=0,link=" + links[0], "pty,raw,echo=0,link=" + links[1]],
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    deadline = time.monotonic() + 10
    while not all(os.path.islink(l) for l in links):
        if proc.poll() is not None:
            return None, "socat ended: " + proc.stderr.read().decode(errors="replace").strip()
        if time.monotonic() > deadline:
            proc.kill()
            return None, "socat made no pty pair within 10 s"
        time.sleep(0.02)
    return proc, [os.path.realpath(l) for l in links]


def map_ports(devices, targets):
    """Maps each target as the first free comN; returns [(name, link path)]."""
    mapped = []
    n = FIRST_PORT
    for target in targets:
        while n <= LAST_PORT:
            link = os.path.join(devices, "com%d" % n)
            n += 1
            try:
                os.symlink(target, link)
            except FileExistsError:
                continue
            mapped.append(("COM%d" % (n - 1), link))
            break
    return mapped


def main():
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    command = sys.argv[1:]
    env = dict(os.environ)
    devices = prefix_dosdevices()
    folder = tempfile.mkdtemp(prefix="velmora-ptys-")
    socat, mapped = None, []
    try:
        if shutil.which("socat") is None:
            env["VELMORA_TEST_COM_SKIP"] = "socat is not installed"
        elif devices is None:
            env["VELMORA_TEST_COM_SKIP"] = "no Wine prefix (WINEPREFIX/dosdevices) to map ports in"
        else:
            socat, targets = start_pair(folder)
            if socat is None:
                env["VELMORA_TEST_COM_SKIP"] = targets
            else:
                mapped = map_ports(devices, targets)
                if len(mapped) < 2:
                    env["VELMORA_TEST_COM_SKIP"] = "no free COM number from %d to %d" % (FIRST_PORT, LAST_PORT)
                else:
                    env["VELMORA_TEST_COM_A"], env["VELMORA_TEST_COM_B"] = mapped[0][0], mapped[1][0]
        return subprocess.call(command, env=env)
    finally:
        for _, link in mapped:
            try:
                os.unlink(link)
            except OSError:
                pass
        if socat is not None:
            socat.terminate()
            try:
                socat.wait(5)
            except subprocess.TimeoutExpired:
                socat.kill()
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
