#!/usr/bin/env bash
# CTest fixture: a fresh private MariaDB in a temporary folder for one test run.
#   test-db.sh start ENV_FILE [cluster]   writes the credentials (and the folder) to ENV_FILE
#   test-db.sh stop ENV_FILE [cluster]
# With "cluster": three Galera nodes behind HAProxy (scripts/cluster.sh) instead of one server.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
db="$here/../../scripts/db.sh"
[ "${3:-}" = cluster ] && db="$here/../../scripts/cluster.sh"
env_file=$2
case "$1" in
start)
    if [ -f "$env_file" ]; then
        old=$(sed -n 's/^QUILLON_DB_DIR=//p' "$env_file")
        [ -n "$old" ] && { bash "$db" stop "$old" >/dev/null 2>&1 || true; rm -rf "$old"; }
    fi
    dir=$(mktemp -d "${TMPDIR:-/tmp}/quillon-testdb.XXXXXX")
    # A busy machine has made the first initialisation fail once; a clean second try is cheap.
    if ! bash "$db" start "$dir"; then
        bash "$db" stop "$dir" >/dev/null 2>&1 || true
        rm -rf "$dir"
        dir=$(mktemp -d "${TMPDIR:-/tmp}/quillon-testdb.XXXXXX")
        bash "$db" start "$dir"
    fi
    umask 077
    { cat "$dir/credentials.env"; echo "QUILLON_DB_DIR=$dir"; } >"$env_file"
    ;;
stop)
    [ -f "$env_file" ] || exit 0
    dir=$(sed -n 's/^QUILLON_DB_DIR=//p' "$env_file")
    [ -n "$dir" ] && bash "$db" stop "$dir" && rm -rf "$dir"
    rm -f "$env_file"
    ;;
*) echo "usage: test-db.sh start|stop ENV_FILE" >&2; exit 2 ;;
esac
