# Sourced by the scripts that fetch NuGet packages through the dotnet CLI into
# a cache outside the clone (webview2-sdk.sh, powershell-tool.sh).

# The cache folder they share.
orlune_cache=${ORLUNE_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/orlune}

# Makes sure the dotnet CLI is there (else fails with "$1: the dotnet CLI is
# needed to $2"), creates the cache and keeps the CLI's banners and telemetry off.
prepare_dotnet() {
  if ! command -v dotnet >/dev/null; then
    echo "$1: the dotnet CLI is needed to $2" >&2
    exit 1
  fi
  mkdir -p "$orlune_cache"
  export DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1 DOTNET_SKIP_FIRST_TIME_EXPERIENCE=1
}
