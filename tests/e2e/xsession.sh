# Helpers for tests that run the real program under a virtual X display. Source it; it starts
# nothing by itself. Every process it starts is ended by its own id when the test exits.

set -euo pipefail

e2e_pids=()
e2e_cleanup() {
  local pid
  for pid in "${e2e_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${e2e_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  [ -n "${e2e_tmp:-}" ] && rm -rf "$e2e_tmp"
}
trap e2e_cleanup EXIT

e2e_tmp=$(mktemp -d)

# The program under test never prints on this machine's printers: the print server it sees is a
# socket that does not exist, so it finds no printer and keeps its tickets as PDF files.
export CUPS_SERVER="$e2e_tmp/no-print-server.sock"

# Starts Xvfb on a free display of the given size and exports DISPLAY once the display takes
# clients. Each start has a file of its own for the number, so a second display never reads the
# first one's number, and the display is asked for its size before anything is started on it.
e2e_start_x() {
  local size=$1 numfile i
  numfile=$(mktemp "$e2e_tmp/display.XXXXXX")
  # -noreset: a server that resets when its last client leaves (the size check below) refuses
  # whoever connects in that moment.
  Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp -noreset 3>"$numfile" 2>/dev/null &
  local xpid=$!
  e2e_pids+=($xpid)
  for i in $(seq 100); do
    [ -s "$numfile" ] && break
    kill -0 "$xpid" 2>/dev/null || break
    sleep 0.1
  done
  [ -s "$numfile" ] || { echo "Xvfb did not start" >&2; return 1; }
  export DISPLAY=":$(head -n1 "$numfile")"
  unset QT_QPA_PLATFORM
  for i in $(seq 100); do
    xdotool getdisplaygeometry >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  echo "display $DISPLAY takes no clients" >&2
  return 1
}

# Copies the executable into its own directory (its settings file lives beside it) and prepares an
# installation there. Prints the directory.
e2e_install() {
  local exe=$1 name=$2
  local dir="$e2e_tmp/$name"
  mkdir -p "$dir"
  cp "$exe" "$dir/lavena"
  "$dir/lavena" --init "$dir/data" >/dev/null
  # The program sets the machine's clock from its time server at start-up: point it at a closed
  # local port, so a test never asks an outside server nor changes this machine's clock.
  printf '\n[time]\nserver=127.0.0.1:1\n' >>"$dir/lavena.ini"
  echo "$dir"
}

# Waits until a window with exactly this title is mapped; prints its id.
e2e_wait_window() {
  local title=$1 i id
  for i in $(seq 150); do
    id=$(xdotool search --onlyvisible --name "^${title}\$" 2>/dev/null | head -n1 || true)
    if [ -n "$id" ]; then echo "$id"; return 0; fi
    sleep 0.1
  done
  echo "no window titled '$title' appeared" >&2
  return 1
}
