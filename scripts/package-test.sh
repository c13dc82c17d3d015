#!/usr/bin/env bash
# Builds the Debian package, checks it with lintian, installs it on this machine, checks what the
# installation made, starts the console offscreen for a few seconds, then purges the package and
# checks that only what the purge keeps is left. Runs as root (CI); cleans up also when it fails.
# Refuses to run where lavena is installed already: a real gate's installation is never touched.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

[ "$(id -u)" -eq 0 ] || { echo "package-test.sh must run as root" >&2; exit 1; }
if dpkg-query -W -f='${Status}' lavena 2>/dev/null | grep -q 'installed\|config-files'; then
  echo "lavena is installed on this machine; package-test.sh leaves it alone" >&2
  exit 1
fi
if [ -e /var/lib/lavena ] || [ -e /opt/lavena ] || [ -e /etc/lavena ]; then
  echo "/var/lib/lavena, /opt/lavena or /etc/lavena exists; package-test.sh leaves it alone" >&2
  exit 1
fi

# What the tests use (a display, the servers) and what building and checking the package needs.
bash "$root/scripts/install-deps.sh"
bash "$root/scripts/install-deps.sh" --package
# The package is made from the tests' build when scripts/test.sh left one (CI: the program is not
# compiled a second time; its install rules are the same either way), else from a build of its own.
if [ -f "$root/build/CMakeCache.txt" ] && grep -q '^CMAKE_BUILD_TYPE:STRING=RelWithDebInfo$' "$root/build/CMakeCache.txt"; then
  dir="$root/build"
else
  dir="$root/build-package"
  cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLAVENA_BUILD_TESTS=OFF >/dev/null
fi
cmake --build "$dir" -j "$(nproc)"
(cd "$dir" && rm -f lavena_*.deb && cpack -G DEB >/dev/null)
deb=$(ls "$dir"/lavena_*_amd64.deb)
echo "package: $deb"

# Lintian: warnings are shown, errors fail.
lintian --allow-root --fail-on error "$deb"

fail() { echo "package test: $*" >&2; exit 1; }
installed=0
cleanup() {
  if [ $installed -eq 1 ]; then
    dpkg --purge lavena >/dev/null 2>&1 || true
  fi
}
trap cleanup EXIT

installed=1
if ! dpkg -i "$deb"; then
  DEBIAN_FRONTEND=noninteractive apt-get install -f -y -q --no-install-recommends
fi
dpkg-query -W -f='${Status}\n' lavena | grep -q 'install ok installed' || fail "not installed"

# The program answers without a display.
version=$(env -u DISPLAY lavena --version)
[ "$version" = "lavena $(dpkg-query -W -f='${Version}' lavena)" ] || fail "--version says '$version'"

mode() { stat -c '%a %U:%G' "$1"; }
expect_mode() {  # path "mode owner:group"
  [ -e "$1" ] || fail "$1 is missing"
  [ "$(mode "$1")" = "$2" ] || fail "$1 is $(mode "$1"), expected $2"
}
# The program's folder is root's alone; the settings, the certificate and the key are in a folder of
# the gate's user, linked from the program's.
expect_mode /opt/lavena "755 root:root"
expect_mode /opt/lavena/lavena "755 root:root"
[ "$(readlink /opt/lavena/lavena.ini)" = /etc/lavena/lavena.ini ] || fail "/opt/lavena/lavena.ini is no link to /etc/lavena"
expect_mode /etc/lavena "750 lavena:lavena"
expect_mode /etc/lavena/lavena.ini "600 lavena:lavena"
expect_mode /opt/lavena/lavena-settime "750 root:lavena"
expect_mode /etc/lavena/lavena-web.crt "640 lavena:lavena"
expect_mode /etc/lavena/lavena-web.key "600 lavena:lavena"
# Neither the gate's user nor staff can put a file (a qt.conf naming plugins of theirs) beside the program.
staff=lavena-test-staff
useradd -M -s /usr/sbin/nologin -G lavena "$staff"
for who in lavena "$staff"; do
  runuser -u "$who" -- sh -c 'printf "[Paths]\nPlugins=/tmp\n" >/opt/lavena/qt.conf' 2>/dev/null \
    && fail "$who could write /opt/lavena/qt.conf"
