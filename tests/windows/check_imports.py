#!/usr/bin/env python3
"""Fails when a Windows executable imports at load time a DLL that is not on
Windows' KnownDLLs list.

The installer is one self-contained file: the C++ runtime, the threads
library, libcurl, OpenSSL, libsodium, libzip and zlib are linked in
statically, so every DLL it needs is Windows' own. But Windows looks for an
imported DLL in the executable's own folder before the system folder unless
the DLL is a KnownDLL, and an installer runs from the user's Downloads,
where a file named like a system DLL may lie. So the import tables, read
here with objdump, may name KnownDLLs only; every other Windows DLL is
delay-loaded from the system folder (cmake/windows-delay-imports.cmake).
"""

import argparse
import re
import subprocess
import sys

# The KnownDLLs of Windows 10 and 11: the values of the registry key
# HKLM\SYSTEM\CurrentControlSet\Control\Session Manager\KnownDLLs, which
# Microsoft's "Dynamic-link library search order" names as the list's only
# source (it publishes no fixed list), without the WOW64 and emulator
# entries that 64-bit programs never import. The loader maps these from the
# system folder alone, and their own dependencies with them. ntdll.dll is in
# every process before any import is resolved.
KNOWN_DLLS = {
    "advapi32.dll", "clbcatq.dll", "combase.dll", "comdlg32.dll", "coml2.dll", "difxapi.dll",
    "gdi32.dll", "gdiplus.dll", "imagehlp.dll", "imm32.dll", "kernel32.dll", "msctf.dll",
    "msvcrt.dll", "normaliz.dll", "nsi.dll", "ole32.dll", "oleaut32.dll", "psapi.dll",
    "rpcrt4.dll", "sechost.dll", "setupapi.dll", "shcore.dll", "shell32.dll", "shlwapi.dll",
    "user32.dll", "wldap32.dll", "ws2_32.dll",
    "ntdll.dll",
}


def is_known(dll):
    # API set names are resolved through the system's API set schema, never
    # looked for as files.
    return dll.lower() in KNOWN_DLLS or dll.lower().startswith("api-ms-win-")


def imported_dlls(objdump, path):
    """The DLLs of the import table, which the loader resolves at start-up.
    (mingw-w64's delay imports live outside it, in the program's own data.)"""
    out = subprocess.run([objdump, "-p", path], capture_output=True, text=True, check=True).stdout
    return [m.group(1) for m in re.finditer(r"^\s*DLL Name: (\S+)", out, re.MULTILINE)]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--objdump", required=True)
    parser.add_argument("executables", nargs="+")
    args = parser.parse_args()
    failed = False
    for path in args.executables:
        dlls = imported_dlls(args.objdump, path)
        print(f"{path}: {', '.join(dlls)}")
        if not dlls:
            print("  no import table found", file=sys.stderr)
            failed = True
        plantable = [d for d in dlls if not is_known(d)]
        if plantable:
            print(f"  imports DLLs that are not KnownDLLs (Windows would look for them beside "
                  f"the executable first): {', '.join(plantable)}", file=sys.stderr)
            failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
