#!/usr/bin/env bash
# A rehearsal on a machine that has nothing: builds a minimal Debian 12 root from
# the apt sources this machine uses, copies a clean clone of this repository into
# it and runs the README's two commands there, the test command and then the run
# command until both programs have shown a window. Run by hand, as root:
#   scripts/fresh-root-check.sh [WORK_DIR]      (default /var/tmp/quillon-fresh-root)
#   QUILLON_FRESH_KEEP_BUILD=1 scripts/fresh-root-check.sh   (rerun: keep the earlier build)
# It stops everything it started (by process id) and unmounts what it mounted,
# also on failure. Times go to WORK_DIR/times.txt, logs beside it.
set -euo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
work=${1:-/var/tmp/quillon-fresh-root}
rootfs=$work/root
[ "$(id -u)" = 0 ] || { echo "fresh-root-check: run as root (chroot, mounts)" >&2; exit 1; }

# Tools for this rehearsal only, on this machine (never inside the new root).
host_tools=(mmdebstrap x11-utils imagemagick)
missing=()
for p in "${host_tools[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# Stops the demo's server, Xvfb and both programs in the root, and undoes the mounts, on exit.
# shellcheck source=root-cleanup.sh
source "$repo/scripts/root-cleanup.sh"

mkdir -p "$work"
times=$work/times.txt
: >"$times"
stamp() { echo "$1: $2 s" | tee -a "$times"; }

if [ ! -x "$rootfs/bin/bash" ]; then
    rm -rf "$rootfs"
    sources=$(ls /etc/apt/sources.list.d/*.sources 2>/dev/null | head -1)
    [ -n "$sources" ] || sources=/etc/apt/sources.list
    t0=$SECONDS
    # minbase: essential packages and apt only, less than any real machine has.
    mmdebstrap --variant=minbase --include=ca-certificates bookworm "$rootfs" "$sources" >"$work/mmdebstrap.log" 2>&1
    stamp "new root (mmdebstrap minbase)" $((SECONDS - t0))
fi
cp /etc/resolv.conf "$rootfs/etc/resolv.conf"

for m in proc sys dev; do
    mkdir -p "$rootfs/$m"
    case $m in
        proc) mount -t proc proc "$rootfs/proc" ;;
        sys) mount --rbind /sys "$rootfs/sys" ;;
        dev) mount --rbind /dev "$rootfs/dev" ;;
    esac
    mounted+=("$rootfs/$m")
done

# A clean clone: only what is committed. QUILLON_FRESH_KEEP_BUILD=1 brings the
# clone of an earlier run up to this commit instead, so a rerun after a fix
# rebuilds only what changed (the packages stay installed either way).
if [ "${QUILLON_FRESH_KEEP_BUILD:-0}" = 1 ] && [ -d "$rootfs/src/.git" ]; then
    git -C "$rootfs/src" fetch -q "$repo" HEAD && git -C "$rootfs/src" reset -q --hard FETCH_HEAD
    git -C "$rootfs/src" clean -qfdx -e build -e build-fuzz
else
    rm -rf "$rootfs/src"
    git clone -q "$repo" "$rootfs/src"
fi
in_root() { chroot "$rootfs" /usr/bin/env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
                LANG=C.UTF-8 TMPDIR=/tmp ${CI:+CI=$CI} bash -c "cd /src && $1"; }

t0=$SECONDS
in_root "bash scripts/run-tests.sh" >"$work/test-command.log" 2>&1 || {
    tail -40 "$work/test-command.log" >&2
    echo "fresh-root-check: the test command failed (log: $work/test-command.log)" >&2
    exit 1
}
stamp "test command (packages, build, tests, fuzzers)" $((SECONDS - t0))
grep -E 'tests passed|tests failed' "$work/test-command.log" | tee -a "$times"

t0=$SECONDS
in_root "bash scripts/run-demo.sh" >"$work/run-command.log" 2>&1 || {
    tail -40 "$work/run-command.log" >&2
    echo "fresh-root-check: the run command failed (log: $work/run-command.log)" >&2
    exit 1
}
# Xvfb in the root listens on an abstract socket too, which this machine's X tools reach.
display=$(sed -n 's/^No display was set: the programs run under Xvfb on //p' "$work/run-command.log")
[ -n "$display" ] || { echo "fresh-root-check: the run command did not say which display it used" >&2; exit 1; }
# A program has shown its window when one of its top-level windows is mapped.
shown() {
    local id
    for id in $(DISPLAY=$display xwininfo -root -tree 2>/dev/null | grep "(\"$1\"" | awk '{print $1}'); do
        DISPLAY=$display xwininfo -id "$id" 2>/dev/null | grep -q 'Map State: IsViewable' && return 0
    done
    return 1
}
seen=""
for _ in $(seq 1 120); do
    shown quillon_client && shown quillon_manager && { seen=yes; break; }
    sleep 1
done
[ -n "$seen" ] || { echo "fresh-root-check: both programs did not show a window within 120 s" >&2; DISPLAY=$display xwininfo -root -tree >&2 || true; exit 1; }
stamp "run command until both programs show a window" $((SECONDS - t0))
DISPLAY=$display import -window root "$work/first-windows.png" 2>/dev/null && echo "screenshot: $work/first-windows.png" | tee -a "$times"

in_root "bash scripts/run-demo.sh stop" >>"$work/run-command.log" 2>&1 || true
echo "fresh-root-check: passed (times in $times)"
