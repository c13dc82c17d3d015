#!/usr/bin/env bash
# Installs what is missing and builds lavena.
#   scripts/build.sh              -> build/
#   scripts/build.sh --sanitize   -> build-sanitize/ with AddressSanitizer and UndefinedBehaviorSanitizer
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

sanitize=OFF
dir="$root/build"
if [ "${1:-}" = "--sanitize" ]; then
  sanitize=ON
  dir="$root/build-sanitize"
fi

bash "$root/scripts/install-deps.sh" >&2
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLAVENA_SANITIZE="$sanitize" >&2
cmake --build "$dir" -j "$(nproc)" >&2
echo "$dir"
