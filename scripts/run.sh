#!/usr/bin/env bash
# Installs what is missing, builds, prepares a working installation on first use and starts the
# operator console. A parameter `in` or `out` is passed through to the program.
# The installation (database, background pictures, report files) lives in $LAVENA_HOME, by default
# ~/.local/share/lavena; the settings file lavena.ini lives beside the executable, in build/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

bash "$root/scripts/build.sh" >/dev/null
home=${LAVENA_HOME:-${XDG_DATA_HOME:-$HOME/.local/share}/lavena}
if [ ! -f "$root/build/lavena.ini" ] || [ ! -f "$home/lavena.db" ]; then
  "$root/build/lavena" --init "$home"
fi
# Report files are written to the current directory: keep them with the installation.
cd "$home"
exec "$root/build/lavena" "$@"
