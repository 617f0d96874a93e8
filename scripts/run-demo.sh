#!/usr/bin/env bash
# Builds Quillon, starts a private MariaDB with demo data, writes both programs'
# settings and launches them (under Xvfb when there is no display).
# Run it again to reuse what it made.  Stop:  scripts/run-demo.sh stop
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${QUILLON_BUILD_DIR:-$root/build}
data=${QUILLON_DEMO_DIR:-${XDG_DATA_HOME:-$HOME/.local/share}/quillon-demo}

if [ "${1:-}" = stop ]; then
    for f in client console xvfb; do
        [ -f "$data/$f.pid" ] && kill "$(cat "$data/$f.pid")" 2>/dev/null || true
        rm -f "$data/$f.pid"
    done
    bash "$root/scripts/db.sh" stop "$data"
    exit 0
fi

bash "$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -G Ninja >/dev/null
# Only what running needs; the test command builds the rest.
cmake --build "$build" -j"$(nproc)" --target quillon_client quillon_manager quillon_admin

tool="$build/tools/quillon_admin"
client="$build/client/quillon_client"
console="$build/console/quillon_manager"

bash "$root/scripts/db.sh" start "$data"
bash "$root/scripts/db.sh" demo "$data" "$tool"
bash "$root/scripts/db.sh" settings "$data" "$tool" "$(dirname "$client")/setting" "$(dirname "$console")/setting"

if [ -z "${DISPLAY:-}" ]; then
    display=:77
    if ! [ -f "$data/xvfb.pid" ] || ! kill -0 "$(cat "$data/xvfb.pid")" 2>/dev/null; then
        Xvfb "$display" -screen 0 1600x1000x24 -nolisten tcp >"$data/xvfb.log" 2>&1 &
        echo $! >"$data/xvfb.pid"
        sleep 1
    fi
    export DISPLAY=$display
    echo "No display was set: the programs run under Xvfb on $DISPLAY"
    echo "  (take a look, with ImageMagick installed: DISPLAY=$DISPLAY import -window root /tmp/quillon.png)"
fi

"$client" >"$data/client.log" 2>&1 &
echo $! >"$data/client.pid"
"$console" >"$data/console.log" 2>&1 &
echo $! >"$data/console.pid"

. "$data/credentials.env"
cat <<TXT

Quillon is running.
  Database:  MariaDB on 127.0.0.1:$QUILLON_DB_PORT, data in $data/data
  Settings:  $(dirname "$client")/setting/setting.json and $(dirname "$console")/setting/setting.json
  Logs:      $data/client.log, $data/console.log
  Staff accounts for the console (user, role, password):
$(sed 's/^/    /' "$data/demo-accounts.txt")
  Stop everything:  bash scripts/run-demo.sh stop
TXT
