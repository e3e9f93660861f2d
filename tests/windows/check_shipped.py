#!/usr/bin/env python3
"""Fails when a shipped Windows executable holds something of the machine or
the moment it was built on: a link time in its PE header, debug sections, or
one of the build machine's folders.

Anyone can rebuild orlune-setup.exe and orlune-headless.exe from the sources
and compare them byte for byte with a release (scripts/verify-setup.sh).
That only holds while the files depend on the sources alone: the time stamp
mingw-w64's linker writes by default changes with every link, debug
information carries the folders the static libraries were compiled in, and
any path of the clone, the build tree or the library cache differs from one
builder to the next.
"""

import argparse
import re
import struct
import subprocess
import sys

PE_SIGNATURE = b"PE\0\0"


def pe_time_stamp(data):
    """The TimeDateStamp of the COFF file header."""
    (pe_offset,) = struct.unpack_from("<I", data, 0x3C)
    if data[pe_offset:pe_offset + 4] != PE_SIGNATURE:
        raise ValueError("not a PE file")
    # Signature, Machine and NumberOfSections come before it.
    (stamp,) = struct.unpack_from("<I", data, pe_offset + 8)
    return stamp


def debug_sections(objdump, path):
    """The names of the sections that hold debug information (objdump reads
    the long names, which the section table itself only points to)."""
    out = subprocess.run([objdump, "-h", path], capture_output=True, text=True, check=True).stdout
    names = re.findall(r"^\s*\d+\s+(\S+)", out, re.MULTILINE)
    return [n for n in names if n.startswith((".debug", ".zdebug"))]


def named_folders(data, folders):
    """The folders whose name appears in the file, in 8-bit or UTF-16 text."""
    return [f for f in folders
            if f.encode() in data or f.encode("utf-16-le") in data]


def problems(objdump, path, folders):
    with open(path, "rb") as f:
        data = f.read()
    found = []
    stamp = pe_time_stamp(data)
    if stamp != 0:
        found.append(f"its PE header holds a link time ({stamp}); link with --no-insert-timestamp")
    sections = debug_sections(objdump, path)
    if sections:
        found.append(f"it carries debug sections ({', '.join(sections)}); link with -s")
    for folder in named_folders(data, folders):
        found.append(f"it names the build machine's folder {folder}; map it with -ffile-prefix-map")
    return found


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--objdump", required=True)
    parser.add_argument("--folder", action="append", default=[],
                        help="a folder of the build machine that no shipped file may name")
    parser.add_argument("executables", nargs="+")
    args = parser.parse_args()
    folders = [f.rstrip("/") for f in args.folder if f.strip("/")]
    failed = False
    for path in args.executables:
        found = problems(args.objdump, path, folders)
        print(f"{path}: {'; '.join(found) if found else 'nothing of the build machine'}")
        failed = failed or bool(found)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
