#!/usr/bin/env python3
"""The loopback release server that the demo, the journeys and the
benchmarks use: whole files with their exact Content-Length, nothing outside
its folder, no listings, and throttled bodies that still arrive whole."""

import http.client
import os
import shutil
import sys
import tempfile
import unittest
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(HERE)), "tools", "demo"))

from journey import ReleaseServer  # noqa: E402

PACKAGE = bytes(range(256)) * 300 + b"end"


class ReleaseServerTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="orlune-release-server-")
        self.addCleanup(shutil.rmtree, self.folder, True)
        self.root = os.path.join(self.folder, "root")
        os.makedirs(os.path.join(self.root, "packages"))
        os.makedirs(os.path.join(self.root, "api", "v1", "desktop"))
        with open(os.path.join(self.root, "packages", "Orlune 1.zip"), "wb") as f:
            f.write(PACKAGE)
        with open(os.path.join(self.root, "api", "v1", "desktop", "manifest"), "w") as f:
            f.write('{"version": "1.0.0"}')
        with open(os.path.join(self.folder, "secret.txt"), "w") as f:
            f.write("outside the served folder")

    def get(self, server, path, method="GET"):
        address = urllib.parse.urlsplit(server.url)
        connection = http.client.HTTPConnection(address.hostname, address.port, timeout=30)
        self.addCleanup(connection.close)
        connection.request(method, path)
        response = connection.getresponse()
        return response.status, response.headers, response.read()

    def serve(self, throttle=0):
        server = ReleaseServer(self.root, throttle)
        self.addCleanup(server.stop)
        return server

    def test_files_are_sent_whole_with_their_length(self):
        server = self.serve()
        cases = [
            ("/packages/Orlune%201.zip", PACKAGE, "application/zip"),
            ("/api/v1/desktop/manifest", b'{"version": "1.0.0"}', "application/json"),
            ("/api/v1/desktop/manifest?cache=no", b'{"version": "1.0.0"}', "application/json"),
        ]
        for path, body, content_type in cases:
            with self.subTest(path=path):
                status, headers, data = self.get(server, path)
                self.assertEqual(status, 200)
                self.assertEqual(headers["Content-Length"], str(len(body)))
                self.assertEqual(headers["Content-Type"], content_type)
                self.assertEqual(data, body)

    def test_head_gives_the_length_without_a_body(self):
        status, headers, data = self.get(self.serve(), "/packages/Orlune%201.zip", "HEAD")
        self.assertEqual((status, headers["Content-Length"], data), (200, str(len(PACKAGE)), b""))

    def test_nothing_outside_the_folder_and_no_listings(self):
        server = self.serve()
        for path in ["/../secret.txt", "/%2e%2e/secret.txt", "/packages/..%2f..%2fsecret.txt",
                     "/packages/", "/packages", "/", "/missing.zip", "/packages/..\\..\\secret.txt"]:
            with self.subTest(path=path):
                status, _, data = self.get(server, path)
                self.assertEqual(status, 404)
                self.assertNotIn(b"outside", data)

    def test_a_throttled_body_still_arrives_whole(self):
        status, headers, data = self.get(self.serve(throttle=1 << 20), "/packages/Orlune%201.zip")
        self.assertEqual((status, headers["Content-Length"], data), (200, str(len(PACKAGE)), PACKAGE))


if __name__ == "__main__":
    unittest.main()
