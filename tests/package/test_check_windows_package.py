#!/usr/bin/env python3
"""The package check's rules on small import tables: it must name a DLL that
the package lacks, wherever in the chain it is imported, and a DLL that
ships for nothing, and leave a complete package alone."""

import sys
import unittest
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
import check_windows_package as check  # noqa: E402

SYSTEM_LIST = HERE.parent.parent / "cmake" / "windows_system_dlls.txt"

# As objdump shows them: the linkers' own casing, not the files'.
COMPLETE = {
    "velmora.exe": ["SDL2.dll", "libsndfile.dll", "KERNEL32.dll", "AVRT.dll", "OPENGL32.dll", "msvcrt.dll"],
    "sdl2.dll": ["IMM32.dll", "SETUPAPI.dll", "api-ms-win-core-synch-l1-2-0.dll"],
    "libsndfile.dll": ["libFLAC.dll", "KERNEL32.dll"],
    "libFLAC.dll": ["KERNEL32.dll", "ADVAPI32.dll"],
}


class ImportRules(unittest.TestCase):
    def setUp(self):
        self.system = check.read_system_dlls(SYSTEM_LIST)

    def test_missing_imports_are_named_with_their_importer(self):
        cases = [
            ("complete package", COMPLETE, []),
            ("program imports a DLL that is not shipped",
             {**COMPLETE, "velmora.exe": COMPLETE["velmora.exe"] + ["libcurl.dll"]},
             ["velmora.exe imports libcurl.dll"]),
            ("a shipped DLL imports one that is not shipped",
             {k: v for k, v in COMPLETE.items() if k != "libFLAC.dll"},
             ["libsndfile.dll imports libFLAC.dll"]),
            ("a MinGW runtime DLL left dynamic",
             {**COMPLETE, "libsndfile.dll": ["libFLAC.dll", "libwinpthread-1.dll"]},
             ["libsndfile.dll imports libwinpthread-1.dll"]),
            ("a Windows DLL the list does not hold",
             {**COMPLETE, "sdl2.dll": ["IMM32.dll", "d3d12.dll"]},
             ["sdl2.dll imports d3d12.dll"]),
        ]
        for label, imports, expected in cases:
            with self.subTest(label):
                faults = check.missing_imports(imports, self.system)
                self.assertEqual([f.split(",")[0] for f in faults], expected)

    def test_dlls_no_one_loads_are_named(self):
        self.assertEqual(check.unused_dlls(COMPLETE), [])
        extra = {**COMPLETE, "libsyn123.dll": ["KERNEL32.dll"]}
        self.assertEqual(check.unused_dlls(extra), ["libsyn123.dll"])
        # Loaded only by a DLL that nothing loads: shipped for nothing too.
        chain = {**extra, "libsyn123.dll": ["libout.dll"], "libout.dll": []}
        self.assertEqual(check.unused_dlls(chain), ["libout.dll", "libsyn123.dll"])

    def test_system_list_is_matched_without_case_and_with_its_patterns(self):
        for name in ["KERNEL32.dll", "kernel32.DLL", "api-ms-win-crt-runtime-l1-1-0.dll", "Avrt.dll"]:
            with self.subTest(name):
                self.assertTrue(check.is_system_dll(name, self.system))
        for name in ["kernel32.dll.bak", "libgcc_s_seh-1.dll", "vcruntime140.dll", "xkernel32.dll"]:
            with self.subTest(name):
                self.assertFalse(check.is_system_dll(name, self.system))


class HostPaths(unittest.TestCase):
    def test_paths_of_the_linux_host_are_found_in_binary_data(self):
        markers = ["/etc/", "/usr/", "/home/me/.cache/velmora/win64-1234"]
        data = (b"MZ\x90\x00\x03\x00/etc/ssl/certs/ca-certificates.crt\x00\x17\x00"
                b"/home/me/.cache/velmora/win64-1234/share/fonts\x00"
                b"[/home/me/.cache/velmora/src/mpg123/frame.c:%s():%i] error\x00"
                b"/us\x00r/\x00C:\\Windows\\Fonts\x00")
        self.assertEqual(check.host_paths(data, markers),
                         ["/etc/ssl/certs/ca-certificates.crt", "/home/me/.cache/velmora/win64-1234/share/fonts"])


if __name__ == "__main__":
    unittest.main()
