"""PowerShell's own parser, and guarded runs, for the scripts the installer
builds: a thin wrapper around check_scripts.ps1 beside this file, run by the
pwsh of scripts/powershell-tool.sh.

Also splits a Windows command line as the system does (CommandLineToArgvW),
so that the script inside the uninstall command line is checked as the
PowerShell started from it receives it."""

import json
import os
import subprocess
import tempfile

CHECKER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "check_scripts.ps1")


def check_scripts(pwsh, parse=(), run=(), timeout=300):
    """One pwsh start for all: {"parsed": [...], "runs": [...]} in the order
    given (see check_scripts.ps1)."""
    if not pwsh or not os.access(pwsh, os.X_OK):
        raise RuntimeError(f"no PowerShell at {pwsh!r}: run scripts/powershell-tool.sh "
                           "(scripts/setup.sh does)")
    with tempfile.TemporaryDirectory(prefix="orlune-pwsh-") as folder:
        request = os.path.join(folder, "request.json")
        with open(request, "w", encoding="utf-8") as f:
            json.dump({"parse": list(parse), "run": list(run)}, f, ensure_ascii=False)
        env = dict(os.environ, DOTNET_CLI_TELEMETRY_OPTOUT="1", POWERSHELL_TELEMETRY_OPTOUT="1",
                   POWERSHELL_UPDATECHECK="Off", DOTNET_NOLOGO="1")
        result = subprocess.run([pwsh, "-NoProfile", "-NonInteractive", "-File", CHECKER, request],
                                capture_output=True, timeout=timeout, env=env, cwd=folder)
    if result.returncode != 0:
        raise RuntimeError("check_scripts.ps1 failed: "
                           + result.stderr.decode("utf-8", "replace")
                           + result.stdout.decode("utf-8", "replace"))
    return json.loads(result.stdout.decode("utf-8"))


def split_windows_command_line(line):
    """The arguments CommandLineToArgvW makes of `line`: the program name
    runs to the first space, or between quotes with nothing escaped; after
    it, spaces and tabs separate outside quotes, 2n backslashes before a
    quote give n and the quote opens or closes, 2n+1 give n and a literal
    quote, and other backslashes are literal. ("" inside quotes is taken as
    one quote, as the C runtime does since 2008; the system's own splitter
    has differed there, and no path can hold a double quote.)"""
    args, i, n = [], 0, len(line)
    if line.startswith('"'):
        end = line.find('"', 1)
        end = n if end < 0 else end
        args.append(line[1:end])
        i = end + 1
    else:
        while i < n and line[i] not in " \t":
            i += 1
        args.append(line[:i])
    while True:
        while i < n and line[i] in " \t":
            i += 1
        if i >= n:
            return args
        current, quoted = [], False
        while i < n and (quoted or line[i] not in " \t"):
            if line[i] == "\\":
                start = i
                while i < n and line[i] == "\\":
                    i += 1
                count = i - start
                if i < n and line[i] == '"':
                    current.append("\\" * (count // 2))
                    if count % 2:
                        current.append('"')
                        i += 1
                else:
                    current.append("\\" * count)
            elif line[i] == '"':
                if quoted and i + 1 < n and line[i + 1] == '"':
                    current.append('"')
                    i += 2
                else:
                    quoted = not quoted
                    i += 1
            else:
                current.append(line[i])
                i += 1
        args.append("".join(current))
