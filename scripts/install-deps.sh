#!/usr/bin/env bash
# Installs what building, testing and running Quillon need from Debian's archive.
# Does nothing when everything is there already. --list prints the list only.
# scripts/check-package-closure.sh proves the list is complete: keep it passing.
set -euo pipefail

packages=(
    # build
    build-essential cmake ninja-build pkg-config
    qt6-base-dev qt6-charts-dev libqt6opengl6-dev qt6-tools-dev qt6-tools-dev-tools qt6-l10n-tools
    libsodium-dev zlib1g-dev libmariadb-dev
    # run and test: the MySQL driver, a private server and its client, openssl for the server's
    # certificates, a display for the demo, a font with full-width punctuation and CJK glyphs,
    # fontconfig to check for it
    libqt6sql6-mysql openssl
    mariadb-server mariadb-client
    xvfb fonts-wqy-microhei fontconfig
    # a three-node cluster on one machine (scripts/cluster.sh): the replication provider,
    # the state transfer a joining node receives, the one address in front of the nodes
    galera-4 mariadb-backup socat haproxy
    # end-to-end tests: the built programs under Xvfb driven through the accessibility bus on a
    # private session bus, keys sent to a window, screenshots of the real windows
    python3 python3-pyatspi gir1.2-atspi-2.0 at-spi2-core dbus x11-utils xdotool x11-apps netpbm
    # benchmarks: peak memory of a command
    time
    # the list PDF test reads the exported file as a reader would (pdftotext, pdfinfo)
    poppler-utils
    # fuzzers
    clang libclang-rt-14-dev
    # the packages: Debian's checker over every .deb, the manual pages as man shows them, and a
    # minimal Debian root to install, upgrade and purge them in
    lintian man-db mmdebstrap
)
if [ "${1:-}" = --list ]; then
    printf '%s\n' "${packages[@]}"
    exit 0
fi

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "install-deps: installing ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" != 0 ]; then
    command -v sudo >/dev/null || { echo "install-deps: run as root or install sudo" >&2; exit 1; }
    sudo_cmd=(sudo)
fi
# A package's own service must not start: Quillon runs a private server.
policy_made=0
if [ ! -e /usr/sbin/policy-rc.d ]; then
    printf '#!/bin/sh\nexit 101\n' | "${sudo_cmd[@]}" tee /usr/sbin/policy-rc.d >/dev/null
    "${sudo_cmd[@]}" chmod +x /usr/sbin/policy-rc.d
    policy_made=1
fi
"${sudo_cmd[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
[ "$policy_made" = 1 ] && "${sudo_cmd[@]}" rm -f /usr/sbin/policy-rc.d
exit 0
