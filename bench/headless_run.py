"""One timed run of orlune-headless (or any command that prints its events as
JSON lines), with every event timestamped as it arrives, and the run broken
into its stages by those timestamps.

The installer flushes each event line as it emits it, so the time a line
arrives here is the time the stage before it ended, give or take the pipe.
"""

import json
import os
import selectors
import statistics
import subprocess
import threading
import time

# Each ramp emission is followed by this pause (the pipeline's ramp pause):
# the stage after a ramp starts one pause after the ramp's last emission.
RAMP_PAUSE = 0.040

# The stages of a run, each from one event to the next; a name in brackets
# is one of the fixed ramps of pauses.
STAGES = [
    "start-up",     # process start to "Preparing…" (4)
    "folder",       # creating the install location (4 to 10)
    "manifest",     # fetching and reading the manifest (10 to 12)
    "[ramp 12-16]",
    "download",     # connecting, receiving and hashing the package (to 70)
    "verify",       # digest, signature, location check (70 to 76)
    "[ramp 76-84]",
    "extract",      # writing the files (86 to 92)
    "finalize",     # records, shortcuts, registration (92 to 96)
    "[ramp 96-100]",
    "exit",         # installer://done to the process's end
]


class RunFailed(RuntimeError):
    pass


def run_timed(command, env=None, cwd=None, timeout=600):
    """Runs `command` to its end. Returns (wall seconds, peak resident KiB,
    events), events being (seconds since start, event name, payload) for
    every JSON line on its standard output. Raises RunFailed on a non-zero
    exit.

    The run ends when the process exits, even if something it started (such
    as wineserver) still holds its output open. The peak is the process's
    own: the caller should not itself have grown large, since a child's
    peak starts from its parent's at the fork."""
    start = time.monotonic()
    process = subprocess.Popen(command, env=env, cwd=cwd, stdin=subprocess.DEVNULL,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    ended = {}
    wake_read, wake_write = os.pipe()

    def wait():
        _, status, usage = os.wait4(process.pid, 0)
        ended.update(at=time.monotonic(), status=status, usage=usage)
        os.write(wake_write, b"x")

    waiter = threading.Thread(target=wait, daemon=True)
    waiter.start()
    events, pending, errors = [], b"", b""

    def take(data, now):
        nonlocal pending
        pending += data
        *lines, pending = pending.split(b"\n")
        for line in lines:
            try:
                event = json.loads(line)
            except ValueError:
                continue
            if isinstance(event, dict) and "event" in event:
                events.append((now, event["event"], event.get("payload")))

    try:
        with selectors.DefaultSelector() as selector:
            selector.register(process.stdout, selectors.EVENT_READ)
            selector.register(process.stderr, selectors.EVENT_READ)
            selector.register(wake_read, selectors.EVENT_READ)
            streams = 2
            while streams and not ended:
                left = start + timeout - time.monotonic()
                ready = selector.select(max(left, 0))
                if not ready:
                    process.kill()
                    raise RunFailed(f"{command[0]} did not end within {timeout} s")
                now = time.monotonic() - start
                for key, _ in ready:
                    if key.fileobj == wake_read:
                        continue
                    chunk = os.read(key.fd, 65536)
                    if not chunk:
                        selector.unregister(key.fileobj)
                        streams -= 1
                    elif key.fileobj is process.stderr:
                        errors = (errors + chunk)[-4000:]
                    else:
                        take(chunk, now)
        waiter.join(timeout)
        if not ended:
            process.kill()
            raise RunFailed(f"{command[0]} did not end within {timeout} s")
        # What the process wrote before it exited is in the pipes already.
        for stream in (process.stdout, process.stderr):
            os.set_blocking(stream.fileno(), False)
            try:
                while chunk := os.read(stream.fileno(), 65536):
                    if stream is process.stdout:
                        take(chunk, ended["at"] - start)
                    else:
                        errors = (errors + chunk)[-4000:]
            except BlockingIOError:
                pass
    finally:
        os.close(wake_read)
        os.close(wake_write)
        process.stdout.close()
        process.stderr.close()
    process.returncode = os.waitstatus_to_exitcode(ended["status"])
    if process.returncode != 0:
        raise RunFailed(f"{command[0]} failed ({process.returncode}): "
                        f"{errors.decode(errors='replace')[-2000:]}")
    wall = ended["at"] - start
    # A line read just after the exit was written before it.
    events = [(min(at, wall), name, payload) for at, name, payload in events]
    return wall, ended["usage"].ru_maxrss, events


def stage_times(events, wall):
    """Seconds spent in each of STAGES, from a run's timestamped events."""
    first = {}
    done = None
    for at, name, payload in events:
        if name == "installer://done":
            done = at
        elif name == "installer://progress" and isinstance(payload, dict):
            first.setdefault(payload.get("percent"), at)
    needed = [4, 10, 12, 16, 70, 76, 84, 86, 92, 96]
    missing = [p for p in needed if p not in first]
    if missing or done is None:
        raise RunFailed(f"the run's events lack percents {missing} or done")
    marks = [0.0, first[4], first[10], first[12], first[16] + RAMP_PAUSE, first[70], first[76],
             first[84] + RAMP_PAUSE, first[92], first[96], done, wall]
    return dict(zip(STAGES, (b - a for a, b in zip(marks, marks[1:]))))


def format_stages(columns):
    """A table of stage times: columns is [(title, {stage: seconds}), ...]."""
    width = max(len(s) for s in STAGES + ["whole run"])
    lines = [" " * width + "".join(f"{title:>14}" for title, _ in columns)]
    for stage in STAGES:
        lines.append(f"{stage:<{width}}" + "".join(f"{times[stage]:>13.3f}s" for _, times in columns))
    lines.append(f"{'whole run':<{width}}" +
                 "".join(f"{sum(times.values()):>13.3f}s" for _, times in columns))
    return "\n".join(lines)


def median_stages(runs):
    """The median of each of STAGES over several runs' stage_times."""
    return {stage: statistics.median(run[stage] for run in runs) for stage in STAGES}


def printed_seconds(command, env=None):
    """Runs a yardstick of ours that prints its time last, as "… N s" or
    "… N", and returns N."""
    result = subprocess.run(command, env=env, capture_output=True, text=True)
    if result.returncode != 0:
        raise RuntimeError(f"{command[0]} failed: {result.stderr[-2000:]}")
    words = result.stdout.split()
    return float(words[-2] if words[-1] == "s" else words[-1])
