#!/usr/bin/env bash
# `lavena in` under a virtual display: after the configured delay the terminal window covers the
# screen without a frame. Keeps a screenshot in the artefacts directory.
#   terminal_opens.sh EXECUTABLE ARTEFACT_DIR
source "$(dirname "$0")/xsession.sh"
exe=$1
artefacts=$2
mkdir -p "$artefacts"

e2e_start_x 1280x800
dir=$(e2e_install "$exe" gate)
sed -i 's/^time2=.*/time2=1/' "$dir/lavena.ini"
(cd "$dir/data" && exec "$dir/lavena" in) &
e2e_pids+=($!)

win=$(e2e_wait_window lavena)
eval "$(xdotool getwindowgeometry --shell "$win")"
sleep 0.5
import -window root "$artefacts/terminal-in.png"
echo "terminal window at $X,$Y size ${WIDTH}x$HEIGHT"
if [ "$X" != 0 ] || [ "$Y" != 0 ] || [ "$WIDTH" != 1280 ] || [ "$HEIGHT" != 800 ]; then
  echo "the terminal window does not cover the 1280x800 screen" >&2
  exit 1
fi
