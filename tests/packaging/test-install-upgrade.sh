#!/usr/bin/env bash
# The packages as an office meets them, in a clean Debian 12 root: install the previous
# version, edit the settings as an administrator does, upgrade to this version (the
# edits must survive), start both programs under Xvfb, set up a database server with
# quillon-server-setup and back it up, then remove and purge everything and compare the
# root with its state before: nothing the packages made may be left.
# As root (chroot, mounts):
#   tests/packaging/test-install-upgrade.sh [WORK_DIR]    (default /var/tmp/quillon-pkg-root)
#   QUILLON_PACKAGE_REUSE=1 ...    (rerun: keep the packages the last run built)
# The base root (mmdebstrap minbase, from this machine's apt sources) is made once and
# kept as WORK_DIR/base.tar; every run unpacks a fresh copy. The "previous version" is
# built from this tree with a lower version number (QUILLON_PACKAGE_VERSION).
set -euo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
work=${1:-/var/tmp/quillon-pkg-root}
rootfs=$work/root
old_version=${QUILLON_PREVIOUS_VERSION:-2.5.1~previous}
# Under CTest (QUILLON_PACKAGE_ROOT_SKIP=77) a machine without the rights skips instead of failing.
if [ "$(id -u)" != 0 ] || ! unshare -m true 2>/dev/null; then
    echo "test-install-upgrade: needs root and the right to mount (chroot, bind mounts)" >&2
    exit "${QUILLON_PACKAGE_ROOT_SKIP:-1}"
fi
fail() { echo "FAIL: $*" >&2; exit 1; }
step() { echo "== $*"; }

# Stops MariaDB, Xvfb and the programs in the root by process id and undoes the mounts, on exit.
# shellcheck source=../../scripts/root-cleanup.sh
source "$repo/scripts/root-cleanup.sh"
mkdir -p "$work"

# QUILLON_PACKAGE_REUSE=1 (a rerun by hand) keeps the packages the previous run built.
if [ "${QUILLON_PACKAGE_REUSE:-0}" = 1 ] && ls "$work"/new/quillon-*.deb "$work"/old/quillon-*.deb >/dev/null 2>&1; then
    step "packages: those of the previous run"
else
    step "packages: this version and $old_version from the same optimised build"
    rm -rf "$work/new" "$work/old"
    # The previous version first, so the build folder ends with this version's packages.
    QUILLON_PACKAGE_VERSION=$old_version bash "$repo/scripts/make-packages.sh" "$work/old" >"$work/make-old.log" 2>&1 ||
        { tail -30 "$work/make-old.log" >&2; fail "make-packages (previous version)"; }
    bash "$repo/scripts/make-packages.sh" "$work/new" >"$work/make-new.log" 2>&1 || { tail -30 "$work/make-new.log" >&2; fail "make-packages"; }
fi
rm -rf "$work/edited"
new_version=$(dpkg-deb -f "$(ls "$work"/new/quillon-client_*.deb)" Version)
dpkg --compare-versions "$old_version" lt "$new_version" || fail "$old_version is not older than $new_version"

