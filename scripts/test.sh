#!/usr/bin/env bash
# Installs what is missing, builds and runs every test headless.
#   scripts/test.sh               normal build
#   scripts/test.sh --sanitize    the same with AddressSanitizer and UndefinedBehaviorSanitizer
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

bash "$root/scripts/check-layers.sh"
dir=$(bash "$root/scripts/build.sh" --tests "$@" | tail -n 1)
export QT_QPA_PLATFORM=offscreen
# Qt's own sources are not built with the sanitizers; keep leak reports to our code only.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
# The load tests (two gates, a period view, on both engines) with fewer visits where the sanitizers slow
# every statement down.
case " $* " in *" --sanitize "*) export LAVENA_LOAD_VISITS=${LAVENA_LOAD_VISITS:-600} ;; esac
cd "$dir"
ctest --output-on-failure -j 2
