#!/usr/bin/env bash
# The packages' figures: installed size of each package, and the time from starting
# quillon_client to its first mapped window on an Xvfb display, for the program from the
# package and the one from the test build, started alike (own folder, the same
# setting.json naming a server that is not there, so both show the window and the
# warning and nothing else differs). Prints Markdown table rows; nothing is checked.
#   bench/bench-packages.sh [PACKAGE_DIR [TEST_BUILD]]   (default build-packages, build)
# RUNS measured starts each (default 9), after one unmeasured start each.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
pkgdir=${1:-$root/build-packages}
testbuild=${2:-$root/build}
runs=${RUNS:-9}
[[ $runs =~ ^[1-9][0-9]*$ ]] || { echo "bench-packages: RUNS must be a positive number" >&2; exit 2; }
client_deb=$(ls "$pkgdir"/quillon-client_*.deb 2>/dev/null | head -1)
[ -n "$client_deb" ] || { echo "bench-packages: no quillon-client package in $pkgdir (bash scripts/make-packages.sh)" >&2; exit 1; }
[ -x "$testbuild/client/quillon_client" ] || { echo "bench-packages: no test build of quillon_client in $testbuild" >&2; exit 1; }

scratch=$(mktemp -d "${TMPDIR:-/tmp}/quillon-bench-pkg.XXXXXX")
xvfb_pid=""
cleanup() {
    [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$scratch"
}
trap cleanup EXIT

for deb in "$pkgdir"/quillon-*.deb; do
    name=$(dpkg-deb -f "$deb" Package)
    echo "| package: $name installed size | - | $(dpkg-deb -f "$deb" Installed-Size) KiB | - | - | - | .deb file $(($(stat -c %s "$deb") / 1024)) KiB |"
done

dpkg-deb -x "$client_deb" "$scratch/pkg"
admin_deb=$(ls "$pkgdir"/quillon-admin_*.deb | head -1)
dpkg-deb -x "$admin_deb" "$scratch/pkg"
mkdir -p "$scratch/package/client" "$scratch/test/client" "$scratch/setting"
cp "$scratch/pkg/usr/lib/quillon/client/quillon_client" "$scratch/package/client/"
cp "$testbuild/client/quillon_client" "$scratch/test/client/"
# Port 1 on 127.0.0.1: refused at once, the same for both.
printf '\n' | "$scratch/pkg/usr/bin/quillon_admin" write-settings "$scratch/setting/setting.json" 127.0.0.1 1 quillon_client --no-tls
for kind in package test; do ln -s "$scratch/setting" "$scratch/$kind/client/setting"; done

Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x1024x24 3>"$scratch/display" >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 1 50); do [ -s "$scratch/display" ] && break; sleep 0.1; done
display=:$(head -1 "$scratch/display")

# Milliseconds from the start to the first mapped top-level window of the program.
first_window_ms() {
    local exe=$1 t0 pid id elapsed=""
    t0=$(date +%s%N)
    DISPLAY=$display "$exe" >"$scratch/last.log" 2>&1 &
    pid=$!
    while [ -z "$elapsed" ]; do
        for id in $(DISPLAY=$display xwininfo -root -tree 2>/dev/null | awk '/\("quillon_client"/ {print $1}'); do
            if grep -q 'Map State: IsViewable' <<<"$(DISPLAY=$display xwininfo -id "$id" 2>/dev/null)"; then
                elapsed=$((($(date +%s%N) - t0) / 1000000))
                break
            fi
        done
        kill -0 "$pid" 2>/dev/null || { cat "$scratch/last.log" >&2; echo "bench-packages: $exe ended before its window" >&2; exit 1; }
    done
    kill "$pid"
    wait "$pid" 2>/dev/null || true
    echo "$elapsed"
}
median() { sort -n | awk '{a[NR] = $1} END {print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}'; }

declare -A result
for kind in package test; do first_window_ms "$scratch/$kind/client/quillon_client" >/dev/null; done
: >"$scratch/package.ms"
: >"$scratch/test.ms"
# Alternate the two so a change in the machine's load falls on both alike.
for _ in $(seq 1 "$runs"); do
    for kind in package test; do first_window_ms "$scratch/$kind/client/quillon_client" >>"$scratch/$kind.ms"; done
done
for kind in package test; do result[$kind]=$(median <"$scratch/$kind.ms"); done
ratio=$(awk -v a="${result[package]}" -v b="${result[test]}" 'BEGIN {printf "%.2f", a / b}')
echo "| start-up: client to first window, from the package | - | ${result[package]} | ${result[test]} | $ratio | - | reference: the Debug test build's quillon_client started alike; median of $runs, Xvfb, window seen by xwininfo polling; all ms: package $(paste -sd' ' "$scratch/package.ms"), test build $(paste -sd' ' "$scratch/test.ms") |"
