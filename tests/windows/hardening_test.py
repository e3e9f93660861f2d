#!/usr/bin/env python3
"""Whole installations under Wine in the conditions a Windows user's machine
may put the installer in: libraries planted beside it, an OpenSSL
configuration it must not read, an installation folder so deep that its
files' paths pass 260 characters.

Shares the release server, the signed test releases and the helpers of
whole_run_test.py, and reads import tables as check_imports.py does. Needs
WINEPREFIX (an initialised prefix); orlune-setup.exe also needs a display.
"""

import argparse
import glob
import json
import os
import shutil
import subprocess
import tempfile
import unittest

import check_imports
import whole_run_test as run

ARGS = None

# Built to stay out of the way of whole_run_test's location.
PLANTED_LOCATION = "C:\\users\\Public\\Orlune planted\\Orlune"

# An installation folder of about 120 characters holding an entry whose
# path inside the package is about 190: the deepest file's full path passes
# 300 characters, and its folder alone passes the 248 that a plain
# CreateDirectoryW accepts.
LONG_LOCATION = ("C:\\users\\Public\\Orlune long paths\\"
                 + "\\".join(f"{i} " + "L" * 26 for i in range(3)) + "\\Orlune")
DEEP_ENTRY = "/".join(f"level {i} " + "d" * 40 for i in range(4)) + "/deepest file.txt"
LONG_PACKAGE = {
    "Orlune.exe": b"MZ stand-in of the product executable" * 16,
    DEEP_ENTRY: b"at the bottom\n" * 100,
    "bin/core.dll": bytes(range(256)) * 64,
}

# A configuration that activates only OpenSSL's null provider: a library
# that read it would find no algorithm at all and fail every TLS connection.
NULL_PROVIDER_CONFIG = """openssl_conf = openssl_init
[openssl_init]
providers = provider_section
[provider_section]
null = null_section
[null_section]
activate = 1
"""

# The stand-in WebView2 runtime's registration for the current user, as the
# runtime's installer writes it (as tests/host/win32/installer_startup_test.cpp
# does).
RUNTIME_CLIENT_STATE = ("HKCU\\Software\\Microsoft\\EdgeUpdate\\ClientState\\"
                        "{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}")
RUNTIME_VERSION = "120.0.2210.91"


def overrides_preferring(dlls):
    """WINEDLLOVERRIDES that keeps the stage's own and makes Wine take a
    native file of each DLL that its search finds before its built-in one,
    as Windows takes the one beside the executable."""
    inherited = os.environ.get("WINEDLLOVERRIDES", "")
    return (inherited + ";" if inherited else "") + ",".join(dlls) + "=n,b"


class Installation(run.InstallationCase):
    location = PLANTED_LOCATION

    def serve_release(self, files, tls):
        server = self.serve(tls=tls)
        run.write_release(self.temp, server.base, files)
        return server

    def options(self):
        return run.options_for(self.location, desktop_shortcut=False, start_with_windows=False)

    def assert_done(self, status, lines, stderr):
        self.assertEqual(status, 0, f"events: {lines}\nstderr: {stderr}")
        self.assertEqual(lines[-1], {"event": "installer://done", "payload": None})

    def assert_installed(self, files):
        root = run.unix_path(self.location)
        for name, data in files.items():
            with open(os.path.join(root, *name.split("/")), "rb") as f:
                self.assertEqual(f.read(), data, name)


class Canaries:
    """A canary named like each Windows library that is not a KnownDLL
    (bin/canaries) beside a copy of a program in a Downloads folder, which
    is also its current folder. A canary that is loaded leaves a marker
    saying whether the loader took it while resolving import tables at
    start-up ("static") or for a load by name later ("dynamic")."""

    def __init__(self, folder, executable):
        self.downloads = os.path.join(folder, "Downloads")
        os.makedirs(self.downloads)
        self.program = os.path.join(self.downloads, os.path.basename(executable))
        shutil.copy(executable, self.program)
        canaries = sorted(glob.glob(os.path.join(ARGS.canary_dir, "*.dll")))
        if not canaries:
            raise RuntimeError(f"no canaries in {ARGS.canary_dir}")
        for canary in canaries:
            shutil.copy(canary, self.downloads)
        self.names = [os.path.splitext(os.path.basename(c))[0] for c in canaries]
        self.imported = {d.lower() for d in check_imports.imported_dlls(ARGS.objdump, executable)}

    def run_program(self, arguments, extra_environment, timeout):
        """Runs the program from its folder: (exit status, standard output,
        standard error), or status None when it did not end in time (a
        program that calls into a canary crashes, and Wine's debugger then
        holds it)."""
        env = run.wine_env({"WINEDLLOVERRIDES": overrides_preferring(self.names),
                            **extra_environment})
        try:
            result = subprocess.run([ARGS.wine, self.program, *arguments], env=env,
                                    cwd=self.downloads, capture_output=True, timeout=timeout)
        except subprocess.TimeoutExpired as expired:
            return None, expired.stdout or b"", expired.stderr or b""
        return result.returncode, result.stdout, result.stderr

    def planted_loads(self):
        """The canaries the program loaded in a way that Windows would take
        from its folder too: any load by name, and a start-up load of a DLL
        its own import table names. Wine, unlike Windows, also takes a
        KnownDLL's own imports from there (its user32 imports version.dll);
        Windows loads those from the system folder, so such start-up loads
        of DLLs the program does not import itself are left out."""
        planted = []
        for marker in sorted(glob.glob(os.path.join(self.downloads, "*.loaded"))):
            dll = os.path.basename(marker)[:-len(".loaded")]
            with open(marker, encoding="utf-8") as f:
                how = f.readline().strip()
            if how != "static" or dll.lower() in self.imported:
                planted.append(f"{dll} ({how})")
        return planted


