#!/usr/bin/env python3
"""The Windows build against the Linux build on the same release, and where
the Windows build's time goes: the whole headless install of the 256 MiB,
2,000-file benchmark release served by nginx on loopback, orlune-headless.exe
under Wine against the native orlune-headless, from start to exit after
installer://done, each broken into its stages by its events' times of
arrival. Rounds alternate so that both see the same machine.

Beside them, in the same rounds, what Wine itself costs for the same work:
yardsticks of ours in bench/portable/, each built for Linux and for Windows
and run natively and under Wine. bench_empty starts and ends, on Windows
loading the same system DLLs as orlune-headless.exe (the start-up stage;
finalizing on Windows starts two PowerShell processes, which Linux's
stand-in does not find). release_download_floor is the least libcurl
download into memory, with the installer's 65,536-byte reads (the download
stage). bench_write_files writes the package's files, the same names and
sizes, the way the extraction writes them (the same workers and platform
layer: make the folder, create, write, close) without inflating anything
(the extract stage). What Wine adds to a yardstick is Wine's own cost of
that work; what it adds to a stage beyond that is ours to find.

Goal: Wine/Linux at most 2.5 for the whole run, or the stages show that the
rest is Wine's own.

usage: bench/e2e_windows_headless.py --build build/normal --win-build build/win32 [--runs 3]

Runs in a fresh, temporary Wine prefix of its own, whose wineserver is kept
running for the whole benchmark (as a Windows machine's system is up before
an installer starts), so that no run pays for starting it.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tools", "demo"))
sys.path.insert(0, os.path.join(ROOT, "bench"))

from e2e_whole_process import make_bench_release, options_json, verdict  # noqa: E402
from headless_run import (STAGES, format_stages, median_stages, printed_seconds,  # noqa: E402
                          run_timed, stage_times)
from journey import installer_environment  # noqa: E402
from make_demo_release import MANIFEST_PATH  # noqa: E402
from release_host import NginxReleaseHost  # noqa: E402


# The yardsticks, each built for Linux and for Windows (bench/portable/).
YARDSTICKS = {
    "bench_empty": ("starting and ending a process, the same DLLs", "whole process"),
    "release_download_floor": ("the least libcurl download into memory", "its transfer"),
    "bench_write_files": ("writing the package's files, not inflated", "its writing"),
}

# Which yardstick does the same work as a stage, and how many times: the run
# starts and ends one process; finalizing starts two PowerShell processes on
# Windows (the product version and the Start-menu shortcut), which Linux's
# stand-in does not find.
STAGE_YARDSTICKS = [
    ("start-up", "bench_empty", 1),
    ("download", "release_download_floor", 1),
    ("extract", "bench_write_files", 1),
    ("finalize", "bench_empty", 2),
]


def yardstick_seconds(name, command, env):
    """Seconds of one yardstick run: the whole process for bench_empty, the
    time the program prints as its last word for the others."""
    if name == "bench_empty":
        return run_timed(command, env=env)[0]
    return printed_seconds(command, env)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "normal"))
    parser.add_argument("--win-build", default=os.path.join(ROOT, "build", "win32"))
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()
    build, win_build = os.path.abspath(args.build), os.path.abspath(args.win_build)
    headless = os.path.join(build, "tools", "headless", "orlune-headless")
    headless_exe = os.path.join(win_build, "bin", "orlune-headless.exe")
    portable = os.path.join(build, "bench", "portable")
    yardsticks = {name: (os.path.join(portable, name), os.path.join(win_build, "bin", name + ".exe"))
                  for name in ("bench_empty", "release_download_floor", "bench_write_files")}
    release_tool = os.path.join(build, "tools", "orlune-release", "orlune-release")
    needed = [headless, headless_exe, release_tool] + [p for pair in yardsticks.values() for p in pair]
    for path in needed:
        if not os.path.exists(path):
            sys.exit(f"missing {path}: build it first")
    wine = shutil.which("wine") or "/usr/lib/wine/wine64"

    # The work folder is on tmpfs, like the whole-process benchmark's, so
    # that the disk's write-back does not time the runs.
    memory = "/dev/shm" if os.access("/dev/shm", os.W_OK) else None
    with tempfile.TemporaryDirectory(prefix="orlune-bench-win-", dir=memory) as work:
        prefix = os.path.join(work, "wine")
        wine_env = dict(os.environ, WINEPREFIX=prefix, WINEARCH="win64", WINEDEBUG="-all",
                        WINEDLLOVERRIDES="mscoree,mshtml=")
        os.makedirs(prefix)
        subprocess.run(["wineserver", "-p"], env=wine_env, check=True)
        subprocess.run([wine, "wineboot", "-i"], env=wine_env, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        root = os.path.join(work, "release")
        print("windows: making the 256 MiB, 2,000-file release …", flush=True)
        try:
            with NginxReleaseHost(root) as server:
                package = make_bench_release(root, server.url, release_tool)
                manifest_url = server.url + "/" + MANIFEST_PATH
                linux_env = installer_environment(os.path.join(work, "home"), manifest_url)
                wine_env["ORLUNE_MANIFEST_URL"] = manifest_url
                linux_location = os.path.join(work, "Orlune")
                windows_location = "C:\\users\\Public\\Orlune"
                windows_unix = os.path.join(prefix, "drive_c", "users", "Public", "Orlune")
                linux_copy = os.path.join(work, "Copy")
                windows_copy = "C:\\users\\Public\\Copy"
                windows_copy_unix = os.path.join(prefix, "drive_c", "users", "Public", "Copy")

                package_url = server.url + "/packages/" + os.path.basename(package)
                linux, windows = [], []
                spent = {name: ([], []) for name in YARDSTICKS}
                for round_number in range(args.runs + 1):  # the first round warms the caches
                    for folder in (linux_location, windows_unix, linux_copy, windows_copy_unix):
                        shutil.rmtree(folder, ignore_errors=True)
                    a = run_timed([headless, options_json(linux_location)], linux_env)
                    b = run_timed([wine, headless_exe, options_json(windows_location)], wine_env)
                    stages_a, stages_b = stage_times(a[2], a[0]), stage_times(b[2], b[0])
                    line = (f"Linux {a[0]:.2f} s, Windows under Wine {b[0]:.2f} s; yardsticks "
                            "Linux/Wine:")
                    arguments = {"bench_empty": ([], []),
                                 "release_download_floor": ([package_url], [package_url]),
                                 "bench_write_files": ([package, linux_copy],
                                                       [package, windows_copy])}
                    for name in YARDSTICKS:
                        native, windows_exe = yardsticks[name]
                        linux_args, wine_args = arguments[name]
                        c = yardstick_seconds(name, [native] + linux_args, linux_env)
                        d = yardstick_seconds(name, [wine, windows_exe] + wine_args, wine_env)
                        if round_number:
                            spent[name][0].append(c)
                            spent[name][1].append(d)
                        line += f" {name} {c:.2f}/{d:.2f} s"
                    if round_number:
                        linux.append(stages_a)
                        windows.append(stages_b)
                    print(f"windows: round {round_number}"
                          f"{' (warm-up)' if not round_number else ''}: {line}", flush=True)
        finally:
            subprocess.run(["wineserver", "-k"], env=wine_env)
            subprocess.run(["wineserver", "-w"], env=wine_env)

    a, b = median_stages(linux), median_stages(windows)
    print("windows: stages (medians), and Wine's share of each:")
    table = format_stages([("Linux", a), ("Wine", b)]).splitlines()
    print(table[0] + f"{'Wine/Linux':>14}")
    for line, stage in zip(table[1:], STAGES + ["whole run"]):
        ours = a[stage] if stage in a else sum(a.values())
        theirs = b[stage] if stage in b else sum(b.values())
        print(line + (f"{theirs / ours:>14.2f}" if ours > 0.0005 else f"{'':>14}"))

    print("windows: what Wine adds to the same work done by a yardstick of ours (medians):")
    added = {}
    for name, (what, _) in YARDSTICKS.items():
        native, under_wine = statistics.median(spent[name][0]), statistics.median(spent[name][1])
        added[name] = under_wine - native
        print(f"  {what:<44} Linux {native:6.3f} s, Wine {under_wine:6.3f} s, "
              f"Wine adds {added[name]:6.3f} s")
    print("windows: what Wine adds to each stage of the run, against its yardstick:")
    for stage, name, times in STAGE_YARDSTICKS:
        print(f"  {stage:<10} Wine adds {b[stage] - a[stage]:6.3f} s; "
              f"{YARDSTICKS[name][0]} {'' if times == 1 else f'x {times} '}"
              f"adds {times * added[name]:6.3f} s")
    whole_a, whole_b = sum(a.values()), sum(b.values())
    wine_own = sum(times * added[name] for _, name, times in STAGE_YARDSTICKS)
    print(f"windows: Linux median {whole_a:.2f} s, Windows under Wine median {whole_b:.2f} s, "
          f"ratio {whole_b / whole_a:.2f} (goal <= 2.5: "
          f"{verdict(whole_b <= 2.5 * whole_a)})")
    print(f"windows: less what Wine adds to the yardsticks' same work ({wine_own:.2f} s): "
          f"ratio {(whole_b - wine_own) / whole_a:.2f}")


if __name__ == "__main__":
    main()
