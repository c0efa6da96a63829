#!/usr/bin/env bash
# Makes the publisher fixtures of the tests and the demo from the sample service pack:
#   root.pem, intermediate.pem     a CA and the intermediate CA it issues
#   publisher.pem, publisher.key   a code-signing certificate issued by the intermediate
#   other.pem, other.key           an unrelated publisher (self-signed, code signing)
#   <name>.sha256                  SHA-256 of each certificate's DER bytes (64 hexadecimal digits)
#   spsample-signed.exe            signed by the publisher, with the whole chain
#   spsample-other.exe             signed by the other publisher
#   spsample-unsigned.exe          the sample as built
#   spsample-changed.exe           signed by the publisher, then one byte of its DOS stub changed
#
#   bash make_fixtures.sh <spsample.exe> <output folder>
set -euo pipefail
sample=${1:?usage: make_fixtures.sh SPSAMPLE OUTPUT}
out=${2:?usage: make_fixtures.sh SPSAMPLE OUTPUT}
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

ext() { printf '%s\n' "$@" >"$work/ext.cnf"; echo "$work/ext.cnf"; }
key() { openssl genrsa -out "$1" 2048 2>/dev/null; }

key root.key
openssl req -x509 -new -key root.key -sha256 -days 3650 -set_serial 1 -subj "/CN=torvane sample root" \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" -out root.pem
key intermediate.key
openssl req -new -key intermediate.key -subj "/CN=torvane sample intermediate" -out intermediate.csr
openssl x509 -req -in intermediate.csr -CA root.pem -CAkey root.key -set_serial 2 -days 3650 -sha256 \
  -extfile "$(ext 'basicConstraints=critical,CA:TRUE' 'keyUsage=critical,keyCertSign,cRLSign')" \
  -out intermediate.pem 2>/dev/null
key publisher.key
openssl req -new -key publisher.key -subj "/CN=torvane sample publisher" -out publisher.csr
openssl x509 -req -in publisher.csr -CA intermediate.pem -CAkey intermediate.key -set_serial 3 -days 3650 -sha256 \
  -extfile "$(ext 'basicConstraints=critical,CA:FALSE' 'keyUsage=critical,digitalSignature' \
                  'extendedKeyUsage=codeSigning')" -out publisher.pem 2>/dev/null
key other.key
openssl req -x509 -new -key other.key -sha256 -days 3650 -set_serial 4 -subj "/CN=other publisher" \
  -addext "basicConstraints=critical,CA:FALSE" -addext "keyUsage=critical,digitalSignature" \
  -addext "extendedKeyUsage=codeSigning" -out other.pem
cat publisher.pem intermediate.pem root.pem >chain.pem

for cert in root intermediate publisher other; do
  openssl x509 -in $cert.pem -outform der | sha256sum | cut -d' ' -f1 >$cert.sha256
done

cp "$sample" spsample-unsigned.exe
osslsigncode sign -certs chain.pem -key publisher.key -h sha256 -in "$sample" -out spsample-signed.exe >/dev/null
osslsigncode sign -certs other.pem -key other.key -h sha256 -in "$sample" -out spsample-other.exe >/dev/null
# One byte of "This program cannot be run in DOS mode." (offset 0x4E on): the program still runs,
# its length stays, and only the signature's digest tells.
cp spsample-signed.exe spsample-changed.exe
printf 'X' | dd of=spsample-changed.exe bs=1 seek=$((0x50)) conv=notrunc status=none
cmp -s spsample-signed.exe spsample-changed.exe && { echo "make_fixtures: the byte did not change" >&2; exit 1; }

cp root.pem intermediate.pem publisher.pem publisher.key other.pem other.key chain.pem ./*.sha256 ./spsample-*.exe "$out/"
