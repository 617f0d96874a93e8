#!/usr/bin/env bash
# Backup and restore of a generated database: quillon_admin beside
# `mariadb-dump --single-transaction | gzip` and `gunzip | mariadb` on the same
# private server, one after the other. Prints rows for the README's benchmark table.
#
#   bench/bench-backup.sh
# Environment: BUILD_DIR (default build-bench), CASES (default 1000000), RUNS (default 3).
# Nothing here is a test: no time is checked against a limit.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/.." && pwd)
build=${BUILD_DIR:-$root/build-bench}
cases=${CASES:-1000000}
runs=${RUNS:-3}
for n in $cases $runs; do
    [[ $n =~ ^[1-9][0-9]*$ ]] || { echo "bench-backup.sh: CASES and RUNS must be positive numbers" >&2; exit 2; }
done
say() { echo "bench-backup: $*" >&2; }

if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >&2
fi
cmake --build "$build" -j2 --target quillon_admin >&2
admin_tool="$build/tools/quillon_admin"

work=$(mktemp -d)
db="$work/db"
cleanup() {
    bash "$root/scripts/db.sh" stop "$db" >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT
bash "$root/scripts/db.sh" start "$db" >&2
# shellcheck disable=SC1091
. "$db/credentials.env"
# Both sides read as the administrator, so neither is held back by grants.
mkdir -p "$work/settings"
printf '%s\n' "$QUILLON_DB_ADMIN_PASSWORD" | "$admin_tool" write-settings "$work/settings/setting.json" \
    127.0.0.1 "$QUILLON_DB_PORT" "$QUILLON_DB_ADMIN_USER" --tls-ca "$QUILLON_DB_TLS_CA"
umask 077
# The backup's account signs in with its password on stdin.
printf '%s\n' "$QUILLON_DB_ADMIN_PASSWORD" >"$work/admin.pw"
printf '[client]\nhost=127.0.0.1\nport=%s\nuser=%s\npassword=%s\nprotocol=tcp\n' \
    "$QUILLON_DB_PORT" "$QUILLON_DB_ADMIN_USER" "$QUILLON_DB_ADMIN_PASSWORD" >"$work/client.cnf"
client() { mariadb --defaults-extra-file="$work/client.cnf" "$@"; }

# Peak resident set of a command in KiB, and its wall time in ms, as "ms kib".
measure() {
    /usr/bin/time -f '%e %M' -o "$work/time.txt" "$@" >/dev/null
    awk '{ printf "%.0f %d\n", $1 * 1000, $2 }' "$work/time.txt"
}
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

say "memory baseline: a backup of the empty schema"
read -r _ base_kib < <(measure "$admin_tool" backup "$work/empty.sql.gz" --settings "$work/settings" \
    --user "$QUILLON_DB_ADMIN_USER" <"$work/admin.pw")

say "generating $cases cases"
bash "$here/generate-cases.sh" "$db" "$cases" >/dev/null
bash "$here/order-ids-by-creation.sh" "$db" >/dev/null

ours_ms=() ref_ms=() peak=0
for i in $(seq 1 "$runs"); do
    say "backup run $i of $runs"
    read -r ms kib < <(measure "$admin_tool" backup "$work/ours.sql.gz" --settings "$work/settings" \
        --user "$QUILLON_DB_ADMIN_USER" <"$work/admin.pw")
    ours_ms+=("$ms"); [ "$kib" -gt "$peak" ] && peak=$kib
    read -r ms _ < <(measure bash -c "mariadb-dump --defaults-extra-file='$work/client.cnf' --single-transaction HelpDesk | gzip >'$work/ref.sql.gz'")
    ref_ms+=("$ms")
done
ours=$(printf '%s\n' "${ours_ms[@]}" | median)
ref=$(printf '%s\n' "${ref_ms[@]}" | median)
ours_size=$(stat -c %s "$work/ours.sql.gz")
ref_size=$(stat -c %s "$work/ref.sql.gz")

say "verify"
read -r verify_ms _ < <(measure "$admin_tool" verify "$work/ours.sql.gz")
read -r gunzip_ms _ < <(measure bash -c "gzip -t '$work/ref.sql.gz'")

say "restore"
read -r restore_ms restore_kib < <(measure bash -c "printf '%s\n' '$QUILLON_DB_ADMIN_PASSWORD' | '$admin_tool' restore '$work/ours.sql.gz' --into bench_restore --port $QUILLON_DB_PORT --user $QUILLON_DB_ADMIN_USER")
client -e "CREATE DATABASE bench_reference"
read -r load_ms _ < <(measure bash -c "gzip -dc '$work/ref.sql.gz' | mariadb --defaults-extra-file='$work/client.cnf' bench_reference")

row() { printf '| %s | %s | %s | %s | %s | %s | %s |\n' "$@"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
mib() { awk -v k="$1" 'BEGIN { printf "%.1f MiB", k / 1024 }'; }
grouped=$(echo "$cases" | sed ':a;s/\B[0-9]\{3\}\>/,&/;ta')
row "backup: quillon_admin backup FILE" "$grouped" "$ours" "$ref" "$(ratio "$ours" "$ref")" "$(mib $((peak - base_kib)))" \
    "reference: mariadb-dump --single-transaction piped to gzip; files $ours_size vs $ref_size bytes; median of $runs"
row "backup: verify the file without a server" "$grouped" "$verify_ms" "$gunzip_ms" "$(ratio "$verify_ms" "$gunzip_ms")" "-" \
    "reference: gzip -t on the reference file (no SQL read)"
row "restore: into a new schema and check every table" "$grouped" "$restore_ms" "$load_ms" "$(ratio "$restore_ms" "$load_ms")" \
    "$(mib $((restore_kib - base_kib)))" "reference: gzip -dc piped to mariadb (loads, checks nothing)"
