#!/usr/bin/env bash
# Installs what is missing, builds with warnings as errors and runs every test
# against a private MariaDB that CTest starts and stops itself.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${QUILLON_BUILD_DIR:-$root/build}

bash "$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUILLON_WARNINGS_AS_ERRORS=ON
# Before building: every package this build uses must come from the install list.
bash "$root/scripts/check-package-closure.sh" "$build"
cmake --build "$build" -j"$(nproc)"
cd "$build"
# The cluster tests (three Galera nodes behind HAProxy) add about two minutes;
# QUILLON_CLUSTER_TESTS=0 leaves them out, scripts/run-cluster-tests.sh runs only them.
if [ "${QUILLON_CLUSTER_TESTS:-1}" != 1 ]; then
    set -- -LE cluster "$@"
fi
# Tests that share a server hold one lock; the ones without a database (label "unit") run beside them.
ctest --output-on-failure --timeout 1500 -j"$(nproc)" "$@"
# Each fuzz target for a short bounded time (0: none); longer runs: scripts/run-fuzz.sh SECONDS
[ "${QUILLON_FUZZ_SECONDS:-15}" = 0 ] || bash "$root/scripts/run-fuzz.sh" "${QUILLON_FUZZ_SECONDS:-15}"
