#!/usr/bin/env bash
# Installs PowerShell as a .NET tool (NuGet package PowerShell) into a cache
# outside the clone and prints the path of its pwsh. The tests hand the
# scripts that the installer builds to this PowerShell's own parser. Returns
# at once when the version is already installed.
#
#   scripts/powershell-tool.sh            # install if needed, print the pwsh path
#   scripts/powershell-tool.sh --version  # print the pinned version
set -euo pipefail

# The one place that names the PowerShell version.
POWERSHELL_VERSION=7.6.9

if [ "${1:-}" = "--version" ]; then
  echo "$POWERSHELL_VERSION"
  exit 0
fi

source "$(dirname "$0")/dotnet-cache.sh"
folder=$orlune_cache/powershell-$POWERSHELL_VERSION
pwsh=$folder/pwsh

if [ ! -x "$pwsh" ]; then
  prepare_dotnet powershell-tool "install PowerShell $POWERSHELL_VERSION"
  # Installed beside the final folder and moved into place whole, so that an
  # interrupted install never looks complete.
  staging=$(mktemp -d "$orlune_cache/powershell-staging.XXXXXX")
  trap 'rm -rf "$staging"' EXIT
  dotnet tool install --tool-path "$staging/tool" PowerShell --version "$POWERSHELL_VERSION" >&2
  if [ ! -x "$staging/tool/pwsh" ]; then
    echo "powershell-tool: the installed tool has no pwsh" >&2
    exit 1
  fi
  rm -rf "$folder"
  mv "$staging/tool" "$folder"
fi
echo "$pwsh"
