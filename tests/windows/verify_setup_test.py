#!/usr/bin/env python3
"""scripts/verify-setup.sh on a release signed with a throwaway certificate:
the signed copy of the build matches it, a signed copy with one byte changed
and a file without a signature do not.

usage: verify_setup_test.py SCRIPTS_DIR EXECUTABLE
"""
import hashlib
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "host", "win32"))
from signing_test import make_certificate, run  # noqa: E402

SCRIPTS = EXECUTABLE = None


def sha256(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def flip_byte(path, offset=0x400):
    with open(path, "r+b") as f:
        f.seek(offset)
        byte = f.read(1)
        f.seek(offset)
        f.write(bytes([byte[0] ^ 0xFF]))


class VerifySetup(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.dir = self.folder.name
        cert, key = make_certificate(self.dir)
        self.signed = os.path.join(self.dir, "signed.exe")
        signed = run(os.path.join(SCRIPTS, "sign-setup.sh"), "--cert", cert, "--key", key,
                     EXECUTABLE, self.signed)
        self.assertEqual(signed.returncode, 0, signed.stderr)

    def tearDown(self):
        self.folder.cleanup()

    def verify(self, path):
        return run(os.path.join(SCRIPTS, "verify-setup.sh"),
                   "--built", os.path.dirname(EXECUTABLE), "--exe", os.path.basename(EXECUTABLE), path)

    def test_the_signed_build_matches(self):
        verified = self.verify(self.signed)
        self.assertEqual(verified.returncode, 0, verified.stdout + verified.stderr)
        self.assertIn("verify-setup: MATCH", verified.stdout)
        # Both digests printed are the build's own.
        self.assertEqual(verified.stdout.count(sha256(EXECUTABLE)), 2, verified.stdout)

    def test_other_files_do_not_match(self):
        changed = os.path.join(self.dir, "changed.exe")
        shutil.copyfile(self.signed, changed)
        flip_byte(changed)  # inside the first section, under the signature
        cases = [
            ("a signed copy with one byte changed", changed, "MISMATCH"),
            ("the unsigned build itself", EXECUTABLE, "no signature"),
        ]
        for name, path, reported in cases:
            with self.subTest(name):
                verified = self.verify(path)
                self.assertEqual(verified.returncode, 1, verified.stdout + verified.stderr)
                self.assertIn(reported, verified.stdout + verified.stderr)


if __name__ == "__main__":
    SCRIPTS, EXECUTABLE = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1])
