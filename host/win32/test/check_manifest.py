#!/usr/bin/env python3
"""Checks that the application manifest is well-formed XML and asks for what
the installer needs: the user's own rights, per-monitor DPI awareness (v2
with the per-monitor fallback), long paths, common controls 6 and Windows 7
to 11."""

import sys
import xml.etree.ElementTree as ET

V1 = "{urn:schemas-microsoft-com:asm.v1}"
V3 = "{urn:schemas-microsoft-com:asm.v3}"
COMPAT = "{urn:schemas-microsoft-com:compatibility.v1}"
WS2005 = "{http://schemas.microsoft.com/SMI/2005/WindowsSettings}"
WS2016 = "{http://schemas.microsoft.com/SMI/2016/WindowsSettings}"
SUPPORTED = {
    "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}": "Windows 7",
    "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}": "Windows 8",
    "{1f676c76-80e1-4239-95bb-83d0f6d0da78}": "Windows 8.1",
    "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}": "Windows 10 and 11",
}

problems = []
root = ET.parse(sys.argv[1]).getroot()
if root.tag != V1 + "assembly" or root.get("manifestVersion") != "1.0":
    problems.append("root element is not an assembly of manifest version 1.0")

level = root.find(f"{V3}trustInfo/{V3}security/{V3}requestedPrivileges/{V3}requestedExecutionLevel")
if level is None or level.get("level") != "asInvoker" or level.get("uiAccess") != "false":
    problems.append("execution level is not asInvoker without UI access")

settings = root.find(f"{V3}application/{V3}windowsSettings")
aware = settings.find(WS2005 + "dpiAware") if settings is not None else None
awareness = settings.find(WS2016 + "dpiAwareness") if settings is not None else None
if aware is None or aware.text.strip() != "true/pm":
    problems.append("dpiAware fallback is not true/pm")
if awareness is None or [v.strip() for v in awareness.text.split(",")] != ["PerMonitorV2", "PerMonitor"]:
    problems.append("dpiAwareness is not PerMonitorV2 falling back to PerMonitor")

long_paths = settings.find(WS2016 + "longPathAware") if settings is not None else None
if long_paths is None or long_paths.text.strip() != "true":
    problems.append("longPathAware is not true")

controls = [
    e for e in root.iter(V1 + "assemblyIdentity")
    if e.get("name") == "Microsoft.Windows.Common-Controls"
]
if len(controls) != 1 or controls[0].get("version") != "6.0.0.0" or \
        controls[0].get("publicKeyToken") != "6595b64144ccf1df":
    problems.append("no dependency on common controls 6.0.0.0")

declared = {e.get("Id") for e in root.iter(COMPAT + "supportedOS")}
for guid, name in SUPPORTED.items():
    if guid not in declared:
        problems.append(f"{name} is not declared as supported")

for problem in problems:
    print(f"{sys.argv[1]}: {problem}", file=sys.stderr)
sys.exit(1 if problems else 0)
