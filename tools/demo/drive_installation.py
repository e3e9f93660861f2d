#!/usr/bin/env python3
"""Drives one installation through the real installer window (the test build,
which lets WebDriver in) and saves a picture of each screen: welcome, the
Advanced Options panel, installing, and completion or error.

Needs a display (Xvfb will do) and WebKitWebDriver. Exit status 0 when the
installation completed, 1 otherwise.
"""

import argparse
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from journey import InstallerWindow, installer_environment  # noqa: E402
from webdriver import TimedOut, WebDriverError  # noqa: E402


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--binary", required=True, help="the installer's test build")
    parser.add_argument("--home", required=True, help="the installer's private home folder")
    parser.add_argument("--manifest-url", required=True)
    parser.add_argument("--artifacts", required=True, help="folder for the screenshots")
    parser.add_argument("--location", help="install folder chosen with Browse")
    args = parser.parse_args()

    os.makedirs(args.artifacts, exist_ok=True)
    env = installer_environment(args.home, args.manifest_url, pick_folder=args.location)
    log = os.path.join(args.artifacts, "webdriver.log")
    try:
        with InstallerWindow(args.binary, env, args.artifacts, log) as window:
            version = window.welcome_version()
            print(f"demo: the welcome screen offers version {version}")
            window.settle()
            window.screenshot("welcome")
            window.open_advanced_options()
            if args.location:
                print(f"demo: Browse chose {window.browse()}")
            window.set_switch("Create desktop shortcut", True)
            window.settle()
            window.screenshot("advanced-options")
            window.install()
            window.wait_screen("installing")
            window.settle()
            window.screenshot("installing")
            outcome = window.wait_outcome()
            window.settle()
            window.screenshot(outcome)
            if outcome == "error":
                print(f"demo: the installation failed: {window.text('.error-message')}")
                return 1
            print(f"demo: installed; the completion screen says {window.text('.complete-version')}")
            return 0
    except (TimedOut, WebDriverError, RuntimeError, OSError) as e:
        print(f"demo: {e}", file=sys.stderr)
        return 1
    finally:
        print(f"demo: screenshots in {args.artifacts}")


if __name__ == "__main__":
    sys.exit(main())
