#!/usr/bin/env bash
# Installs what is missing and builds lavena.
#   scripts/build.sh                      -> build/, the program only (what run.sh needs)
#   scripts/build.sh --tests              -> build/, the program, the tests and the benchmarks
#   scripts/build.sh --tests --sanitize   -> build-sanitize/ with AddressSanitizer and UndefinedBehaviorSanitizer,
#                                            the tests without the benchmarks
# Prints the build folder on its last line.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

tests=OFF
sanitize=OFF
dir="$root/build"
for arg in "$@"; do
  case "$arg" in
    --tests) tests=ON ;;
    --sanitize) sanitize=ON; dir="$root/build-sanitize" ;;
    *) echo "usage: scripts/build.sh [--tests] [--sanitize]" >&2; exit 2 ;;
  esac
done

bash "$root/scripts/install-deps.sh" >&2
options=(-G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLAVENA_SANITIZE="$sanitize")
# Without --tests a folder keeps whatever it was configured with; only the program is built.
[ "$tests" = ON ] && options+=(-DLAVENA_BUILD_TESTS=ON)
# A compiler cache: a second build of the same sources (CI's, another clone's) compiles only what
# changed. The precompiled headers need the sloppiness, or ccache compiles every file anew; paths are
# taken relative to the clone, so that a clone in another folder finds the same entries.
if command -v ccache >/dev/null 2>&1; then
  options+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  export CCACHE_SLOPPINESS=${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$root}
  export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-true}
fi
# Benchmarks are timed in the normal build only.
[ "$sanitize" = ON ] && options+=(-DLAVENA_BUILD_BENCH=OFF)
cmake -S "$root" -B "$dir" "${options[@]}" >&2
if [ "$tests" = ON ]; then
  cmake --build "$dir" -j "$(nproc)" >&2
else
  cmake --build "$dir" -j "$(nproc)" --target lavena lavena_share >&2
fi
echo "$dir"
