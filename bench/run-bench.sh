#!/usr/bin/env bash
# The benchmark report: builds the bench programs (Release), starts a private
# MariaDB on 127.0.0.1 in a temporary folder, fills it with generated cases and
# prints one table. Nothing here is a test: no time is checked against a limit.
#
#   bench/run-bench.sh
#   bench/run-bench.sh cluster    only the cluster figures: case writes on one server and on three
#                                 Galera nodes behind HAProxy (scripts/cluster.sh), and a failover
#   bench/run-bench.sh office     only a whole office (bench_office): DESKTOPS (2000) and CONSOLES (20)
#                                 started in a 10 s storm over OFFICE_CASES (100000) cases, then 60 s steady
# Environment: BUILD_DIR (default build-bench), CASES (default "10000 100000 1000000"),
# RUNS (measured runs per figure, default 5), WRITES (timed case writes of each kind at
# the last size, with and without the counting triggers, default 100), ARTICLES (knowledge
# articles searched, default 100000). Progress goes to stderr, the table to stdout.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/.." && pwd)
build=${BUILD_DIR:-$root/build-bench}
cases=${CASES:-10000 100000 1000000}
runs=${RUNS:-5}
writes=${WRITES:-100}
articles=${ARTICLES:-100000}
for n in $cases $runs $writes $articles; do
    [[ $n =~ ^[1-9][0-9]*$ ]] || { echo "run-bench.sh: CASES, RUNS, WRITES and ARTICLES must be positive numbers" >&2; exit 2; }
done

say() { echo "run-bench: $*" >&2; }

say "building in $build"
if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >&2
fi
grep -q '^CMAKE_BUILD_TYPE:STRING=Release$' "$build/CMakeCache.txt" ||
    say "warning: $build is not a Release build; figures will not compare with the README's"
only=${1:-}
if [ "$only" = cluster ]; then
    cmake --build "$build" -j2 --target bench_report quillon_admin >&2
elif [ "$only" = office ]; then
    cmake --build "$build" -j2 --target bench_office quillon_admin >&2
else
    cmake --build "$build" -j2 --target bench_report bench_reports bench_dashboard bench_startup_empty \
        bench_startup_client bench_startup_login bench_tls bench_alerts bench_knowledge quillon_admin >&2
fi

work=$(mktemp -d)
db="$work/db"
cleanup() {
    bash "$root/scripts/db.sh" stop "$db" >/dev/null 2>&1 || true
    [ "$only" = cluster ] && { bash "$root/scripts/cluster.sh" stop "$work/cluster" >/dev/null 2>&1 || true; }
    rm -rf "$work"
}
trap cleanup EXIT

bash "$root/scripts/db.sh" start "$db" >&2
bash "$root/scripts/db.sh" settings "$db" "$build/tools/quillon_admin" "$work/settings/client" \
    "$work/settings/console" >&2

rows="$work/rows.tsv"
: >"$rows"
report="$build/bench/bench_report"
collect() { grep '^ROW' | cut -f2- >>"$rows"; }

if [ "$only" = office ]; then
    office_cases=${OFFICE_CASES:-100000}
    say "generating $office_cases cases"
    bash "$here/generate-cases.sh" "$db" "$office_cases" >/dev/null
    bash "$here/order-ids-by-creation.sh" "$db" >/dev/null
    say "a whole office: ${DESKTOPS:-2000} desktops and ${CONSOLES:-20} consoles, started in 10 s, then 60 s of their timers"
    "$build/bench/bench_office" --credentials "$db/credentials.env" --cases "$office_cases" \
        --desktops "${DESKTOPS:-2000}" --consoles "${CONSOLES:-20}" --storm 10 --within 60 --seconds 60 --reference | collect
elif [ "$only" = cluster ]; then
    say "case writes on one server"
    "$report" writes --dir "$db" --label "one server" --runs "$runs" | collect
    say "starting a three-node cluster"
    bash "$root/scripts/cluster.sh" start "$work/cluster" >&2
    say "case writes through HAProxy"
    "$report" writes --dir "$work/cluster" --label "3-node cluster via HAProxy" --runs "$runs" | collect
    say "failover"
    "$report" failover --dir "$work/cluster" | collect
else
say "start-up (median of $runs)"
"$report" startup --settings "$work/settings" --bin "$build/bench" --runs "$runs" | collect
say "database session and case submission with and without TLS (median of $runs)"
"$build/bench/bench_tls" --dir "$db" --runs "$runs" | collect
say "chat bursts (median of $runs)"
"$report" chat --dir "$db" --runs "$runs" | collect
say "knowledge library: search over $articles articles, the client's GUI thread while typing"
"$build/bench/bench_knowledge" --dir "$db" --articles "$articles" --runs "$runs" | collect

for n in $cases; do
    say "generating $n cases"
    start=$(date +%s)
    bash "$here/generate-cases.sh" "$db" "$n" >/dev/null
    bash "$here/order-ids-by-creation.sh" "$db" >/dev/null
    say "generated in $(($(date +%s) - start)) s; measuring"
    "$report" console --dir "$db" --cases "$n" --runs "$runs" | collect
    "$report" client --dir "$db" --cases "$n" --runs "$runs" | collect
    "$build/bench/bench_dashboard" --dir "$db" --cases "$n" --runs "$runs" | tee /dev/stderr | collect
    bash "$here/generate-history.sh" "$db" >/dev/null
    "$build/bench/bench_reports" --dir "$db" --cases "$n" --runs "$runs" | collect
    say "alert checks: one console, then 50 consoles for 60 s"
    "$build/bench/bench_alerts" --dir "$db" --cases "$n" --runs "$runs" | collect
done
say "case writes with and without the counting triggers ($writes of each kind)"
"$build/bench/bench_dashboard" --dir "$db" --cases "${n:?}" --runs 1 --writes "$writes" | tee /dev/stderr |
    grep -v 'dashboard from kept counts' | collect
fi

# One table: reference is the mariadb client's own time for the same statements
# (or, for chat, a plain socket; for start-up, an empty Qt window).
awk -F '\t' '
function grouped(n,   s) {
    if (n == "") return "-"
    s = ""
    while (length(n) > 3) { s = "," substr(n, length(n) - 2) s; n = substr(n, 1, length(n) - 3) }
    return n s
}
BEGIN {
    print "| measurement | cases | ours ms | reference ms | ratio | added memory | notes |"
    print "|---|---:|---:|---:|---:|---:|---|"
}
{
    ratio = ($4 > 0) ? sprintf("%.1f", $3 / $4) : "-"
    reference = ($4 < 0) ? "-" : sprintf("%.1f", $4)
    memory = ($5 == "") ? "-" : ($5 >= 1024 ? sprintf("%.1f MiB", $5 / 1024) : $5 " KiB")
    printf "| %s | %s | %.1f | %s | %s | %s | %s |\n", $1, grouped($2), $3, reference, ratio, memory, $6
}' "$rows"