if [ ! -s "$work/base.tar" ]; then
    step "base root (mmdebstrap minbase, once)"
    sources=$(ls /etc/apt/sources.list.d/*.sources 2>/dev/null | head -1)
    [ -n "$sources" ] || sources=/etc/apt/sources.list
    mmdebstrap --variant=minbase --include=ca-certificates bookworm "$work/base.tar.part" "$sources" >"$work/mmdebstrap.log" 2>&1
    mv "$work/base.tar.part" "$work/base.tar"
fi
# Never delete through a mount an earlier run failed to undo (its /dev and /sys are the machine's).
if grep -q " $rootfs/" /proc/mounts; then
    fail "$rootfs still has mounts from an earlier run; undo them first (umount -R)"
fi
rm -rf "$rootfs"
mkdir -p "$rootfs"
tar -C "$rootfs" -xf "$work/base.tar"
cp /etc/resolv.conf "$rootfs/etc/resolv.conf"
for m in proc sys dev; do
    mkdir -p "$rootfs/$m"
    case $m in
        proc) mount -t proc proc "$rootfs/proc" ;;
        *) mount --rbind "/$m" "$rootfs/$m" ;;
    esac
    mounted+=("$rootfs/$m")
done
# Downloaded packages are kept between runs (the root itself is new each time).
mkdir -p "$work/apt-archives/partial" "$rootfs/var/cache/apt/archives"
mount --bind "$work/apt-archives" "$rootfs/var/cache/apt/archives"
mounted+=("$rootfs/var/cache/apt/archives")
# Services in the root never start by themselves; the test starts what it needs.
printf '#!/bin/sh\nexit 101\n' >"$rootfs/usr/sbin/policy-rc.d"
chmod +x "$rootfs/usr/sbin/policy-rc.d"
mkdir -p "$rootfs/pkgs"
cp -r "$work/old" "$work/new" "$rootfs/pkgs/"
in_root() {
    chroot "$rootfs" /usr/bin/env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
        LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive bash -c "$1"
}
apt_get="apt-get -y -qq -o Dpkg::Use-Pty=0 -o APT::Keep-Downloaded-Packages=true --no-install-recommends"

step "dependencies and the test's own tools, before the snapshot"
deps=$(for deb in "$work"/new/*.deb; do dpkg-deb -f "$deb" Depends; done | tr ',' '\n' | sed 's/^ *//' |
    grep -v '^quillon-' | sort -u | paste -sd, -)
in_root "apt-get update -qq && $apt_get satisfy '$deps' && $apt_get install xvfb x11-utils man-db" >"$work/deps.log" 2>&1 ||
    { tail -30 "$work/deps.log" >&2; fail "dependencies did not install"; }
# Everything on the root's disk except what changes by itself (apt and dpkg's own state,
# logs, caches, the database files) and the packages being tested.
snapshot() {
    in_root "find / -xdev \\( -path /proc -o -path /sys -o -path /dev -o -path /run -o -path /tmp -o -path /pkgs \
        -o -path /var/cache -o -path /var/lib/apt -o -path /var/lib/dpkg -o -path /var/log -o -path /var/lib/mysql \
        -o -path /var/lib/systemd -o -path /root \\) -prune -o -print" | sort
}
snapshot >"$work/before.txt"
packages="quillon-client quillon-manager quillon-admin quillon-server"
installed_version() { in_root "dpkg-query -W -f='\${Version}' $1 2>/dev/null" || true; }

step "install $old_version"
in_root "$apt_get install /pkgs/old/*.deb </dev/null" >"$work/install.log" 2>&1 || { tail -30 "$work/install.log" >&2; fail "install"; }
for p in $packages; do [ "$(installed_version "$p")" = "$old_version" ] || fail "$p $old_version not installed"; done

step "the administrator edits the settings"
edited="/etc/quillon/client/setting.json /etc/quillon/manager/setting.json /etc/mysql/mariadb.conf.d/70-quillon-server.cnf"
declare -A shipped
for f in $edited; do shipped[$f]=$(md5sum <"$rootfs$f"); done
in_root "printf 'edited-pw\n' | quillon_admin write-settings /etc/quillon/client/setting.json 127.0.0.1 3306 quillon_client --no-tls &&
         printf 'edited-pw\n' | quillon_admin write-settings /etc/quillon/manager/setting.json 127.0.0.1 3306 quillon_console --no-tls"
sed -i 's|^# !include |!include |' "$rootfs/etc/mysql/mariadb.conf.d/70-quillon-server.cnf"
mkdir -p "$work/edited"
for f in $edited; do
    [ "$(md5sum <"$rootfs$f")" != "${shipped[$f]}" ] || fail "$f was not edited"
    cp "$rootfs$f" "$work/edited/${f//\//_}"
