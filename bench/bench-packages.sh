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

# Milliseconds from the start to the first top-level window of the program being mapped, as
# the X server reports it to a listener on the root window (nothing else runs on this
# display). Event-driven: polling with xwininfo cost more than the start itself under load.
first_window_ms() {
    DISPLAY=$display python3 - "$1" "$scratch/last.log" <<'PY'
import os, subprocess, sys, time
exe, log = sys.argv[1], sys.argv[2]
xev = subprocess.Popen(["xev", "-root", "-event", "substructure"], stdout=subprocess.PIPE, text=True, bufsize=1)
time.sleep(0.3)  # xev selects its events before the program starts
with open(log, "w") as out:
    t0 = time.monotonic()
    program = subprocess.Popen([exe], stdout=out, stderr=out)
    elapsed = None
    for line in xev.stdout:
        if line.startswith("MapNotify"):
            elapsed = (time.monotonic() - t0) * 1000
            # The processor time it took, which other work on the machine barely moves.
            fields = open("/proc/%d/stat" % program.pid).read().rsplit(")", 1)[1].split()
            cpu = (int(fields[11]) + int(fields[12])) * 1000 / os.sysconf("SC_CLK_TCK")
            break
program.terminate()
program.wait()
xev.terminate()
xev.wait()
if elapsed is None:
    sys.stderr.write(open(log).read() + "bench-packages: %s showed no window\n" % exe)
    sys.exit(1)
print(round(elapsed), round(cpu))
PY
}
median() { sort -n | awk '{a[NR] = $1} END {print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}'; }

declare -A result cpu
for kind in package test; do first_window_ms "$scratch/$kind/client/quillon_client" >/dev/null; done
: >"$scratch/package.ms"
: >"$scratch/test.ms"
# Alternate the two so a change in the machine's load falls on both alike.
for _ in $(seq 1 "$runs"); do
    for kind in package test; do first_window_ms "$scratch/$kind/client/quillon_client" >>"$scratch/$kind.ms"; done
done
for kind in package test; do
    result[$kind]=$(cut -d' ' -f1 "$scratch/$kind.ms" | median)
    cpu[$kind]=$(cut -d' ' -f2 "$scratch/$kind.ms" | median)
done
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }
all() { cut -d' ' -f"$2" "$scratch/$1.ms" | paste -sd' '; }
echo "| start-up: client to first window, from the package | - | ${result[package]} | ${result[test]} | $(ratio "${result[package]}" "${result[test]}") | - | reference: the Debug test build's quillon_client started alike; median of $runs, Xvfb, window seen by its MapNotify on the root window; load $(cut -d' ' -f1 /proc/loadavg); all ms: package $(all package 1), test build $(all test 1) |"
echo "| start-up: client's processor time to first window, from the package | - | ${cpu[package]} | ${cpu[test]} | $(ratio "${cpu[package]}" "${cpu[test]}") | - | user+system time of the process when its window was mapped (10 ms ticks), same starts; all ms: package $(all package 2), test build $(all test 2) |"
