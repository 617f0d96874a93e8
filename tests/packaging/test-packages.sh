#!/usr/bin/env bash
# Builds the packages with the package command (its own optimised build beside the test
# build, lintian over every .deb), unpacks them into a scratch root and starts each
# installed program offscreen far enough to show its first window.
set -euo pipefail
build=$1
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/quillon-pkg.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

out=$scratch/debs
QUILLON_PACKAGE_BUILD_DIR=${build%/}-packages bash "$repo/scripts/make-packages.sh" "$out" >"$scratch/make.log" 2>&1 ||
    { cat "$scratch/make.log" >&2; fail "the package command failed"; }
grep -q '^lintian: no errors, no warnings$' "$scratch/make.log" || { cat "$scratch/make.log" >&2; fail "lintian did not pass"; }
cd "$out"
for deb in quillon-*.deb; do
    info=$(dpkg-deb --info "$deb")
    # dpkg-shlibdeps ran: every package with a program depends on the C library it links.
    # Whole outputs into variables first: grep -q closing a pipe early would fail the pipeline.
    if grep -q '/usr/lib/quillon/\|/usr/bin/quillon_admin$' <<<"$(dpkg-deb -c "$deb")"; then
        grep -q 'Depends:.*libc6 (>=' <<<"$info" || fail "$deb: shared-library dependencies not computed"
    fi
    dpkg-deb -x "$deb" "$scratch"
done
for exe in usr/lib/quillon/client/quillon_client usr/lib/quillon/manager/quillon_manager usr/bin/quillon_admin; do
    grep -q -e '\.symtab' -e '\.debug_' <<<"$(readelf -S "$scratch/$exe")" && fail "$exe is not stripped"
    # The optimised build, not the test build: Debian's hardening reached the link.
    grep -q 'BIND_NOW' <<<"$(readelf -d "$scratch/$exe")" || fail "$exe was not linked with the package flags"
done
for page in man1/quillon_client.1 man1/quillon_manager.1 man1/quillon_admin.1 man8/quillon-server-setup.8; do
    [ -f "$scratch/usr/share/man/$page.gz" ] || fail "manual page $page missing"
done
grep -q 'EXIT STATUS' <<<"$(MANWIDTH=80 man -l "$scratch/usr/share/man/man1/quillon_admin.1.gz" 2>&1)" || fail "man quillon_admin does not render"
for pkg in quillon-client quillon-manager; do
    deb=$(ls "$pkg"_*.deb) || fail "$pkg package not built"
    info=$(dpkg-deb --info "$deb")
    grep -q 'Depends:.*libqt6sql6-mysql' <<<"$info" || fail "$pkg lacks the Qt MySQL driver dependency"
    grep -q 'Depends:.*fonts-wqy-microhei' <<<"$info" || fail "$pkg lacks a font with full-width and CJK glyphs"
    conffiles=$(dpkg-deb --ctrl-tarfile "$deb" | tar -xO ./conffiles)
    grep -q '^/etc/quillon/' <<<"$conffiles" || fail "$pkg has no conffiles"
done

for prog in client:quillon_client manager:quillon_manager; do
    dir=${prog%%:*} exe=${prog#*:}
    [ -x "$scratch/usr/lib/quillon/$dir/$exe" ] || fail "$exe not installed"
    [ "$(readlink "$scratch/usr/lib/quillon/$dir/setting")" = "/etc/quillon/$dir" ] || fail "$exe setting link wrong"
    [ -L "$scratch/usr/bin/$exe" ] || fail "$exe not on PATH"
    desktop="$scratch/usr/share/applications/quillon-$dir.desktop"
    grep -q "^Exec=$exe\$" "$desktop" || fail "$desktop does not start $exe"
    icon=$(sed -n 's/^Icon=//p' "$desktop")
    [ -f "$scratch/usr/share/icons/hicolor/48x48/apps/$icon.png" ] || fail "icon $icon missing"
    # Nothing secret ships: the sample's password is empty.
    grep -q '"dataBasePassWord": ""' "$scratch/etc/quillon/$dir/setting.json" || fail "$dir sample holds a password"

    # Point setting/ at the unpacked sample (the real link targets /etc).
    rm "$scratch/usr/lib/quillon/$dir/setting"
    ln -s "$scratch/etc/quillon/$dir" "$scratch/usr/lib/quillon/$dir/setting"
    set +e
    QT_QPA_PLATFORM=offscreen timeout 5 "$scratch/usr/bin/$exe" >"$scratch/$exe.log" 2>&1
    rc=$?
    set -e
    # Still running after 5 s (a window, or its first warning box, is up) is the pass.
    [ "$rc" = 124 ] || { cat "$scratch/$exe.log" >&2; fail "$exe exited early with $rc"; }
done
# The nightly backup ships in the server package as units the package does not enable.
units="$scratch/usr/lib/systemd/system"
[ -f "$units/quillon-backup.service" ] && [ -f "$units/quillon-backup.timer" ] || fail "backup units not installed"
grep -q '^ExecStart=/usr/bin/quillon_admin backup --settings /etc/quillon/server ' "$units/quillon-backup.service" ||
    fail "backup service does not run quillon_admin backup with the set-up command's settings"
[ ! -e "$scratch/etc/systemd/system/timers.target.wants/quillon-backup.timer" ] || fail "backup timer enabled by the package"
for pkg in quillon-manager quillon-server; do
    control=$(dpkg-deb --ctrl-tarfile "$(ls "$pkg"_*.deb)" | tar -t)
    if grep -q postinst <<<"$control"; then fail "$pkg has a postinst; check it leaves the backup timer disabled"; fi
done
# The sizing is installed off: MariaDB reads the conffile, which only names the values.
grep -q '^!include' "$scratch/etc/mysql/mariadb.conf.d/70-quillon-server.cnf" && fail "the MariaDB sizing is on as installed"
[ -f "$scratch/usr/share/quillon/mariadb/quillon-server.cnf" ] || fail "the sizing values are not installed"
echo "packages install and start"
