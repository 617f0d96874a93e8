#!/usr/bin/env bash
# The end-to-end tests' own server, made as the demo makes it (scripts/db.sh with the
# demo content and staff accounts), afresh for every run.
#   e2e-db.sh start DIR ADMIN_TOOL | stop DIR
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
db="$here/../../scripts/db.sh"
case ${1:?start or stop} in
    start)
        dir=${2:?folder}
        [ -d "$dir" ] && bash "$db" stop "$dir" >/dev/null 2>&1 || true
        rm -rf "$dir"
        bash "$db" start "$dir"
        bash "$db" demo "$dir" "${3:?admin tool}"
        ;;
    stop)
        bash "$db" stop "${2:?folder}"
        ;;
    *) echo "e2e-db.sh: start or stop" >&2; exit 2 ;;
esac
