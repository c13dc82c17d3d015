#!/usr/bin/env bash
# Runs a command against a print server of the tests' own: a private cupsd on a unix socket in a
# temporary folder, with one queue "ticket" as the default destination that writes every job into
# $CUPS_TEST_OUT/job-<id>.pdf. The server is stopped by its own id when the command ends, also on
# failure.
#   cups_server.sh COMMAND [ARG...]
# The command sees CUPS_SERVER (the socket), CUPS_SERVERROOT (the server's configuration, so no
# lpoptions of this machine count), HOME (empty, for the same reason), CUPS_TEST_OUT and
# CUPS_TEST_QUEUE.
set -euo pipefail

tmp=$(mktemp -d)
cupsd_pid=
cleanup() {
  if [ -n "$cupsd_pid" ]; then
    kill "$cupsd_pid" 2>/dev/null || true
    wait "$cupsd_pid" 2>/dev/null || true
  fi
  rm -rf "$tmp"
}
trap cleanup EXIT

here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$tmp/etc/ppd" "$tmp/etc/ssl" "$tmp/spool/tmp" "$tmp/cache" "$tmp/state" "$tmp/log" "$tmp/out" "$tmp/home"
# cupsd runs its jobs as an unprivileged user: the output folder takes anybody's file.
chmod 0755 "$tmp"
chmod 0777 "$tmp/out"
chmod 0710 "$tmp/spool"
socket="$tmp/cups.sock"

# The server's programs are the system's, apart from the one backend of the tests. cupsd runs only
# programs that belong to root and that nobody else may change.
mkdir -p "$tmp/lib/backend"
for d in daemon filter notifier cgi-bin monitor; do
  [ -e "/usr/lib/cups/$d" ] && ln -s "/usr/lib/cups/$d" "$tmp/lib/$d"
done
install -m 0755 "$here/ticketfile-backend.sh" "$tmp/lib/backend/ticketfile"

cat >"$tmp/etc/cupsd.conf" <<CONF
Listen $socket
LogLevel warn
MaxLogSize 0
Browsing No
DefaultAuthType None
WebInterface No
JobRetryLimit 0
PreserveJobHistory Yes
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  JobPrivateAccess all
  JobPrivateValues none
  SubscriptionPrivateAccess all
  SubscriptionPrivateValues none
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
CONF
cat >"$tmp/etc/cups-files.conf" <<CONF
ServerRoot $tmp/etc
RequestRoot $tmp/spool
TempDir $tmp/spool/tmp
CacheDir $tmp/cache
StateDir $tmp/state
ErrorLog $tmp/log/error_log
AccessLog $tmp/log/access_log
PageLog $tmp/log/page_log
ServerBin $tmp/lib
CONF

cupsd -f -c "$tmp/etc/cupsd.conf" -s "$tmp/etc/cups-files.conf" &
cupsd_pid=$!

export CUPS_SERVER="$socket" CUPS_SERVERROOT="$tmp/etc" HOME="$tmp/home"
unset LPDEST PRINTER
for _ in $(seq 100); do
  lpstat -r 2>/dev/null | grep -q "is running" && break
  kill -0 "$cupsd_pid" 2>/dev/null || { cat "$tmp/log/error_log" >&2 2>/dev/null; echo "cupsd did not start" >&2; exit 1; }
  sleep 0.05
done
lpstat -r 2>/dev/null | grep -q "is running" || { echo "cupsd does not answer" >&2; exit 1; }

# A queue without a driver passes the PDF as it is to the backend, which keeps it where the test reads it.
lpadmin -p ticket -E -v "ticketfile:$tmp/out"
lpadmin -d ticket
export CUPS_TEST_OUT="$tmp/out" CUPS_TEST_QUEUE=ticket

status=0
"$@" || status=$?
if [ $status -ne 0 ] && [ -s "$tmp/log/error_log" ]; then
  echo "--- cupsd error_log" >&2
  cat "$tmp/log/error_log" >&2
fi
exit $status
