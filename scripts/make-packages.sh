#!/usr/bin/env bash
# Builds the .deb packages an office deploys, from an optimised build of its own
# (never the Debug test build): Release with Debian's hardening flags, programs
# stripped (no debug-symbol packages), shared-library dependencies from
# dpkg-shlibdeps. Then runs lintian over every package: no errors, no warnings.
#   bash scripts/make-packages.sh [OUT_DIR]          (default: build-packages/)
# Settings (environment):
#   QUILLON_PACKAGE_MAINTAINER  "Name <address>" for the packages' Maintainer field
#   QUILLON_PACKAGE_VERSION     package version (default: the program version .1)
#   QUILLON_PACKAGE_BUILD_DIR   the build folder (default: build-packages)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${QUILLON_PACKAGE_BUILD_DIR:-$root/build-packages}
out=${1:-$build}

bash "$root/scripts/install-deps.sh"
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cppflags=$(dpkg-buildflags --get CPPFLAGS)
cxxflags=$(dpkg-buildflags --get CXXFLAGS)
ldflags=$(dpkg-buildflags --get LDFLAGS)
# Debug information would only be stripped again.
cxxflags=$(sed -e 's/\(^\| \)-g\( \|$\)/ /' <<<"$cxxflags")
# Unset means the default, also after a run that set it (the build folder keeps the value).
settings=()
for name in QUILLON_PACKAGE_MAINTAINER QUILLON_PACKAGE_VERSION; do
    if [ -n "${!name:-}" ]; then settings+=("-D$name=${!name}"); else settings+=("-U$name"); fi
done
mkdir -p "$build"
log=$build/configure-packages.log
# The optimisation level comes from the Debian flags (-O2), not CMake's Release default.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE=-DNDEBUG \
    -DCMAKE_CXX_FLAGS="$cppflags $cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" \
    -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON "${settings[@]}" >"$log" 2>&1 || { cat "$log" >&2; exit 1; }
bash "$root/scripts/check-package-closure.sh" "$build"
# Only what the packages hold: the tests and benchmarks stay in the test build.
cmake --build "$build" -j"$(nproc)" --target quillon_client quillon_manager quillon_admin
(cd "$build" && rm -f quillon-*.deb && cpack -G DEB >cpack.log) || { cat "$build/cpack.log" >&2; exit 1; }
mkdir -p "$out"
debs=()
for deb in "$build"/quillon-*.deb; do
    [ "$out" -ef "$build" ] || cp "$deb" "$out/"
    debs+=("$out/$(basename "$deb")")
done
printf '%s\n' "${debs[@]}"
# Overrides travel in the packages (/usr/share/lintian/overrides), each with its reason.
lintian --fail-on error,warning "${debs[@]}"
echo "lintian: no errors, no warnings"
