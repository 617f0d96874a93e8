#!/usr/bin/env bash
# Proves that the font package the install list names is installed and that
# fontconfig finds, among that package's own files, a font with the glyphs the forms
# need: the full-width colon and stop the labels and audit lines use, and Chinese.
# Other fonts on the machine are not judged, whichever fontconfig lists first.
#   scripts/check-font.sh PACKAGE    prints the font file; fails with the reason
set -euo pipefail
package=${1:?usage: check-font.sh PACKAGE}
glyphs='ff1a ff0e 4e2d 6587 5b57'

if ! files=$(dpkg -L "$package" 2>/dev/null); then
    echo "$package is not installed" >&2
    exit 1
fi
command -v fc-list >/dev/null || { echo "fc-list is not installed (package fontconfig)" >&2; exit 1; }
covering=$(fc-list ":charset=$glyphs" file | sed 's/: *$//')
while IFS= read -r font; do
    [ -n "$font" ] && grep -qxF "$font" <<<"$files" && { echo "$font"; exit 0; }
done <<<"$covering"
echo "no font of $package has U+${glyphs// /, U+} as fontconfig sees it" >&2
exit 1
