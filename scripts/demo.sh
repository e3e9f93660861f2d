#!/usr/bin/env bash
# Builds the installer, makes and signs a demo release, serves it on loopback
# and runs the installer window against it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
echo "demo: the installer window and the demo release are not built yet" >&2
exit 1
