#!/usr/bin/env python3
"""Checks the Windows zip that a win64 build directory packs.

Runs CPack on the build's configuration into a scratch folder (it compiles
nothing: velmora.exe must already be built), opens the zip and checks that

- it holds one folder named after the zip, velmora-<version>-win64/;
- the program's files are there: velmora.exe, languages.json, README.txt,
  the guides, fonts/ with the fonts, licences/;
- every DLL imported by velmora.exe or by a shipped DLL is either shipped or
  a Windows system DLL (cmake/windows_system_dlls.txt), and every shipped
  DLL is loaded by velmora.exe, directly or through another one;
- no executable carries a path of the Linux host that it would look in
  (a certificate bundle under /etc/ssl, the dependency prefix...).

Exits 0 when all holds, 1 naming every fault, 77 (skipped) when velmora.exe
is not built. The rules are plain functions, tested on their own by
test_check_windows_package.py.
"""

import argparse
import fnmatch
import re
import subprocess
import sys
import tempfile
import zipfile
from pathlib import Path

SKIPPED = 77


def read_system_dlls(path):
    """The patterns of the system DLL list: one lower-case name a line, '#' comments."""
    patterns = []
    for line in Path(path).read_text(encoding="utf-8").splitlines():
        line = line.strip()
        if line and not line.startswith("#"):
            patterns.append(line.lower())
    return patterns


def is_system_dll(name, system_patterns):
    return any(fnmatch.fnmatchcase(name.lower(), p) for p in system_patterns)


def missing_imports(imports, system_patterns):
    """imports: {shipped file name: [imported DLL names]}, every executable file
    that ships. Returns "<file> imports <dll>" for each import that is neither
    shipped nor a system DLL. Windows compares DLL names without regard to case."""
    shipped = {name.lower() for name in imports}
    faults = []
    for importer in sorted(imports):
        for dll in imports[importer]:
            if dll.lower() not in shipped and not is_system_dll(dll, system_patterns):
                faults.append(f"{importer} imports {dll}, neither shipped nor a Windows system DLL")
    return faults


def unused_dlls(imports, program="velmora.exe"):
    """The shipped DLLs that the program does not load, directly or through
    another shipped DLL."""
    by_lower = {name.lower(): name for name in imports}
    loaded, pending = set(), [program.lower()]
    while pending:
        name = pending.pop()
        if name in loaded or name not in by_lower:
            continue
        loaded.add(name)
        pending.extend(dll.lower() for dll in imports[by_lower[name]])
    return sorted(name for name in imports if name.lower().endswith(".dll") and name.lower() not in loaded)


def host_paths(data, markers):
    """The printable strings (as `strings` finds them) of a binary that contain
    one of the markers."""
    found = []
    for match in re.finditer(rb"[\x20-\x7e]{4,}", data):
        text = match.group().decode("ascii")
        if any(marker in text for marker in markers):
            found.append(text)
    return found


def missing_files(names, required):
    """The required paths (relative to the package folder) absent from names."""
    return [path for path in required if path not in names]


def pe_imports(objdump, path):
    out = subprocess.run([objdump, "-p", str(path)], check=True, capture_output=True, text=True).stdout
    return re.findall(r"^\s*DLL Name: (\S+)", out, flags=re.MULTILINE)


def check_tree(root, args):
    """Every fault of the unpacked package folder `root`."""
    faults = []
    names = {p.relative_to(root).as_posix() for p in root.rglob("*") if p.is_file()}
    required = ["velmora.exe", "languages.json", "README.txt"]
    required += [Path(g).name for g in args.guides]
    required += ["fonts/" + Path(f).name for f in args.fonts]
    faults += [f"{path} is missing" for path in missing_files(names, required)]
    if not any(n.startswith("licences/") for n in names):
        faults.append("licences/ is missing or empty")

    executables = sorted(p for p in root.iterdir() if p.suffix.lower() in (".exe", ".dll"))
    imports = {p.name: pe_imports(args.objdump, p) for p in executables}
    faults += missing_imports(imports, read_system_dlls(args.system_dlls))
    faults += [f"{dll} ships but velmora.exe does not load it" for dll in unused_dlls(imports)]
    for p in executables:
        faults += [f"{p.name} holds the host path {text!r}" for text in host_paths(p.read_bytes(), args.forbid)]
    return faults, imports


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--cpack", required=True)
    parser.add_argument("--cpack-config", required=True)
    parser.add_argument("--exe", required=True, help="the built velmora.exe")
    parser.add_argument("--objdump", required=True)
    parser.add_argument("--system-dlls", required=True)
    parser.add_argument("--guides", nargs="*", default=[])
    parser.add_argument("--fonts", nargs="*", default=[])
    parser.add_argument("--forbid", nargs="*", default=["/etc/", "/usr/"],
                        help="texts that no shipped executable may hold")
    args = parser.parse_args()

    if not Path(args.exe).is_file():
        print(f"SKIPPED: {args.exe} is not built; build the velmora target first")
        return SKIPPED
    with tempfile.TemporaryDirectory(prefix="velmora-package-") as scratch:
        scratch = Path(scratch)
        subprocess.run([args.cpack, "--config", args.cpack_config, "-B", str(scratch / "out")],
                       check=True, stdout=subprocess.DEVNULL)
        zips = list((scratch / "out").glob("*.zip"))
        if len(zips) != 1:
            print(f"CPack wrote {len(zips)} zips, not one")
            return 1
        archive = zips[0]
        with zipfile.ZipFile(archive) as z:
            tops = {name.split("/", 1)[0] for name in z.namelist()}
            z.extractall(scratch / "unpacked")
        if tops != {archive.stem}:
            print(f"{archive.name} holds {sorted(tops)}, not the one folder {archive.stem}/")
            return 1
        faults, imports = check_tree(scratch / "unpacked" / archive.stem, args)
        print(f"{archive.name}: {archive.stat().st_size} bytes, {len(imports)} executables")
        for name in sorted(imports):
            print(f"  {name}: {' '.join(imports[name])}")
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
