#!/usr/bin/env bash
# Builds and runs only the cluster tests (CTest label "cluster"): three Galera nodes and
# HAProxy on 127.0.0.1, started and stopped by the tests' own fixture.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${QUILLON_BUILD_DIR:-$root/build}

bash "$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUILLON_WARNINGS_AS_ERRORS=ON
bash "$root/scripts/check-package-closure.sh" "$build"
cmake --build "$build" -j"$(nproc)"
cd "$build"
ctest --output-on-failure -L cluster "$@"
