#!/usr/bin/env bash
# Builds and runs only the cluster tests (CTest label "cluster"): three Galera nodes and
# HAProxy on 127.0.0.1, started and stopped by the tests' own fixture. No fuzz runs.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
QUILLON_CLUSTER_TESTS=1 QUILLON_FUZZ_SECONDS=0 exec bash "$root/scripts/run-tests.sh" -L cluster "$@"
