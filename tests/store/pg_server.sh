#!/usr/bin/env bash
# Runs a command beside a database server of the tests' own: a private PostgreSQL 15 cluster in a
# temporary folder, listening on 127.0.0.1 at a free port (and a unix socket in that folder), with
# a user and a database "lavena" behind a random password. The cluster is stopped when the command
# ends, also on failure, and its folder removed.
#   pg_server.sh [--logical] [--as NAME] COMMAND [ARG...]
# The command sees LAVENA_TEST_PG (host:port), LAVENA_TEST_PG_NAME, LAVENA_TEST_PG_USER,
# LAVENA_TEST_PG_PASSWORD, and LAVENA_TEST_PG_CTL: a command line that takes "stop" (an immediate
# stop, as a crash or a pulled cable would leave it), "start" (and waits until it takes connections),
# "freeze" (every server process stopped with SIGSTOP, as a hung machine) or "thaw".
# --as NAME names the variables LAVENA_TEST_NAME, LAVENA_TEST_NAME_PASSWORD and LAVENA_TEST_NAME_CTL
# instead (the database and the user are "lavena"), so that calls nest into several servers at once.
# --logical sets the server up as a car wash of a chain sets it: wal_level=logical, and a bound on
# the journal kept for a head office that is away.
#
# The server refuses to run as root: a root caller runs it as the system user postgres, which the
# server's package brings; any other caller runs it as itself.
set -euo pipefail

bin=/usr/lib/postgresql/15/bin
here=$(cd "$(dirname "$0")" && pwd)

as_owner() {
  if [ "$(id -u)" -eq 0 ]; then
    runuser -u postgres -- "$@"
  else
    "$@"
  fi
}

if [ "${1:-}" = ctl ]; then
  # pg_server.sh ctl DIR stop|start
  dir=$2
  port=$(cat "$dir/port")
  case "$3" in
    stop) as_owner "$bin/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null ;;
    start) as_owner "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
             -o "-p $port -k $dir -c listen_addresses=127.0.0.1 -c fsync=off" start >/dev/null ;;
    freeze | thaw)
      # Every process of the server stops (or goes on) where it is, as a hung machine would: its
      # connections stay open, and nothing answers.
      signal=STOP
      [ "$3" = thaw ] && signal=CONT
      main=$(head -n 1 "$dir/data/postmaster.pid")
      kill -"$signal" "$main" $(pgrep -P "$main") ;;
    *) echo "usage: pg_server.sh ctl DIR stop|start|freeze|thaw" >&2; exit 2 ;;
  esac
  exit 0
fi

logical=
as=
while [ $# -gt 0 ]; do
  case "$1" in
    --logical) logical=1; shift ;;
    --as) as=$2; shift 2 ;;
    *) break ;;
  esac
done

[ -x "$bin/initdb" ] || { echo "PostgreSQL 15 is not installed (scripts/install-deps.sh)" >&2; exit 1; }
dir=$(mktemp -d)
started=
cleanup() {
  if [ -n "$started" ]; then
    # A test that failed while the server was frozen leaves it stopped: it goes on first, or the
    # stop would wait for it in vain.
    bash "$here/pg_server.sh" ctl "$dir" thaw >/dev/null 2>&1 || true
    as_owner "$bin/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null 2>&1 || true
  fi
  rm -rf "$dir"
}
trap cleanup EXIT
chmod 0755 "$dir"
[ "$(id -u)" -eq 0 ] && chown postgres "$dir"

password=$(head -c 18 /dev/urandom | base64 | tr -d '/+=')
printf '%s\n' "$password" >"$dir/pwfile"
[ "$(id -u)" -eq 0 ] && chown postgres "$dir/pwfile"
chmod 0600 "$dir/pwfile"
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
echo "$port" >"$dir/port"

# No fsync: the tests stop the server, never the machine, and the data survives in the page cache.
as_owner "$bin/initdb" -D "$dir/data" -U lavena --pwfile="$dir/pwfile" -A scram-sha-256 -E UTF8 \
  --no-locale --no-sync >"$dir/initdb.log" 2>&1 || { cat "$dir/initdb.log" >&2; exit 1; }
rm -f "$dir/pwfile"
# In the settings file rather than on the command line, so that a test may change them with ALTER SYSTEM.
[ -n "$logical" ] && printf 'wal_level = logical\nmax_slot_wal_keep_size = 1GB\n' >>"$dir/data/postgresql.conf"
started=1
bash "$here/pg_server.sh" ctl "$dir" start || { cat "$dir/server.log" >&2; exit 1; }
PGPASSWORD=$password "$bin/createdb" -h 127.0.0.1 -p "$port" -U lavena lavena

if [ -n "$as" ]; then
  export "LAVENA_TEST_$as=127.0.0.1:$port"
  export "LAVENA_TEST_${as}_PASSWORD=$password"
  export "LAVENA_TEST_${as}_CTL=bash $here/pg_server.sh ctl $dir"
else
  export LAVENA_TEST_PG="127.0.0.1:$port"
  export LAVENA_TEST_PG_NAME=lavena
  export LAVENA_TEST_PG_USER=lavena
  export LAVENA_TEST_PG_PASSWORD=$password
  export LAVENA_TEST_PG_CTL="bash $here/pg_server.sh ctl $dir"
fi
set +e
"$@"
status=$?
set -e
exit $status
