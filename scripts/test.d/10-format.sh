# C++ sources must be formatted with the repository's .clang-format.
files=$(git ls-files -co --exclude-standard -- '*.cpp' '*.h' '*.hpp' '*.cc' | grep -v '^ui/node_modules/' || true)
[ -z "$files" ] && exit 0
# shellcheck disable=SC2086
if ! clang-format --dry-run --Werror $files; then
  echo "unformatted C++ above: run clang-format -i on those files" >&2
  exit 1
fi
