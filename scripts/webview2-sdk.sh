#!/usr/bin/env bash
# Restores the WebView2 SDK (NuGet package Microsoft.Web.WebView2) into a
# cache outside the clone and prints the folder holding WebView2.h.
# The Windows build includes the header from there; nothing of the package
# is committed. Returns at once when the version is already restored.
#
#   scripts/webview2-sdk.sh            # restore if needed, print the include folder
#   scripts/webview2-sdk.sh --version  # print the pinned version
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

# The one place that names the SDK version.
WEBVIEW2_SDK_VERSION=1.0.3719.77

if [ "${1:-}" = "--version" ]; then
  echo "$WEBVIEW2_SDK_VERSION"
  exit 0
fi

source "$here/dotnet-cache.sh"
cache=$orlune_cache/webview2-sdk
include=$cache/microsoft.web.webview2/$WEBVIEW2_SDK_VERSION/build/native/include

if [ ! -f "$include/WebView2.h" ]; then
  prepare_dotnet webview2-sdk "restore Microsoft.Web.WebView2 $WEBVIEW2_SDK_VERSION"
  mkdir -p "$cache"
  # The project's own obj/ folder goes into the cache too, so the clone stays clean.
  dotnet restore "$here/webview2-sdk/webview2-sdk.csproj" --packages "$cache" \
    -p:WebView2SdkVersion="$WEBVIEW2_SDK_VERSION" \
    -p:BaseIntermediateOutputPath="$cache/obj/" -p:MSBuildProjectExtensionsPath="$cache/obj/" \
    >&2
  if [ ! -f "$include/WebView2.h" ]; then
    echo "webview2-sdk: the restored package has no $include/WebView2.h" >&2
    exit 1
  fi
fi
echo "$include"
