#!/usr/bin/env bash
# Installs what is missing, builds the program, installs it with `cmake --install` into its own
# folder, prepares a working installation there on first use and starts the operator console.
# A parameter `in` or `out` is passed through to the program.
# The folder is $LAVENA_HOME, by default ~/.local/share/lavena: the executable and its settings file
# lavena.ini, the database, the background pictures, reports, printed forms and the log. Deleting
# build/ loses nothing of it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

build=$(bash "$root/scripts/build.sh" | tail -n 1)
home=${LAVENA_HOME:-${XDG_DATA_HOME:-$HOME/.local/share}/lavena}
mkdir -p "$home"
cmake --install "$build" --prefix "$home" --component program >/dev/null
# Settings of an earlier layout, which kept lavena.ini in build/, move along once.
if [ ! -f "$home/lavena.ini" ] && [ -f "$build/lavena.ini" ]; then
  cp -p "$build/lavena.ini" "$home/lavena.ini"
fi
if [ ! -f "$home/lavena.ini" ] || [ ! -f "$home/lavena.db" ]; then
  "$home/lavena" --init "$home"
fi
if locale -a 2>/dev/null | grep -qix 'ru_RU.utf-\?8'; then
  export LANG=ru_RU.UTF-8
  unset LC_ALL
fi
# Reports, printed forms and the log are written to the current directory: keep them here.
cd "$home"
exec "$home/lavena" "$@"
