#!/usr/bin/env python3
"""check_shipped.py on copies of a real executable, each given one thing of
a build machine: every one is reported, and the untouched copy passes.

usage: check_shipped_test.py OBJCOPY OBJDUMP EXECUTABLE
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import unittest

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "check_shipped.py")
OBJCOPY = OBJDUMP = EXECUTABLE = None
FOLDER = "/var/cache/orlune/win-deps/0123456789abcdef"


def stamp_now(path):
    with open(path, "r+b") as f:
        (pe_offset,) = struct.unpack("<I", f.read(0x40)[0x3C:])
        f.seek(pe_offset + 8)
        f.write(struct.pack("<I", int(time.time())))


def add_debug_section(path):
    payload = path + ".payload"
    with open(payload, "wb") as f:
        f.write(b"\0" * 64)
    subprocess.run([OBJCOPY, "--add-section", f".debug_info={payload}",
                    "--set-section-flags", ".debug_info=readonly,debug", path],
                   check=True, capture_output=True)


def append(text, encoding):
    def change(path):
        with open(path, "ab") as f:
            f.write(text.encode(encoding))
    return change


class CheckShipped(unittest.TestCase):
    def check(self, path):
        return subprocess.run([sys.executable, CHECK, "--objdump", OBJDUMP, "--folder", FOLDER, path],
                              capture_output=True, text=True)

    def test_each_trace_of_the_build_machine_is_reported(self):
        cases = [
            ("a link time", stamp_now, "link time"),
            ("a debug section", add_debug_section, "debug sections (.debug"),
            ("a folder in 8-bit text", append(FOLDER + "/include/zip.h", "utf-8"), FOLDER),
            ("a folder in UTF-16 text", append(FOLDER + "\\ssl", "utf-16-le"), FOLDER),
        ]
        with tempfile.TemporaryDirectory() as folder:
            untouched = os.path.join(folder, "untouched.exe")
            shutil.copyfile(EXECUTABLE, untouched)
            checked = self.check(untouched)
            self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)
            for name, change, reported in cases:
                with self.subTest(name):
                    copy = os.path.join(folder, "changed.exe")
                    shutil.copyfile(EXECUTABLE, copy)
                    change(copy)
                    checked = self.check(copy)
                    self.assertEqual(checked.returncode, 1, checked.stdout + checked.stderr)
                    self.assertIn(reported, checked.stdout)


if __name__ == "__main__":
    OBJCOPY, OBJDUMP, EXECUTABLE = sys.argv[1:4]
    unittest.main(argv=sys.argv[:1])