done

step "upgrade to $new_version"
# No --force-conf* option: a question about a conffile would fail here, as it would stop an unattended upgrade.
in_root "$apt_get install /pkgs/new/*.deb </dev/null" >"$work/upgrade.log" 2>&1 || { tail -30 "$work/upgrade.log" >&2; fail "upgrade"; }
for p in $packages; do [ "$(installed_version "$p")" = "$new_version" ] || fail "$p not upgraded to $new_version"; done
for f in $edited; do
    cmp -s "$rootfs$f" "$work/edited/${f//\//_}" || fail "the upgrade replaced the edited $f"
    grep -q " $f " <<<"$(in_root "dpkg-query -W -f='\${Conffiles}\n' $packages")" || fail "$f is not a conffile"
done
[ ! -e "$rootfs/etc/systemd/system/timers.target.wants/quillon-backup.timer" ] || fail "the package enabled the backup timer"
grep -q 'write-settings' <<<"$(in_root "MANWIDTH=80 man quillon_admin" 2>&1)" || fail "man quillon_admin does not render"

step "both programs start from the packages under Xvfb"
in_root "Xvfb -displayfd 3 -nolisten tcp 3>/tmp/display >/tmp/xvfb.log 2>&1 &"
for _ in $(seq 1 50); do [ -s "$rootfs/tmp/display" ] && break; sleep 0.2; done
display=:$(head -1 "$rootfs/tmp/display")
[ "$display" != : ] || fail "Xvfb did not start"
for exe in quillon_client quillon_manager; do
    in_root "cd /tmp && DISPLAY=$display $exe >/tmp/$exe.log 2>&1 &"
done
# A program has started when one of its top-level windows is mapped (the client also
# shows its warning that the database is not there).
shown() {
    local id
    for id in $(in_root "DISPLAY=$display xwininfo -root -tree" 2>/dev/null | grep "(\"$1\"" | awk '{print $1}'); do
        grep -q 'Map State: IsViewable' <<<"$(in_root "DISPLAY=$display xwininfo -id $id" 2>/dev/null)" && return 0
    done
    return 1
}
for exe in quillon_client quillon_manager; do
    for _ in $(seq 1 60); do shown "$exe" && continue 2; sleep 0.5; done
    cat "$rootfs/tmp/$exe.log" >&2
    fail "$exe showed no window within 30 s"
done

step "quillon-server-setup on the root's MariaDB, then a backup with what it wrote"
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
start_server() {
    in_root "install -d -o mysql -g mysql /run/mysqld &&
             (mariadbd --user=mysql --port=$port --bind-address=127.0.0.1 >>/tmp/mariadbd.log 2>&1 &) &&
             for i in \$(seq 1 60); do mariadb-admin ping >/dev/null 2>&1 && exit 0; sleep 0.5; done; exit 1" ||
        { tail -20 "$rootfs/tmp/mariadbd.log" >&2; fail "MariaDB did not start in the root"; }
}
start_server
in_root "quillon-server-setup --no-restart --manager boss db.office.test 127.0.0.1 </dev/null" \
    >"$work/setup.log" 2>&1 || { cat "$work/setup.log" >&2; fail "quillon-server-setup"; }
grep -q 'manager account boss created; first password' "$work/setup.log" || { cat "$work/setup.log" >&2; fail "no first password for boss"; }
grep -q '^!include /usr/share/quillon/mariadb/quillon-server.cnf' "$rootfs/etc/mysql/mariadb.conf.d/70-quillon-server.cnf" ||
    fail "the set-up command did not turn the sizing on"
