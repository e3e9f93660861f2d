#!/usr/bin/env python3
"""Debian's nginx serving a release folder on loopback, the way a release
host serves static files (sendfile, exact lengths, keep-alive), for the
benchmarks: the installer and its yardsticks fetch from the same server.

The server runs with a private configuration in a temporary folder of its
own (its prefix, logs, pid file and temporary paths), needs no root, and
listens on a free loopback port. It stops when the `with` block ends.

As a command it serves ROOT, prints the URL and runs until it is stopped:
    bench/release_host.py ROOT
"""

import os
import pwd
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                                "tools", "demo"))
from make_demo_release import MANIFEST_PATH  # noqa: E402
from webdriver import free_port  # noqa: E402

NGINX = shutil.which("nginx") or "/usr/sbin/nginx"

CONFIG = """\
daemon off;
master_process on;
worker_processes 1;
{user}
pid {prefix}/nginx.pid;
error_log {prefix}/error.log warn;
events {{ worker_connections 64; }}
http {{
    access_log off;
    sendfile on;
    tcp_nopush on;
    keepalive_timeout 30s;
    client_body_temp_path {prefix}/client_body;
    proxy_temp_path {prefix}/proxy;
    fastcgi_temp_path {prefix}/fastcgi;
    uwsgi_temp_path {prefix}/uwsgi;
    scgi_temp_path {prefix}/scgi;
    types {{
        application/zip zip;
        application/json json;
    }}
    default_type application/octet-stream;
    server {{
        listen 127.0.0.1:{port};
        root {root};
        autoindex off;
        location = /{manifest_path} {{ default_type application/json; }}
    }}
}}
"""


def accepts(port):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=0.2):
            return True
    except OSError:
        return False


class NginxReleaseHost:
    """nginx serving `root` at self.url (http://127.0.0.1:PORT)."""

    def __init__(self, root, attempts=5):
        if not os.path.exists(NGINX):
            raise RuntimeError("nginx is not installed (Debian package nginx; scripts/setup.sh)")
        self.root = os.path.abspath(root)
        os.makedirs(self.root, exist_ok=True)
        self.prefix = tempfile.mkdtemp(prefix="orlune-nginx-")
        self.process = None
        try:
            # The port is free when probed but may be taken before nginx binds
            # it: then nginx exits at once and another port is tried.
            for _ in range(attempts):
                if self._start(free_port()):
                    return
            raise RuntimeError("nginx did not start: " + self._log_tail())
        except BaseException:
            self.stop()
            raise

    def _start(self, port):
        # A master started as root hands the work to an unprivileged user by
        # default, which could not read a private temporary folder.
        user = f"user {pwd.getpwuid(os.geteuid()).pw_name};" if os.geteuid() == 0 else ""
        config = os.path.join(self.prefix, "nginx.conf")
        with open(config, "w") as f:
            f.write(CONFIG.format(user=user, prefix=self.prefix, port=port, root=self.root,
                                   manifest_path=MANIFEST_PATH))
        self.process = subprocess.Popen(
            [NGINX, "-p", self.prefix, "-c", config, "-e", os.path.join(self.prefix, "error.log")],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            if self.process.poll() is not None:
                self.process = None
                return False
            if accepts(port):
                self.url = f"http://127.0.0.1:{port}"
                return True
            time.sleep(0.02)
        raise RuntimeError("nginx did not answer within 10 s: " + self._log_tail())

    def _log_tail(self):
        try:
            with open(os.path.join(self.prefix, "error.log")) as f:
                return f.read()[-2000:]
        except OSError:
            return "(no error log)"

    def stop(self):
        if self.process is not None and self.process.poll() is None:
            self.process.send_signal(signal.SIGQUIT)  # finish what is sent, then exit
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.process = None
        shutil.rmtree(self.prefix, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.stop()


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: release_host.py ROOT")
    with NginxReleaseHost(sys.argv[1]) as host:
        # Blocked only now, so that nginx itself starts with the usual mask.
        stop_signals = {signal.SIGTERM, signal.SIGINT}
        signal.pthread_sigmask(signal.SIG_BLOCK, stop_signals)
        print(host.url, flush=True)
        while host.process.poll() is None:
            if signal.sigtimedwait(stop_signals, 1.0):
                break


if __name__ == "__main__":
    main()