done
userdel "$staff"
[ -e /opt/lavena/qt.conf ] && fail "a qt.conf stands in /opt/lavena"
# The page's service, enabled for the next boot.
[ -f /usr/lib/systemd/system/lavena-web.service ] || fail "the page's unit is missing"
grep -q '^MemoryMax=' /usr/lib/systemd/system/lavena-web.service || fail "the page's unit sets no MemoryMax"
[ -L /etc/systemd/system/multi-user.target.wants/lavena-web.service ] || fail "the page's unit is not enabled"
# A barrier's board on a serial port: the gate's user may open it.
id -nG lavena | tr ' ' '\n' | grep -qx dialout || fail "the user lavena is not in the group dialout"
dpkg-query -W -f='${Depends}' lavena | grep -q 'libqt6serialbus6' || fail "the package does not depend on Qt SerialBus"
getcap /opt/lavena/lavena-settime | grep -q 'cap_sys_time[=+]ep' || fail "the clock helper cannot set the clock"
expect_mode /var/lib/lavena "750 lavena:lavena"
expect_mode /var/lib/lavena/lavena.db "640 lavena:lavena"
for f in entry.bmp exit.bmp; do
  expect_mode "/var/lib/lavena/$f" "644 lavena:lavena"
  file "/var/lib/lavena/$f" | grep -q '1920 x 1080' || fail "$f is not 1920x1080"
done
for size in 1024x768 1280x1024 1920x1080; do
  [ -f "/opt/lavena/share/entry-$size.bmp" ] && [ -f "/opt/lavena/share/exit-$size.bmp" ] \
    || fail "pictures of $size missing in /opt/lavena/share"
done
[ -f /usr/lib/systemd/user/lavena-gate@.service ] || fail "the systemd unit is missing"
[ -f /etc/xdg/autostart/lavena-gate.desktop ] || fail "the autostart entry is missing"
locale -a | grep -qix 'ru_RU.utf-\?8' || fail "the locale ru_RU.UTF-8 is missing"

# Three codes of nine digits, all different.
code() { sed -n "/^\[$1\]/,/^\[/s/^$2=//p" /opt/lavena/lavena.ini; }
codes=("$(code login password)" "$(code spravka password2)" "$(code otchet password3)")
for c in "${codes[@]}"; do
  [[ $c =~ ^8[0-9]{8}$ ]] || fail "code '$c' is not nine digits beginning with 8"
done
[ "$(printf '%s\n' "${codes[@]}" | sort -u | wc -l)" = 3 ] || fail "the codes are not all different"

# The console as the gate's user, typed in a shell elsewhere: `lavena` works in the data folder. Its
# clock request goes to a closed local port instead of a time server outside.
printf '\n[time]\nserver=127.0.0.1:1\n' >>/opt/lavena/lavena.ini
[ "$(readlink /usr/bin/lavena)" = /opt/lavena/lavena-run ] || fail "/usr/bin/lavena does not start through lavena-run"
scratch=$(mktemp -d)
chown lavena:lavena "$scratch"
set +e
(cd / && runuser -u lavena -- env -u DISPLAY HOME=/var/lib/lavena XDG_RUNTIME_DIR="$scratch" \
  XDG_CACHE_HOME="$scratch" QT_QPA_PLATFORM=offscreen timeout 5 lavena)
status=$?
set -e
rm -rf "$scratch"
[ $status -eq 124 ] || fail "the console ended by itself with $status"
expect_mode /var/lib/lavena/lavena.log "640 lavena:lavena"
grep -q 'start lavena' /var/lib/lavena/lavena.log || fail "no start line in the log"
grep -q 'clock not set' /var/lib/lavena/lavena.log || fail "no clock line in the log"
grep -q 'translations not found' /var/lib/lavena/lavena.log && fail "Qt's Russian translations were not loaded"
expect_mode /etc/lavena/lavena.ini "600 lavena:lavena"
# Root starting a gate would leave files in the data folder that the gate cannot write.
set +e
(cd / && env -u DISPLAY QT_QPA_PLATFORM=offscreen timeout 5 lavena in >/dev/null 2>&1)
status=$?
set -e
[ $status -eq 1 ] || fail "a gate started as root ended with $status instead of being refused"

