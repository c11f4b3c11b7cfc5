#!/bin/sh
# Runs a test program against a real Secret Service: a private session bus with gnome-keyring's
# daemon, its login keyring unlocked with a throw-away password, in a home of its own so that
# neither the machine's keyring nor its files are touched. Exits 77 (skipped) only when the
# daemon cannot be started at all. With --silent, SERVICE (silent_secret_service) owns the
# Secret Service's name in the daemon's place and answers nothing. With --no-collection, the
# daemon starts without a login keyring: it answers, but has no collection to keep secrets in.
#
#   with_secret_service.sh [--silent SERVICE | --no-collection] PROGRAM [ARGS...]
set -eu
silent=
empty=
if [ "${1:-}" = --silent ]; then
  silent=$2
  shift 2
elif [ "${1:-}" = --no-collection ]; then
  empty=yes
  shift
fi

if [ "${CORVANE_PRIVATE_KEYRING:-}" != inside ]; then
  for tool in dbus-run-session dbus-send gnome-keyring-daemon; do
    if ! command -v "$tool" >/dev/null 2>&1; then
      echo "SKIPPED: $tool is not installed (tools/setup.sh installs it)" >&2
      exit 77
    fi
  done
  home=$(mktemp -d)
  trap 'rm -rf "$home"' EXIT
  mkdir -p "$home/runtime"
  chmod 700 "$home/runtime"
  status=0
  HOME="$home" XDG_RUNTIME_DIR="$home/runtime" XDG_DATA_HOME="$home/.local/share" \
    XDG_CONFIG_HOME="$home/.config" XDG_CURRENT_DESKTOP=GNOME CORVANE_PRIVATE_KEYRING=inside \
    CORVANE_SILENT_KEYRING="$silent" CORVANE_EMPTY_KEYRING="$empty" \
    dbus-run-session -- "$0" "$@" || status=$?
  exit "$status"
fi

# Inside the private bus.
if [ -n "${CORVANE_SILENT_KEYRING:-}" ]; then
  "$CORVANE_SILENT_KEYRING" >/dev/null 2>"$HOME/keyring.log" &
elif [ -n "${CORVANE_EMPTY_KEYRING:-}" ]; then
  gnome-keyring-daemon --foreground --components=secrets </dev/null \
    >/dev/null 2>"$HOME/keyring.log" &
else
  printf '%s' "corvane-test" | gnome-keyring-daemon --foreground --unlock --components=secrets \
    >/dev/null 2>"$HOME/keyring.log" &
fi
daemon=$!
trap 'kill "$daemon" 2>/dev/null || true; wait "$daemon" 2>/dev/null || true' EXIT
# The daemon owns the Secret Service's name once it is ready; give it up to ten seconds.
owned=no
for _ in $(seq 100); do
  if dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null |
      grep -q 'boolean true'; then
    owned=yes
    break
  fi
  kill -0 "$daemon" 2>/dev/null || break
  sleep 0.1
done
if [ "$owned" != yes ]; then
  echo "SKIPPED: the keyring daemon did not start:" >&2
  cat "$HOME/keyring.log" >&2
  exit 77
fi
# Not exec: the daemon is ended when the program is done.
status=0
"$@" || status=$?
exit "$status"
