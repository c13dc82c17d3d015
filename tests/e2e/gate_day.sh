#!/usr/bin/env bash
# A car from entry to exit with the real program: one instance started with `in` and one with `out`,
# each on its own virtual display, both on one database. A person's touches are simulated at the
# places the terminal's layout gives on a 1024x768 screen. Keeps screenshots and tickets as artefacts.
#   gate_day.sh EXECUTABLE ARTEFACT_DIR
source "$(dirname "$0")/xsession.sh"
exe=$1
artefacts=$2
mkdir -p "$artefacts"

dir=$(e2e_install "$exe" gates)
db="$dir/data/lavena.db"
sed -i 's/^time2=.*/time2=1/; s/^time1=.*/time1=2/; s/^onoff=.*/onoff=1/' "$dir/lavena.ini"

# Centres of the controls on a 1024-pixel-wide screen (request button at 232, keypad at 245).
request=(512 244)
print=(512 368)
digit_xy() {  # digit -> "x y"
  local keys=1234567890 i
  i=$(expr index "$keys" "$1")
  i=$((i - 1))
  echo $((245 + 8 + 104 * (i % 5) + 50)) $((400 + (i < 5 ? 16 : 120) + 50))
}
touch_at() { xdotool mousemove "$1" "$2" click 1; sleep 0.3; }
type_phone() {
  local n=$1 k
  for k in $(echo "${n:1}" | grep -o .); do touch_at $(digit_xy "$k"); done
}
wait_for() {  # command... ; retries for 15 s
  local i
  for i in $(seq 150); do "$@" && return 0; sleep 0.1; done
  return 1
}
pdf_has() { ls "$dir/data/print/"$1-*.pdf >/dev/null 2>&1; }

phone=89161234567
start_gate() {  # mode -> starts the gate on a display of its own
  e2e_start_x 1024x768
  (cd "$dir/data" && exec "$dir/lavena" "$1") &
  e2e_pids+=($!)
  e2e_wait_window lavena >/dev/null
  sleep 0.5
}

# Entry gate.
start_gate in
entry_display=$DISPLAY
touch_at "${request[@]}"
type_phone $phone
import -window root "$artefacts/entry-number.png"
touch_at "${print[@]}"
wait_for pdf_has entry-ticket || { echo "no entry ticket was printed" >&2; exit 1; }
import -window root "$artefacts/entry-ticket-issued.png"
[ "$(sqlite3 "$db" "select count(*) from tqueue where fphonenumber='$phone' and ftime_out is null")" = 1 ] \
  || { echo "the entry row is missing" >&2; exit 1; }

# Exit gate, while the entry gate keeps running.
start_gate out
touch_at "${request[@]}"
type_phone $phone
touch_at "${print[@]}"
wait_for pdf_has exit-ticket || { echo "no exit ticket was printed" >&2; exit 1; }
import -window root "$artefacts/exit-ticket-issued.png"
[ "$(sqlite3 "$db" "select count(*) from tqueue where fphonenumber='$phone' and ftime_out is not null and fcena is not null")" = 1 ] \
  || { echo "the visit was not settled" >&2; exit 1; }

entry_pdf=$(ls "$dir/data/print/"entry-ticket-*.pdf | head -n1)
exit_pdf=$(ls "$dir/data/print/"exit-ticket-*.pdf | head -n1)
cp "$entry_pdf" "$artefacts/entry-ticket.pdf"
cp "$exit_pdf" "$artefacts/exit-ticket.pdf"
pdftotext "$entry_pdf" - | grep -q "$phone" || { echo "the entry ticket lacks the phone" >&2; exit 1; }
pdftotext "$exit_pdf" - | grep -q "Итого: 0" || { echo "the exit ticket lacks its total" >&2; exit 1; }
echo "entry and exit tickets written; visit settled"
: "$entry_display"