in_root "mariadb-admin shutdown"
for _ in $(seq 1 60); do in_root "mariadb-admin ping" >/dev/null 2>&1 || break; sleep 0.5; done
start_server
[ "$(in_root "mariadb -N -e \"SHOW VARIABLES LIKE 'have_ssl'\"" | awk '{print $2}')" = YES ] || fail "MariaDB has no TLS after the set-up"
[ "$(in_root "mariadb -N HelpDesk -e \"SELECT roleTitle FROM HelpDesk_Team WHERE userName = 'boss'\"")" = Manager ] ||
    fail "the first manager account is missing"
# The manager is a database account of its own holding the manager role; no shared console account is left.
[ "$(in_root "mariadb -N -e \"SELECT CONCAT(HelpDesk.IsStaffAccount('boss'), (SELECT COUNT(*) FROM mysql.user WHERE User = 'quillon_console'))\"")" = 10 ] ||
    fail "boss is not a staff account, or the shared console account exists"
grep -q '"dataBaseUserName": ""' "$rootfs/etc/quillon/server/desktops/manager/setting.json" ||
    fail "the manager desktops' settings name an account"
for program in client manager; do
    [ "$(stat -c %a "$rootfs/etc/quillon/server/desktops/$program/setting.json")" = 600 ] || fail "$program settings not mode 600"
done
[ "$(stat -c %a "$rootfs/etc/quillon/server/backup-password")" = 600 ] || fail "the backup password is not mode 600"
in_root "quillon_admin backup --settings /etc/quillon/server --user quillon_backup --folder /var/backups/quillon \
             </etc/quillon/server/backup-password && quillon_admin verify /var/backups/quillon/HelpDesk-*.sql.gz" \
    >"$work/backup.log" 2>&1 || { cat "$work/backup.log" >&2; fail "the backup with the set-up's settings"; }
# Running it again changes no password: the desktops' files keep working.
before_rerun=$(md5sum "$rootfs/etc/quillon/server/setting.json" "$rootfs/etc/quillon/server/backup-password")
in_root "quillon-server-setup --no-restart db.office.test 127.0.0.1" >>"$work/setup.log" 2>&1 || fail "quillon-server-setup again"
[ "$(md5sum "$rootfs/etc/quillon/server/setting.json" "$rootfs/etc/quillon/server/backup-password")" = "$before_rerun" ] ||
    fail "a second set-up rewrote the settings"
in_root "mariadb-admin shutdown"

step "remove, then purge"
# Stop the programs first: removing files under a running program proves nothing.
for p in /proc/[0-9]*; do
    [ "$(readlink "$p/root" 2>/dev/null)" = "$rootfs" ] || continue
    case $(readlink "$p/exe" 2>/dev/null) in */quillon_client | */quillon_manager | */Xvfb) kill "${p#/proc/}" 2>/dev/null || true ;; esac
done
sleep 1
in_root "dpkg --remove $packages" >"$work/remove.log" 2>&1 || { cat "$work/remove.log" >&2; fail "remove"; }
for f in $edited; do [ -f "$rootfs$f" ] || fail "remove took the conffile $f"; done
in_root "dpkg --purge $packages" >"$work/purge.log" 2>&1 || { cat "$work/purge.log" >&2; fail "purge"; }
for p in $packages; do [ -z "$(installed_version "$p")" ] || fail "$p still known to dpkg"; done
snapshot >"$work/after.txt"
# What the set-up command made for MariaDB stays by design (the database's certificate and
# settings, the backups): they are the office's, not the package's.
leftover=$(comm -13 "$work/before.txt" "$work/after.txt" |
    grep -v -e '^/etc/mysql/quillon-tls' -e '^/etc/mysql/mariadb.conf.d/60-quillon.cnf$' -e '^/var/backups/quillon' || true)
[ -z "$leftover" ] || { echo "$leftover" >&2; fail "purge left these behind"; }
missing=$(comm -23 "$work/before.txt" "$work/after.txt")
[ -z "$missing" ] || { echo "$missing" >&2; fail "these were there before and are gone"; }
echo "install, upgrade ($old_version -> $new_version), start, server set-up, remove and purge: passed"