# The installation's default pictures fit the screen the gate opens on: the terminal's picture
# above and below its controls is the shipped picture of that size, pixel for pixel.
source "$root/tests/e2e/xsession.sh"
trap 'e2e_cleanup; cleanup' EXIT
gate_on_screen() {  # size gate picture
  local size=$1 gate=$2 picture=$3 width height pid i geometry band scratch
  width=${size%x*}
  height=${size#*x}
  e2e_start_x "$size"
  scratch=$(mktemp -d "$e2e_tmp/home.XXXXXX")
  chmod 755 "$e2e_tmp"
  chown lavena:lavena "$scratch"
  runuser -u lavena -- env HOME=/var/lib/lavena XDG_RUNTIME_DIR="$scratch" XDG_CACHE_HOME="$scratch" \
    DISPLAY="$DISPLAY" CUPS_SERVER="$CUPS_SERVER" /opt/lavena/lavena-run "$gate" >/dev/null 2>&1 &
  pid=$!
  e2e_pids+=($pid)
  for i in $(seq 200); do
    geometry=$(xdotool search --onlyvisible --name '^lavena$' getwindowgeometry --shell %@ 2>/dev/null \
      | grep -c "^WIDTH=$width\$" || true)
    [ "$geometry" -ge 1 ] && break
    sleep 0.1
  done
  sleep 1
  import -window root "$e2e_tmp/$gate-$size.png"
  local clean_before
  clean_before=$(grep -c 'stop, exit code 0' /var/lib/lavena/lavena.log || true)
  kill "$pid"
  wait "$pid" 2>/dev/null || true  # runuser's own code says nothing of the gate's end
  [ "$geometry" -ge 1 ] || fail "no terminal window covers the $size screen"
  # Stopped as the system stops it (SIGTERM, passed on by runuser): a clean end, not a crash.
  for i in $(seq 50); do
    [ "$(grep -c 'stop, exit code 0' /var/lib/lavena/lavena.log || true)" -gt "$clean_before" ] && break
    sleep 0.1
  done
  [ "$(grep -c 'stop, exit code 0' /var/lib/lavena/lavena.log || true)" -gt "$clean_before" ] \
    || fail "the $gate gate did not end cleanly after SIGTERM"
  for band in "${width}x$((height * 12 / 100))+0+0" "${width}x$((height - height * 85 / 100))+0+$((height * 85 / 100))"; do
    [ "$(compare -metric AE "$e2e_tmp/$gate-$size.png[$band]" "/opt/lavena/share/$picture-$size.bmp[$band]" \
      null: 2>&1)" = 0 ] || fail "the $gate terminal on a $size screen does not show $picture-$size.bmp ($band)"
  done
}
gate_on_screen 1280x1024 in entry
gate_on_screen 1024x768 out exit
cmp -s /var/lib/lavena/entry.bmp /opt/lavena/share/entry-1920x1080.bmp || fail "the installation's entry.bmp was changed"

# The owner's page: its password set by the gate's user (root is sent to that user instead, as its
# new lavena.ini would belong to root), then served by its own process over HTTPS with the
# installation's own certificate.
set +e
printf 'page-password\npage-password\n' | lavena --web-password >/dev/null 2>&1
status=$?
set -e
[ $status -eq 1 ] || fail "lavena --web-password as root ended with $status instead of refusing"
printf 'page-password\npage-password\n' | runuser -u lavena -- lavena --web-password >/dev/null \
  || fail "lavena --web-password as lavena failed"
grep -q '^password=pbkdf2-sha256\$' /etc/lavena/lavena.ini || fail "no password hash in lavena.ini"
grep -q 'page-password' /opt/lavena/lavena.ini && fail "the page's password stands in lavena.ini"
expect_mode /etc/lavena/lavena.ini "600 lavena:lavena"
web=$(mktemp)
sed '/^\[web\]/a port=18443\nlisten=127.0.0.1' /opt/lavena/lavena.ini >"$web"
cat "$web" >/opt/lavena/lavena.ini  # in place: the file keeps its owner and mode
rm -f "$web"
# The page's own process, as its unit starts it (no systemd runs here).
(cd /var/lib/lavena && runuser -u lavena -- env -u DISPLAY LANG=C.UTF-8 timeout 15 /opt/lavena/lavena --serve \
  >/dev/null 2>&1) &
served=$!
page=000
for i in $(seq 100); do
  page=$(curl -s -o /dev/null -w '%{http_code}' --cacert /etc/lavena/lavena-web.crt https://127.0.0.1:18443/ || true)
  [ "$page" = 200 ] && break
  sleep 0.1
done
grep -q '^port=18443$' /var/lib/lavena/lavena-web.state || fail "the page's process did not say its port"
served_code=0
wait $served || served_code=$?
# Still serving when the time was up: timeout's own code.
[ $served_code -eq 124 ] || fail "the page's process ended with $served_code before its time"
[ "$page" = 200 ] || fail "the owner's page did not answer over HTTPS with the installation's certificate ($page)"

# The clock helper, as the gate's user, refuses what is not a time and a time two days off (no test
# here sets the clock); another account may not run it at all.
settime() {  # user argument; prints the helper's exit code
  local code
  set +e
  runuser -u "$1" -- /opt/lavena/lavena-settime "$2" >/dev/null 2>&1
  code=$?
  set -e
  echo $code
}
[ "$(settime lavena soon)" = 2 ] || fail "the clock helper took 'soon' for a time"
[ "$(settime lavena $(($(date +%s) + 2 * 86400)))" = 3 ] || fail "the clock helper took a time two days ahead"
refused=$(runuser -u nobody -- /opt/lavena/lavena-settime soon 2>&1 || true)
grep -q 'Permission denied' <<<"$refused" || fail "an account outside the group lavena ran the clock helper: $refused"
# Staff in the group lavena may run it, but only the gate's own account may use it.
staff=lavena-test-staff
useradd -M -s /usr/sbin/nologin -G lavena "$staff"
staff_code=$(settime "$staff" "$(date +%s)")
userdel "$staff"
[ "$staff_code" = 5 ] || fail "a member of the group lavena could use the clock helper ($staff_code)"

# The console's menu command from another account: a box in Russian names the settings file it cannot
# read (and no console with the built-in codes). The box waits for a click: the run is timed out.
other=lavena-test-other
other_home=$(mktemp -d)
useradd -M -d "$other_home" -s /usr/sbin/nologin "$other"
chown "$other" "$other_home"
set +e
runuser -u "$other" -- env -u DISPLAY HOME="$other_home" XDG_RUNTIME_DIR="$other_home" \
  QT_QPA_PLATFORM=offscreen timeout 10 /opt/lavena/lavena-run >/dev/null 2>&1
status=$?
set -e
box=$(grep -c 'error box: Файл настроек /opt/lavena/lavena.ini не читается' "$other_home/lavena.log" 2>/dev/null || true)
userdel "$other"
rm -rf "$other_home"
[ $status -eq 124 ] || fail "the console from another account ended with $status instead of showing its box"
[ "${box:-0}" -ge 1 ] || fail "the console from another account showed no box naming the settings file"

# Both desktop entries are ignored once the program is removed (their conffiles stay until purge).
for entry in /etc/xdg/autostart/lavena-gate.desktop /usr/share/applications/lavena-console.desktop; do
  grep -qx 'TryExec=/opt/lavena/lavena-run' "$entry" || fail "$entry has no TryExec"
done

# The autostart entry starts the gate unless the gate's user unit runs in this session; a unit that
# is enabled but does not run (a desktop that never starts user units) does not stop it. A
# systemctl of the test's own answers for the user manager that this machine does not run.
fake=$(mktemp -d)
chmod 755 "$fake"
cat >"$fake/systemctl" <<'FAKE'
#!/bin/sh
case "$*" in
  *is-enabled*) exit 0 ;;
  *is-active*) echo "$LAVENA_FAKE_UNIT_STATE"; [ "$LAVENA_FAKE_UNIT_STATE" = active ] ;;
  *) exit 1 ;;
