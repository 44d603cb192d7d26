#!/usr/bin/env python3
"""Runs a command (a Windows test executable under Wine) with two serial
ports it can open: a socat pair of pseudo-terminals, each end mapped as a
COM port of the Wine prefix ($WINEPREFIX/dosdevices/comN -> /dev/pts/M).

    with_mapped_ptys.py <command> [arguments...]

The command finds the two port names in VELMORA_TEST_COM_A and
VELMORA_TEST_COM_B. When the pair cannot be made (no socat, no Wine prefix)
it runs without them and VELMORA_TEST_COM_SKIP says why, so that its tests
report skipped rather than pass.

Port numbers start at 20 (e2e_support.map_com_port); a number already
mapped (another run's, or the operator's) is passed over. Both mappings and socat are
removed on the way out, whatever the command did.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

# The mapping is the end-to-end scripts' own; no bytecode left in the source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from e2e_support import map_com_port, unmap_com_port, wine_dosdevices  # noqa: E402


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
    """Each target mapped as a COM port: [(name, link path)]."""
    mapped = []
    for target in targets:
        port = map_com_port(devices, target)
        if port is None:
            break
        mapped.append(port)
    return mapped


def main():
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    command = sys.argv[1:]
    env = dict(os.environ)
    devices = wine_dosdevices()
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
                    env["VELMORA_TEST_COM_SKIP"] = "no free COM number to map the ptys as"
                else:
                    env["VELMORA_TEST_COM_A"], env["VELMORA_TEST_COM_B"] = mapped[0][0], mapped[1][0]
        return subprocess.call(command, env=env)
    finally:
        for _, link in mapped:
            unmap_com_port(link)
        if socat is not None:
            socat.terminate()
            try:
                socat.wait(5)
            except subprocess.TimeoutExpired:
                socat.kill()
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
