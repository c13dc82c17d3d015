#!/usr/bin/env bash
# Runs every benchmark once at a small size, as a check of its answers: each one checks what it
# measured against what it put in and ends with "WRONG ANSWER: ..." and a non-zero status when they
# differ. No figure is judged here, only the exit status. Those that need a database server run beside
# servers of the tests' own (tests/store/pg_server.sh), as the tests do.
#   scripts/bench-check.sh BUILD_DIR
# ctest runs it as the test bench_check of a build with the benchmarks (scripts/build.sh --tests).
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
[ $# -eq 1 ] || { echo "usage: scripts/bench-check.sh BUILD_DIR" >&2; exit 2; }
build=$(cd "$1" && pwd)
bench=$build/bench
pg="$root/tests/store/pg_server.sh"

export QT_QPA_PLATFORM=offscreen
export LANG=C.UTF-8
# No benchmark prints on this machine's printers: the print server it finds is a socket that does not exist.
export CUPS_SERVER=$build/no-print-server.sock

log=$(mktemp)
trap 'rm -f "$log"' EXIT
failed=()
# check NAME COMMAND...: runs it, says how long it took, and shows its output when it failed.
check() {
  local name=$1
  shift
  local start=$SECONDS
  if "$@" >"$log" 2>&1; then
    echo "ok   $name ($((SECONDS - start)) s)"
  else
    local status=$?
    echo "FAIL $name (exit status $status after $((SECONDS - start)) s): $*"
    sed 's/^/     /' "$log"
    failed+=("$name")
  fi
}

check bench_startup "$bench/bench_startup" 5000 3
check bench_refresh "$bench/bench_refresh" 500 5
check bench_tickets "$bench/bench_tickets" 500 5
check bench_period "$bench/bench_period" 5000 2
check bench_loyalty "$bench/bench_loyalty" 20000 20 1000
check bench_charts "$bench/bench_charts" 5000 2
check bench_web "$bench/bench_web" 1 20
check bench_pageattacks "$bench/bench_pageattacks" "$build/lavena" small
check bench_cashdesk "$bench/bench_cashdesk" 200 20
check bench_barrier "$bench/bench_barrier" 20 5
check bench_cashdesk_pg bash "$pg" "$bench/bench_cashdesk" 200 20
check bench_pg bash "$pg" "$bench/bench_pg" 3000 2 20
check bench_chain bash "$pg" --logical --as NORTH bash "$pg" --logical --as SOUTH bash "$pg" --as OFFICE \
  "$bench/bench_chain" 3000 20

if [ ${#failed[@]} -gt 0 ]; then
  echo "benchmarks with a wrong answer or that did not run: ${failed[*]}"
  exit 1
fi
echo "every benchmark's answers are right (${SECONDS} s)"
