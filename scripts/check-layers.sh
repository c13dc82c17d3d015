#!/usr/bin/env bash
# Lists every include in src/ that points upward, from a lower layer into a higher one, or between
# the two windows, and every header that only forwards to another. Prints nothing and exits 0 when
# the layering holds.
#   layers, lowest first: domain store io print gate site gui app; web (the owner's page) stands
#   beside gui: it reads through the layers below, never through a window, and no window knows it;
#   the gate and the site (the wash's day) never include Qt Widgets: any front end, a window or
#   none, calls them;
#   inside gui: widgets knows neither window; the terminal does not know the console.
set -euo pipefail
cd "$(dirname "$0")/../src"

rank() {
  case "$1" in
    domain) echo 1 ;; store) echo 2 ;; io) echo 3 ;; print) echo 4 ;; gate) echo 5 ;; site) echo 6 ;;
    gui | web) echo 7 ;; app) echo 8 ;;
    *) echo 0 ;;
  esac
}

status=0
while IFS= read -r line; do
  file=${line%%:*}
  target=$(sed -E 's/.*#include "([^"]+)".*/\1/' <<<"${line#*:}")
  from=${file%%/*}
  to=${target%%/*}
  [ "$to" = "$target" ] && continue  # a generated file beside the source, such as a form's ui_*.h
  reason=
  if [ "$(rank "$from")" -eq 0 ]; then
    reason="a folder that is no layer"
  elif [ "$(rank "$to")" -eq 0 ]; then
    reason="no such layer"
  elif [ "$(rank "$to")" -gt "$(rank "$from")" ]; then
    reason="$from may not include from $to"
  elif [ "$from" != "$to" ] && [ "$(rank "$from")" -eq 7 ] && [ "$(rank "$to")" -eq 7 ]; then
    reason="the page and the windows do not know each other"
  elif [ "$from" = gui ] && [ "$to" = gui ]; then
    sub=$(cut -d/ -f2 <<<"$file")
    tsub=$(cut -d/ -f2 <<<"$target")
    case "$sub>$tsub" in
      widgets\>console | widgets\>terminal) reason="widgets may not include a window" ;;
      terminal\>console) reason="the terminal talks to the console through gui/terminal/host.h" ;;
    esac
  fi
  if [ -n "$reason" ]; then
    echo "$line  <- $reason"
    status=1
  fi
done < <(grep -rn --include='*.h' --include='*.cpp' '^#include "' . | sed 's#^\./##')

# Layers below the windows, and the page, work without Qt Widgets.
while IFS= read -r line; do
  echo "$line  <- only gui and app may use Qt Widgets"
  status=1
done < <(grep -rnE --include='*.h' --include='*.cpp' '^#include <Q(Widget|Application|PushButton|Label|LineEdit|Dialog|MessageBox)\b|^#include <QtWidgets' domain store io print gate site web | sed 's#^\./##')

# Work leaves the interface thread one way (io/background.h): no window makes threads of its own or
# lets waiting events through in the middle of a handler.
while IFS= read -r line; do
  echo "$line  <- take work off the interface thread with runInBackground"
  status=1
done < <(grep -rnE --include='*.h' --include='*.cpp' 'processEvents|QThread::create|std::thread|QtConcurrent::run' gui | sed 's#^\./##')

# A header that only includes another is an old path kept alive; include the real one.
for header in $(find . -name '*.h' | sed 's#^\./##'); do
  if [ "$(grep -cv '^\s*\(#pragma once\|#include .*\|//.*\)\?\s*$' "$header")" -eq 0 ]; then
    echo "$header  <- only forwards to another header"
    status=1
  fi
done
exit $status
