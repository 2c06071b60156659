#!/usr/bin/env python3
"""The shipped-file check (check_windows_binary.py) refuses what it is there
to refuse: programs built to be unfit (unfit/), and the real unzip library
against an allow-list that lacks one of its imports.

  check_windows_binary_test.py <checker> <objdump> <allow-list> <version>
                               <unfit-dir> <unzdll.dll>
"""
import os
import subprocess
import sys
import tempfile
import unittest

CHECKER, OBJDUMP, ALLOW, VERSION, UNFIT, UNZDLL = sys.argv[1:7]

# Each unfit program, and every fault the check must name for it.
CASES = [
    ("foreign_version.exe", [
        "file version 9.9.0.0, not " + VERSION,
        "ProductName is 'Another Product', not 'PamiroV2 치료'",
        "FileVersion is '9.9', not '%s'" % VERSION,
        "OriginalFilename is 'other.dll'",
        "no LegalCopyright",
        "not marked Korean (0x0412)",
        "'Thread library setup' holds 'setup', which Windows takes for an installer",
        "requests execution level asInvoker, which turns off virtualisation",
        "imports KERNEL32.DLL!GetSystemTimePreciseAsFileTime (first in Windows 8)",
        "imports KERNEL32.DLL!SetSystemTime (sets the clock)",
    ]),
    ("bare.exe", [
        "has 0 version resources, not 1",
        "imports SHCORE.DLL, which is not on the Windows 7 list",
        "imports SHCORE.DLL!GetDpiForMonitor (first in Windows 8.1)",
    ]),
]


def run_check(path, allow=ALLOW, level="none"):
    args = [sys.executable, CHECKER, "--objdump", OBJDUMP, "--allow", allow,
            "--version", VERSION]
    if level:
        args += ["--execution-level", level]
    done = subprocess.run(args + [path], capture_output=True, text=True)
    return done.returncode, done.stdout.splitlines()


class UnfitFiles(unittest.TestCase):
    def test_every_fault_is_named(self):
        for name, faults in CASES:
            with self.subTest(file=name):
                code, lines = run_check(os.path.join(UNFIT, name))
                self.assertEqual(code, 1, lines)
                for fault in faults:
                    self.assertIn("%s: %s" % (name, fault), lines)

    def test_an_import_missing_from_the_allow_list_is_named(self):
        # The unzip library passes with the full list; without one of the
        # functions it takes, that function is named and nothing else.
        self.assertEqual(run_check(UNZDLL, level=None)[0], 0)
        with open(ALLOW, encoding="utf-8") as f:
            lines = f.read().splitlines()
        self.assertIn("KERNEL32.DLL CreateFileW", lines)
        with tempfile.TemporaryDirectory() as folder:
            shorter = os.path.join(folder, "allow.txt")
            with open(shorter, "w", encoding="utf-8") as f:
                f.write("\n".join(l for l in lines if l != "KERNEL32.DLL CreateFileW"))
            code, out = run_check(UNZDLL, allow=shorter, level=None)
        self.assertEqual(code, 1)
        self.assertEqual(out, ["unzdll.dll: imports KERNEL32.DLL!CreateFileW, "
                               "which is not on the Windows 7 list"])


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
