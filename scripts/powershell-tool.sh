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

cache=${ORLUNE_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/orlune}
folder=$cache/powershell-$POWERSHELL_VERSION
pwsh=$folder/pwsh

if [ ! -x "$pwsh" ]; then
  if ! command -v dotnet >/dev/null; then
    echo "powershell-tool: the dotnet CLI is needed to install PowerShell $POWERSHELL_VERSION" >&2
    exit 1
  fi
  mkdir -p "$cache"
  export DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1 DOTNET_SKIP_FIRST_TIME_EXPERIENCE=1
  # Installed beside the final folder and moved into place whole, so that an
  # interrupted install never looks complete.
  staging=$(mktemp -d "$cache/powershell-staging.XXXXXX")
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