class PlantedLibraries(Installation):
    def install_from_downloads(self, executable, tls):
        server = self.serve_release(run.PACKAGE_FILES, tls=tls)
        canaries = Canaries(self.temp, executable)
        status, out, err = canaries.run_program(
            [json.dumps(self.options())],
            {"ORLUNE_MANIFEST_URL": server.base + "/manifest.json",
             "WINEPATH": run.z_path(ARGS.standin_dir)}, timeout=300)
        self.assertEqual(canaries.planted_loads(), [],
                         "libraries lying beside the installer were loaded")
        lines = [json.loads(line) for line in out.decode().splitlines() if line]
        self.assert_done(status, lines, err.decode("utf-8", "replace"))
        self.assert_installed(run.PACKAGE_FILES)

    def test_the_product_build_over_http_with_powershell_loads_none(self):
        self.install_from_downloads(ARGS.headless, tls=False)

    def test_the_test_root_build_over_https_loads_none(self):
        self.install_from_downloads(ARGS.headless_test_root, tls=True)


class PlantedLibrariesBesideTheSetup(unittest.TestCase):
    """orlune-setup.exe from a Downloads folder full of canaries, with the
    tests' stand-in WebView2 runtime playing the page through to its close."""

    def setUp(self):
        if not ARGS.setup or not ARGS.fake_runtime:
            self.skipTest("orlune-setup.exe is not built (no WebView2 SDK)")
        self.temp = tempfile.mkdtemp(prefix="orlune-hardening-")
        x64 = os.path.join(self.temp, "runtime", RUNTIME_VERSION, "EBWebView", "x64")
        os.makedirs(x64)
        shutil.copy(ARGS.fake_runtime, x64)
        for name, value in (("pv", RUNTIME_VERSION),
                            ("EBWebView", run.z_path(os.path.join(self.temp, "runtime",
                                                                  RUNTIME_VERSION)))):
            subprocess.run([ARGS.wine, "reg", "add", RUNTIME_CLIENT_STATE, "/v", name, "/d",
                            value, "/f"], env=run.wine_env(), capture_output=True, check=True)

    def tearDown(self):
        subprocess.run([ARGS.wine, "reg", "delete", RUNTIME_CLIENT_STATE, "/f"],
                       env=run.wine_env(), capture_output=True)
        shutil.rmtree(self.temp, ignore_errors=True)

    def test_the_installer_window_loads_none(self):
        canaries = Canaries(self.temp, ARGS.setup)
        log = os.path.join(self.temp, "runtime.log")
        status, _, err = canaries.run_program(
            [], {"ORLUNE_FAKE_RUNTIME": "page", "ORLUNE_FAKE_RUNTIME_LOG": run.z_path(log)},
            timeout=60)
        self.assertEqual(canaries.planted_loads(), [],
                         "libraries lying beside the installer were loaded")
        self.assertEqual(status, 0, err.decode("utf-8", "replace"))
        with open(log, encoding="utf-8") as f:
            self.assertIn("close\n", f.read())


class OpenSslConfiguration(Installation):
    def test_a_planted_configuration_is_never_read(self):
        config = os.path.join(self.temp, "openssl.cnf")
        with open(config, "w") as f:
            f.write(NULL_PROVIDER_CONFIG)
        server = self.serve_release(run.PACKAGE_FILES, tls=True)
        status, _, lines, stderr = run.run_headless(
            ARGS.headless_test_root, server.base + "/manifest.json", self.options(),
            {"OPENSSL_CONF": run.z_path(config)})
        self.assert_done(status, lines, stderr)
        self.assert_installed(run.PACKAGE_FILES)


class LongPaths(Installation):
    location = LONG_LOCATION

    def test_a_deep_package_installs_beyond_260_characters(self):
        deepest = self.location + "\\" + DEEP_ENTRY.replace("/", "\\")
        self.assertGreater(len(deepest), 300)
        self.assertGreater(len(deepest[:deepest.rindex("\\")]), 248)
        server = self.serve_release(LONG_PACKAGE, tls=False)
        status, _, lines, stderr = run.run_headless(
            ARGS.headless, server.base + "/manifest.json", self.options())
        self.assert_done(status, lines, stderr)
        self.assert_installed(LONG_PACKAGE)
        root = run.unix_path(self.location)
        with open(os.path.join(root, "version.txt"), "rb") as f:
            self.assertEqual(f.read(), run.MANIFEST_VERSION.encode())


def main():
    global ARGS
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    run.add_installation_arguments(parser)
    parser.add_argument("--canary-dir", required=True, help="folder of the canary DLLs")
    parser.add_argument("--objdump", required=True, help="the mingw-w64 objdump")
    parser.add_argument("--setup", help="orlune-setup.exe, when it is built")
    parser.add_argument("--fake-runtime", help="the stand-in runtime's EmbeddedBrowserWebView.dll")
    ARGS, argv = run.parse_installation_arguments(parser)
    unittest.main(argv=argv, verbosity=2)


if __name__ == "__main__":
    main()
