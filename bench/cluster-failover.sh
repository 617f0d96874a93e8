#!/usr/bin/env bash
# The cluster's self-healing, measured: three Galera nodes behind HAProxy (scripts/cluster.sh) in a
# temporary folder, CASES generated cases (default 100000), then bench_failover: the writer node
# killed FAULTS times (default 5) under steady submissions, and the conflicts of steady load with
# sessions on one node and spread over all three. Nothing is checked against a limit.
#
#   bench/cluster-failover.sh BUILD_DIR     (a build with the target bench_failover)
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/.." && pwd)
build=${1:?usage: cluster-failover.sh BUILD_DIR}
bench="$build/bench/bench_failover"
[ -x "$bench" ] || { echo "cluster-failover.sh: build the target bench_failover first" >&2; exit 2; }
work=$(mktemp -d "${TMPDIR:-/tmp}/quillon-failover.XXXXXX")
trap 'bash "$root/scripts/cluster.sh" stop "$work/cluster" >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
say() { echo "cluster-failover.sh: $*" >&2; }

say "starting three nodes and HAProxy"
bash "$root/scripts/cluster.sh" start "$work/cluster" >&2
say "generating ${CASES:-100000} cases on node 1 (they reach the others by replication)"
bash "$here/generate-cases.sh" "$work/cluster/node1" "${CASES:-100000}" >&2
echo "| figure | result |"
echo "|---|---|"
"$bench" --dir "$work/cluster" --faults "${FAULTS:-5}" | sed 's/^/| kill -9 of the writer node | /; s/$/ |/'
for balance in single spread; do
    QUILLON_PROXY_BALANCE=$balance bash "$root/scripts/cluster.sh" proxy "$work/cluster" >&2
    sleep 3
    "$bench" --dir "$work/cluster" --faults 0 --seconds "${SECONDS_STEADY:-30}" | grep '^summary' \
        | sed "s/^/| steady load, sessions $balance | /; s/\$/ |/"
done