esac
FAKE
chmod 755 "$fake/systemctl"
cp /etc/default/lavena "$fake/default"
printf 'LAVENA_GATE=in\n' >>/etc/default/lavena
autostart() {  # unit state; prints the exit code of lavena-run --autostart within 8 seconds
  local scratch code
  scratch=$(mktemp -d)
  chown lavena:lavena "$scratch"
  set +e
  runuser -u lavena -- env -u DISPLAY PATH="$fake:$PATH" LAVENA_FAKE_UNIT_STATE="$1" LAVENA_UNIT_WAIT=2 \
    HOME=/var/lib/lavena XDG_RUNTIME_DIR="$scratch" XDG_CACHE_HOME="$scratch" QT_QPA_PLATFORM=offscreen \
    timeout 8 /opt/lavena/lavena-run --autostart >"$scratch/out" 2>&1
  code=$?
  set -e
  cat "$scratch/out" >&2
  rm -rf "$scratch"
  echo $code
}
[ "$(autostart inactive)" = 124 ] || fail "autostart did not start the gate beside an enabled unit that does not run"
[ "$(autostart active)" = 0 ] || fail "autostart started the gate beside a unit that runs it"
cp "$fake/default" /etc/default/lavena
rm -rf "$fake"

# An installation of the earlier layout (settings, certificate and key in the program's folder, which
# lavena could write, and a qt.conf planted there) upgraded: the files move to /etc/lavena with their
# owner and mode, the planted file is taken out of the program's way, the codes stay.
before=$(sha256sum </etc/lavena/lavena.ini)
rm /opt/lavena/lavena.ini
for f in lavena.ini lavena-web.crt lavena-web.key; do mv "/etc/lavena/$f" /opt/lavena/; done
chgrp lavena /opt/lavena && chmod 1775 /opt/lavena
runuser -u lavena -- sh -c 'printf "[Paths]\nPlugins=/tmp\n" >/opt/lavena/qt.conf'
dpkg -i "$deb" >/dev/null
expect_mode /opt/lavena "755 root:root"
[ "$(readlink /opt/lavena/lavena.ini)" = /etc/lavena/lavena.ini ] || fail "the upgrade made no link to /etc/lavena"
expect_mode /etc/lavena/lavena.ini "600 lavena:lavena"
expect_mode /etc/lavena/lavena-web.key "600 lavena:lavena"
[ "$(sha256sum </etc/lavena/lavena.ini)" = "$before" ] || fail "the upgrade changed lavena.ini"
[ -e /opt/lavena/qt.conf ] && fail "the upgrade left the planted qt.conf in /opt/lavena"
ls /root/lavena-found-in-opt-*/qt.conf >/dev/null 2>&1 || fail "the planted qt.conf was not put aside"
rm -rf /root/lavena-found-in-opt-*

