# Sourced by the scripts that work in a Debian root of their own (fresh-root-check.sh,
# tests/packaging/test-install-upgrade.sh). They set $rootfs and add each mount point to
# $mounted; on exit every process whose root is $rootfs is stopped by its process id and
# the mounts are undone, newest first, also on failure.
mounted=()
root_cleanup() {
    local rc=$? p sig i
    if [ -d "$rootfs" ]; then
        for sig in TERM KILL; do
            for p in /proc/[0-9]*; do
                [ "$(readlink "$p/root" 2>/dev/null)" = "$rootfs" ] && kill -s "$sig" "${p#/proc/}" 2>/dev/null || true
            done
            [ "$sig" = TERM ] && sleep 2
        done
    fi
    for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
        umount -R "${mounted[$i]}" 2>/dev/null || umount -lR "${mounted[$i]}" 2>/dev/null || true
    done
    exit "$rc"
}
trap root_cleanup EXIT INT TERM
