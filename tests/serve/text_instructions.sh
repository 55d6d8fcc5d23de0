#!/usr/bin/env bash
# The steps through the field's text-instruction library
# (text_instructions_test.js). The npm package is installed once into
# BUILD_DIR/npm, with its cache there too, never into the source tree; the
# test is skipped (77) only when the npm registry cannot be reached.
#
#   text_instructions.sh ASTRADA BUILD_DIR DATA_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
astrada=$1
dir=$2/npm
data=${ASTRADA_TEST_DATA:-$3}
version=0.15.0
for tool in node npm; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed: scripts/test installs nodejs and npm" >&2; exit 1; }
done
modules=$dir/node_modules
if ! grep -qs "\"version\": \"$version\"" "$modules/osrm-text-instructions/package.json"; then
  mkdir -p "$dir"
  npm=(npm --prefix "$dir" --cache "$dir/cache" --fetch-timeout=30000 --fetch-retries=1 --no-audit --no-fund)
  if ! out=$("${npm[@]}" install --no-save --no-package-lock "osrm-text-instructions@$version" 2>&1); then
    if ! "${npm[@]}" ping >/dev/null 2>&1; then
      echo "skipped: the npm registry cannot be reached to install osrm-text-instructions@$version"
      exit 77
    fi
    printf '%s\n' "$out" >&2
    exit 1
  fi
fi
exec node "$here/text_instructions_test.js" "$astrada" "$modules" "$data" "$dir/networks"
