#!/usr/bin/env bash
# Fails when the build, the tests, the demo or the fuzzers use a file that comes
# from a Debian package which scripts/install-deps.sh would not bring onto a new
# machine. A machine that has the package from before cannot hide it this way.
#   scripts/check-package-closure.sh BUILD_DIR [BUILD_DIR ...]
# Each BUILD_DIR must be configured (CMakeCache.txt and build.ninja present).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
[ $# -ge 1 ] || { echo "usage: $0 BUILD_DIR [BUILD_DIR ...]" >&2; exit 2; }

# Every program a script, test or fixture of ours runs. A new one belongs here.
tools=(cmake ninja g++ pkg-config clang clang++
       mariadbd mariadb-install-db mariadb mariadb-admin openssl
       Xvfb dpkg-deb cpack
       haproxy mariabackup mbstream socat wsrep_sst_mariabackup
       pdftotext pdfinfo
       dbus-daemon xdotool xwd xwdtopnm pnmtopng
       lintian man dpkg-shlibdeps dpkg-buildflags mmdebstrap)
tools+=(${QUILLON_EXTRA_TOOLS:-})
# The end-to-end tests: Debian's own python3 (not whatever python3 the PATH finds first), the
# accessibility bus and the module that drives it.
extra_files=(/usr/bin/python3 /usr/libexec/at-spi-bus-launcher /usr/lib/python3/dist-packages/pyatspi/__init__.py
             /usr/lib/*/girepository-1.0/Atspi-2.0.typelib)

# shellcheck source=install-deps.sh
listed=$(bash "$root/scripts/install-deps.sh" --list)

# Names of every package the list pulls in without recommends.
closure=$(apt-cache depends --recurse --no-recommends --no-suggests --no-conflicts \
              --no-breaks --no-replaces --no-enhances $listed 2>/dev/null \
          | grep -v '^ ' | tr -d '<>' | sed 's/:.*//' | sort -u)
if [ -z "$closure" ]; then
    echo "check-package-closure: apt-cache knows none of the listed packages (run 'apt-get update' first)" >&2
    exit 2
fi

declare -A wanted=()   # package -> what needed it
unowned=()

# The package that owns PATH, following links one step at a time (alternatives,
# merged /usr) until dpkg names an owner.
owner_of() {
    local p=$1 seen=0 out
    while [ $seen -lt 10 ]; do
        for candidate in "$p" "${p/#\/usr\/bin\//\/bin\/}" "${p/#\/usr\/sbin\//\/sbin\/}" "${p/#\/usr\/lib\//\/lib\/}"; do
            if out=$(dpkg -S "$candidate" 2>/dev/null); then
                # "pkg1:arch, pkg2: /path" -> one name per line
                printf '%s\n' "${out%%: /*}" | tr ',' '\n' | sed 's/^ *//; s/:.*//' | sort -u
                return 0
            fi
        done
        [ -L "$p" ] || break
        local next
        next=$(readlink "$p")
        case $next in /*) p=$next ;; *) p=$(cd "$(dirname "$p")" && cd "$(dirname "$next")" && pwd)/$(basename "$next") ;; esac
        seen=$((seen + 1))
    done
    return 1
}

need() {   # need PATH REASON
    local owners
    if ! owners=$(owner_of "$1"); then
        unowned+=("$1 ($2)")
        return
    fi
    # Any one owner in the closure is enough (a file in several packages).
    local o
    for o in $owners; do
        grep -qxF "$o" <<<"$closure" && return
    done
    for o in $owners; do wanted[$o]+="${wanted[$o]:+, }$2"; done
}

for build in "$@"; do
    cache=$build/CMakeCache.txt ninja=$build/build.ninja
    [ -f "$cache" ] && [ -f "$ninja" ] || { echo "check-package-closure: $build is not configured" >&2; exit 2; }

    # CMake package configs the configure step found.
    while IFS='=' read -r key dir; do
        pkgname=${key%%_DIR:PATH}
        config=$dir/${pkgname}Config.cmake
        [ -f "$config" ] || config=$dir/$(tr '[:upper:]' '[:lower:]' <<<"$pkgname")-config.cmake
        [ -f "$config" ] || config=$dir
        need "$config" "CMake package $pkgname"
    done < <(grep -E '^[A-Za-z0-9_]+_DIR:PATH=/' "$cache" | grep -v NOTFOUND)

    # System libraries on the link lines: absolute paths and -l names.
    compiler=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$cache")
    while read -r item; do
        case $item in
            /usr/*|/lib/*) need "$item" "linked library $(basename "$item")" ;;
            -l*)
                lib=$("${compiler:-c++}" -print-file-name="lib${item#-l}.so")
                [ "$lib" = "lib${item#-l}.so" ] && lib=$("${compiler:-c++}" -print-file-name="lib${item#-l}.a")
                need "$lib" "linked library $item" ;;
        esac
    done < <(grep -E '^ *LINK_(LIBRARIES|FLAGS) =' "$ninja" | sed 's/^[^=]*=//' | tr ' ' '\n' \
             | grep -E '^(/usr/|/lib/|-l)' | grep -vF "$build" | sort -u)

    # The fuzzers' runtime, when this is the fuzz build.
    if grep -q '^QUILLON_FUZZ:BOOL=ON' "$cache"; then
        need "$("$compiler" -print-resource-dir)/lib/linux/libclang_rt.fuzzer-x86_64.a" "libFuzzer runtime"
    fi
done

for t in "${tools[@]}"; do
    if path=$(command -v "$t"); then
        need "$path" "tool $t"
    else
        unowned+=("$t (tool not installed)")
    fi
done

for f in "${extra_files[@]}"; do need "$f" "end-to-end tests: $f"; done

# Run-time pieces no link line shows.
plugins=$(find /usr/lib -maxdepth 3 -type d -path '*/qt6/plugins' | head -1)
need "$plugins/sqldrivers/libqsqlmysql.so" "Qt MySQL driver"
need "$plugins/platforms/libqoffscreen.so" "Qt offscreen platform"
need "$plugins/platforms/libqxcb.so" "Qt X11 platform (demo under Xvfb)"
need /usr/lib/galera/libgalera_smm.so "Galera replication provider (scripts/cluster.sh)"
# Labels use the full-width colon and stop; cases and names may be Chinese. The list's
# own font must have them: another font that happens to be installed proves nothing.
font_package=fonts-wqy-microhei
command -v fc-list >/dev/null && need "$(command -v fc-list)" "tool fc-list"
font_problem=
if ! grep -qxF "$font_package" <<<"$listed"; then
    font_problem="$font_package is not in scripts/install-deps.sh"
elif ! why=$(bash "$root/scripts/check-font.sh" "$font_package" 2>&1 >/dev/null); then
    font_problem=${why:-the check of $font_package failed}
fi

status=0
if [ ${#wanted[@]} -gt 0 ]; then
    echo "check-package-closure: used but not brought in by scripts/install-deps.sh:" >&2
    for p in $(printf '%s\n' "${!wanted[@]}" | sort); do
        echo "  $p  (for ${wanted[$p]})" >&2
    done
    status=1
fi
if [ ${#unowned[@]} -gt 0 ]; then
    echo "check-package-closure: used but owned by no Debian package:" >&2
    printf '  %s\n' "${unowned[@]}" >&2
    status=1
fi
if [ -n "$font_problem" ]; then
    echo "check-package-closure: the font for full-width punctuation and CJK: $font_problem" >&2
    status=1
fi
[ $status = 0 ] && echo "check-package-closure: every package used is in the install list's closure"
exit $status
