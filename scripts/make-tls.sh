#!/usr/bin/env bash
# A small certificate authority and a server certificate for the database server.
#
#   make-tls.sh DIR NAME...
#
# NAMEs are the host names and IP addresses the desktops use to reach the server
# (the first one is also the certificate's common name). In DIR:
#   ca.pem           the authority's certificate: give it to every desktop
#   ca-key.pem       the authority's key (mode 600): keep it off the desktops
#   server-cert.pem  the server's certificate, signed by the authority
#   server-key.pem   the server's key (mode 600)
# An existing authority is kept, so a renewed server certificate needs no change on
# the desktops; an existing server certificate is kept while it is valid for 30 more
# days and still carries exactly these names.
set -euo pipefail

die() { echo "make-tls.sh: $*" >&2; exit 1; }

[ $# -ge 2 ] || die "usage: make-tls.sh DIR NAME..."
command -v openssl >/dev/null || die "openssl is not installed (run scripts/install-deps.sh)"
dir=$1
shift
mkdir -p "$dir"
umask 077

sans=""
for name in "$@"; do
    [[ $name =~ ^[A-Za-z0-9.:-]+$ ]] || die "not a host name or address: $name"
    if [[ $name =~ ^[0-9.]+$ || $name == *:* ]]; then entry="IP:$name"; else entry="DNS:$name"; fi
    sans=${sans:+$sans,}$entry
done

ca="$dir/ca.pem" ca_key="$dir/ca-key.pem" cert="$dir/server-cert.pem" key="$dir/server-key.pem"

if [ ! -s "$ca" ] || [ ! -s "$ca_key" ]; then
    openssl req -x509 -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -sha256 -days 3650 \
        -subj "/CN=Quillon database CA $(uname -n)" -keyout "$ca_key" -out "$ca" \
        -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null ||
        die "could not make the authority"
    rm -f "$cert" "$key"
fi

current_sans() {
    openssl x509 -in "$cert" -noout -ext subjectAltName 2>/dev/null | tail -n +2 |
        sed -e 's/^ *//' -e 's/IP Address:/IP:/g' -e 's/, /,/g'
}

if [ -s "$cert" ] && [ -s "$key" ] && openssl x509 -in "$cert" -noout -checkend $((30 * 86400)) >/dev/null 2>&1 &&
    openssl verify -CAfile "$ca" "$cert" >/dev/null 2>&1 && [ "$(current_sans)" = "$sans" ]; then
    exit 0
fi

request=$(mktemp)
extensions=$(mktemp)
trap 'rm -f "$request" "$extensions"' EXIT
printf '%s\n' "subjectAltName=$sans" "basicConstraints=critical,CA:FALSE" \
    "keyUsage=critical,digitalSignature,keyEncipherment" "extendedKeyUsage=serverAuth" >"$extensions"
openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -sha256 -subj "/CN=$1" \
    -keyout "$key" -out "$request" 2>/dev/null || die "could not make the server key"
openssl x509 -req -in "$request" -CA "$ca" -CAkey "$ca_key" -CAcreateserial -CAserial "$dir/ca.srl" \
    -sha256 -days 825 -extfile "$extensions" -out "$cert" 2>/dev/null || die "could not sign the server certificate"
chmod 600 "$ca_key" "$key"
chmod 644 "$ca" "$cert"
echo "make-tls.sh: server certificate for $sans in $dir"
