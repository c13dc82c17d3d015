#!/bin/sh
# A CUPS backend for the tests' print server: writes each job as job-<id>.pdf into the folder named
# by the device URI "ticketfile:/folder". A file "paper-out" in that folder makes it report an empty
# paper tray, as a receipt printer does, and stop the queue.
if [ $# -eq 0 ]; then
  echo 'direct ticketfile "Unknown" "Tickets into a folder"'
  exit 0
fi
dir=${DEVICE_URI#ticketfile:}
if [ -e "$dir/paper-out" ]; then
  echo "STATE: +media-empty" >&2
  echo "ERROR: out of paper" >&2
  exit 4
fi
echo "STATE: -media-empty" >&2
if [ ! -d "$dir" ]; then
  echo "ERROR: no folder $dir" >&2
  exit 1
fi
if [ $# -ge 6 ]; then
  cp "$6" "$dir/job-$1.pdf"
else
  cat >"$dir/job-$1.pdf"
fi
