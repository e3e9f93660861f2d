#!/usr/bin/env python3
"""The Windows build against the Linux build on the same release: the
whole headless install of the 256 MiB, 2,000-file benchmark release served
from loopback, orlune-headless.exe under Wine against the native
orlune-headless, from start to exit after installer://done. Rounds
alternate so that both see the same machine; the figure is the ratio of the
medians. No goal: it shows what Wine and the Windows build cost.

usage: bench/e2e_windows_headless.py --build build/normal --win-build build/win32 [--runs 3]

Runs in a fresh, temporary Wine prefix of its own.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tools", "demo"))

from journey import ReleaseServer, installer_environment  # noqa: E402
from make_demo_release import MANIFEST_PATH, bulk_payload, make_release  # noqa: E402

sys.path.insert(0, os.path.join(ROOT, "bench"))
from e2e_whole_process import options_json  # noqa: E402

MIB = 1 << 20


# Not e2e_whole_process's timed: through /usr/bin/time the Wine run measured
# 46.7 s against 6.6 s this way, most likely waiting on a lingering wineserver.
def timed(command, env):
    start = time.monotonic()
    result = subprocess.run(command, env=env, capture_output=True)
    wall = time.monotonic() - start
    if result.returncode != 0:
        raise RuntimeError(f"{command[-2]} failed ({result.returncode}): "
                           f"{result.stdout[-500:]!r} {result.stderr[-500:]!r}")
    return wall


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "normal"))
    parser.add_argument("--win-build", default=os.path.join(ROOT, "build", "win32"))
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()
    headless = os.path.join(args.build, "tools", "headless", "orlune-headless")
    headless_exe = os.path.join(args.win_build, "bin", "orlune-headless.exe")
    release_tool = os.path.join(args.build, "tools", "orlune-release", "orlune-release")
    wine = shutil.which("wine") or "/usr/lib/wine/wine64"

    with tempfile.TemporaryDirectory(prefix="orlune-bench-win-") as work:
        prefix = os.path.join(work, "wine")
        wine_env = dict(os.environ, WINEPREFIX=prefix, WINEARCH="win64", WINEDEBUG="-all",
                        WINEDLLOVERRIDES="mscoree,mshtml=")
        subprocess.run([wine, "wineboot", "-i"], env=wine_env, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        root = os.path.join(work, "release")
        print("windows: making the 256 MiB, 2,000-file release …", flush=True)
        try:
            with ReleaseServer(root) as server:
                make_release(root, server.url, "9.9.9", release_tool,
                             payload=bulk_payload(2000, 256 * MIB), compresslevel=1)
                manifest_url = server.url + "/" + MANIFEST_PATH
                linux_env = installer_environment(os.path.join(work, "home"), manifest_url)
                wine_env["ORLUNE_MANIFEST_URL"] = manifest_url
                linux_location = os.path.join(work, "Orlune")
                windows_location = "C:\\users\\Public\\Orlune"
                windows_unix = os.path.join(prefix, "drive_c", "users", "Public", "Orlune")

                linux, windows = [], []
                for round_number in range(args.runs + 1):  # the first round warms the caches
                    shutil.rmtree(linux_location, ignore_errors=True)
                    shutil.rmtree(windows_unix, ignore_errors=True)
                    a = timed([headless, options_json(linux_location)], linux_env)
                    b = timed([wine, headless_exe, options_json(windows_location)], wine_env)
                    if round_number:
                        linux.append(a)
                        windows.append(b)
                    print(f"windows: round {round_number}"
                          f"{' (warm-up)' if not round_number else ''}: "
                          f"Linux {a:.2f} s, Windows under Wine {b:.2f} s", flush=True)
        finally:
            subprocess.run(["wineserver", "-k"], env=wine_env)
            subprocess.run(["wineserver", "-w"], env=wine_env)

    a, b = statistics.median(linux), statistics.median(windows)
    print(f"windows: Linux median {a:.2f} s, Windows under Wine median {b:.2f} s, "
          f"ratio {b / a:.2f}")


if __name__ == "__main__":
    main()
