#!/usr/bin/env bash
# scripts/check-font.sh against made-up machines: stand-ins for dpkg and fc-list say
# which packages are installed and which fonts have the glyphs.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/quillon-font.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/bin"

wqy=/usr/share/fonts/truetype/wqy/wqy-microhei.ttc
droid=/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf
# dpkg -L PACKAGE: the files of the packages named in $INSTALLED.
cat >"$scratch/bin/dpkg" <<STUB
#!/usr/bin/env bash
[ "\$1" = -L ] || exit 2
case " \$INSTALLED " in
    *" \$2 "*) ;;
    *) echo "dpkg-query: package '\$2' is not installed" >&2; exit 1 ;;
esac
case \$2 in
    fonts-wqy-microhei) printf '%s\n' /. /usr/share/fonts/truetype/wqy $wqy ;;
    fonts-droid-fallback) printf '%s\n' /. /usr/share/fonts/truetype/droid $droid ;;
esac
STUB
# fc-list: the font files in $COVERING, in that order, whatever the pattern.
cat >"$scratch/bin/fc-list" <<'STUB'
#!/usr/bin/env bash
for f in $COVERING; do echo "$f: "; done
STUB
chmod +x "$scratch/bin/dpkg" "$scratch/bin/fc-list"

failures=0
check() {   # check NAME WANT(pass|fail) INSTALLED COVERING [EXPECTED_TEXT]
    local name=$1 want=$2 out rc=0
    out=$(INSTALLED=$3 COVERING=$4 PATH="$scratch/bin:$PATH" \
          bash "$root/scripts/check-font.sh" fonts-wqy-microhei 2>&1) || rc=$?
    local got=pass
    [ $rc = 0 ] || got=fail
    if [ "$got" != "$want" ] || { [ -n "${5:-}" ] && ! grep -qF "$5" <<<"$out"; }; then
        echo "FAIL: $name: wanted $want${5:+ saying '$5'}, got $got: $out" >&2
        failures=$((failures + 1))
    else
        echo "ok: $name"
    fi
}

check "listed font installed, another one listed first" pass \
    "fonts-droid-fallback fonts-wqy-microhei" "$droid $wqy" "$wqy"
check "listed font alone" pass "fonts-wqy-microhei" "$wqy" "$wqy"
check "listed font missing, another one has the glyphs" fail \
    "fonts-droid-fallback" "$droid" "fonts-wqy-microhei is not installed"
check "listed font installed but lacking the glyphs" fail \
    "fonts-wqy-microhei fonts-droid-fallback" "$droid" "no font of fonts-wqy-microhei"
check "no font at all" fail "" "" "not installed"
[ $failures = 0 ]
