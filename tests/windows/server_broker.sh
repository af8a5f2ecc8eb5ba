#!/usr/bin/env bash
# Starts (start) or stops (stop) the Linux-side server broker of the Windows tests; CTest runs it
# as the setup and cleanup of the tests that need servers.
#   server_broker.sh start|stop STATE_DIR
set -euo pipefail
state="${2:?state folder}"
here="$(cd "$(dirname "$0")" && pwd)"
export WINEPREFIX="${ULVEK_WINEPREFIX:-${XDG_CACHE_HOME:-$HOME/.cache}/ulvek/wine-prefix}"
case "${1:-}" in
  start)
    mkdir -p "$state"
    rm -f "$state/server-broker.port"
    setsid /usr/bin/python3 "$here/../support/server_broker.py" "$state/server-broker.port" \
      >"$state/server-broker.log" 2>&1 </dev/null &
    echo $! >"$state/server-broker.pid"
    for _ in $(seq 100); do
      [ -s "$state/server-broker.port" ] && exit 0
      sleep 0.1
    done
    echo "server broker did not start:" >&2
    cat "$state/server-broker.log" >&2
    exit 1
    ;;
  stop)
    if [ -f "$state/server-broker.pid" ]; then
      kill "$(cat "$state/server-broker.pid")" 2>/dev/null || true
      rm -f "$state/server-broker.pid" "$state/server-broker.port"
    fi
    ;;
  *) echo "usage: $0 start|stop STATE_DIR" >&2; exit 2 ;;
esac