# What the program makes while it runs and the purge must take along: daily copies of the database
# (every customer's phone number), the outbox, the file dialogs' settings, the unit's enable link.
install -d -o lavena -g lavena /var/lib/lavena/backup /var/lib/lavena/.config
for f in backup/lavena-20261212-000000.db backup/.lavena-20261213-000000.db.unfinished outbox.json \
  outbox.json.bad-20261212 .config/QtProject.conf alert-20261212-101500-printer.txt; do
  runuser -u lavena -- touch "/var/lib/lavena/$f"
done
mkdir -p /etc/systemd/user/graphical-session.target.wants
ln -sf /usr/lib/systemd/user/lavena-gate@.service \
  /etc/systemd/user/graphical-session.target.wants/lavena-gate@in.service

# Purge: the package's files, its installation and the directory override go; the system user stays.
dpkg --purge lavena
installed=0
for p in /opt/lavena /etc/lavena /var/lib/lavena /etc/default/lavena /etc/xdg/autostart/lavena-gate.desktop \
  /usr/lib/systemd/system/lavena-web.service /etc/systemd/system/multi-user.target.wants/lavena-web.service \
  /etc/systemd/system/lavena-web.service \
  /usr/lib/systemd/user/lavena-gate@.service /usr/share/applications/lavena-console.desktop \
  /usr/bin/lavena /usr/share/doc/lavena /etc/systemd/user/graphical-session.target.wants/lavena-gate@in.service; do
  [ ! -e "$p" ] && [ ! -L "$p" ] || fail "$p is left after the purge"
done
dpkg-statoverride --list '/opt/lavena*' >/dev/null && fail "an override under /opt/lavena is left"
dpkg-query -W lavena >/dev/null 2>&1 && fail "dpkg still knows the package"
getent passwd lavena >/dev/null || fail "the purge removed the system user, which it keeps"
echo "package test passed"
