#!/usr/bin/env bash
# Lists every include in src/ that points upward, from a lower layer into a higher one, or between
# the two windows. Prints nothing and exits 0 when the layering holds.
#   layers, lowest first: domain store io print gui app
#   inside gui: widgets knows neither window; the terminal does not know the console.
# The old header paths (core/, clock/, reports/, terminal/, visits/, app/*.h that forward) only
# forward to the new ones; nothing in src/ may include them.
set -euo pipefail
cd "$(dirname "$0")/../src"

rank() {
  case "$1" in
    domain) echo 1 ;; store) echo 2 ;; io) echo 3 ;; print) echo 4 ;; gui) echo 5 ;; app) echo 6 ;;
    *) echo 0 ;;
  esac
}

status=0
while IFS= read -r line; do
  file=${line%%:*}
  target=$(sed -E 's/.*#include "([^"]+)".*/\1/' <<<"${line#*:}")
  from=${file%%/*}
  to=${target%%/*}
  [ "$to" = "$target" ] && continue  # a generated file beside the source, such as a .moc
  if [ "$(rank "$from")" -eq 0 ]; then
    continue  # a forwarding header at an old path
  fi
  reason=
  if [ "$(rank "$to")" -eq 0 ]; then
    reason="an old header path; include the new one"
  elif [ "$(rank "$to")" -gt "$(rank "$from")" ]; then
    reason="$from may not include from $to"
  elif [ "$from" = gui ] && [ "$to" = gui ]; then
    sub=$(cut -d/ -f2 <<<"$file")
    tsub=$(cut -d/ -f2 <<<"$target")
    case "$sub>$tsub" in
      widgets\>console | widgets\>terminal) reason="widgets may not include a window" ;;
      terminal\>console) reason="the terminal talks to the console through gui/terminal/host.h" ;;
    esac
  fi
  # The forwarding headers kept at the old app/*.h paths name a lower layer: that is their job.
  if [ -n "$reason" ] && [ "$from" = app ] && grep -q '// moved; this path stays' "$file"; then
    reason=
  fi
  if [ -n "$reason" ]; then
    echo "$line  <- $reason"
    status=1
  fi
done < <(grep -rn --include='*.h' --include='*.cpp' '^#include "' . | sed 's#^\./##')
exit $status
