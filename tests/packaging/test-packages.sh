#!/usr/bin/env bash
# Builds the two .deb packages, unpacks them into a scratch root and starts each
# installed program offscreen far enough to show its first window.
set -euo pipefail
build=$1
scratch=$(mktemp -d "${TMPDIR:-/tmp}/quillon-pkg.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

cd "$build"
rm -f quillon-*.deb
cpack -G DEB >/dev/null
fail() { echo "FAIL: $*" >&2; exit 1; }

for pkg in quillon-client quillon-manager; do
    deb=$(ls "$pkg"_*.deb) || fail "$pkg package not built"
    # Read whole outputs first: grep -q closing a pipe early would fail the pipeline.
    info=$(dpkg-deb --info "$deb")
    grep -q 'Depends:.*libqt6sql6-mysql' <<<"$info" || fail "$pkg lacks the Qt MySQL driver dependency"
    grep -q 'Depends:.*fonts-wqy-microhei' <<<"$info" || fail "$pkg lacks a font with full-width and CJK glyphs"
    conffiles=$(dpkg-deb --ctrl-tarfile "$deb" | tar -xO ./conffiles)
    grep -q '^/etc/quillon/' <<<"$conffiles" || fail "$pkg has no conffiles"
    dpkg-deb -x "$deb" "$scratch"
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
# The nightly backup ships as units the package does not enable.
units="$scratch/usr/lib/systemd/system"
[ -f "$units/quillon-backup.service" ] && [ -f "$units/quillon-backup.timer" ] || fail "backup units not installed"
grep -q '^ExecStart=/usr/bin/quillon_admin backup ' "$units/quillon-backup.service" || fail "backup service does not run quillon_admin backup"
[ ! -e "$scratch/etc/systemd/system/timers.target.wants/quillon-backup.timer" ] || fail "backup timer enabled by the package"
control=$(dpkg-deb --ctrl-tarfile "$(ls quillon-manager_*.deb)" | tar -t)
if grep -q postinst <<<"$control"; then fail "the console package has a postinst; check it leaves the backup timer disabled"; fi
echo "packages install and start"
