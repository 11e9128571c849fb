#!/bin/sh
# Makes the test certificates in folder $1 (EC P-256 keys, valid 30 days):
#   ca.pem, ca.key                 trusted test CA
#   server.pem, server.key         127.0.0.1 and localhost, signed by the test CA
#   wrong-name.pem, wrong-name.key only "wrong.example", signed by the test CA
#   untrusted-ca.pem, .key         a second CA that nobody trusts
#   untrusted.pem, untrusted.key   127.0.0.1 and localhost, signed by the untrusted CA
set -eu
D=$1
cd "$D"
umask 077

key() { openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$1" 2>/dev/null; }

ca() { # name subject
  key "$1.key"
  openssl req -x509 -new -key "$1.key" -out "$1.pem" -days 30 -subj "$2" \
    -addext "basicConstraints=critical,CA:TRUE" \
    -addext "keyUsage=critical,keyCertSign,cRLSign" \
    -addext "subjectKeyIdentifier=hash"
}

leaf() { # name ca san
  key "$1.key"
  openssl req -new -key "$1.key" -out "$1.csr" -subj "/CN=$1"
  cat > "$1.ext" <<EXT
basicConstraints=critical,CA:FALSE
keyUsage=critical,digitalSignature,keyEncipherment
extendedKeyUsage=serverAuth
subjectKeyIdentifier=hash
authorityKeyIdentifier=keyid
subjectAltName=$3
EXT
  openssl x509 -req -in "$1.csr" -CA "$2.pem" -CAkey "$2.key" -CAcreateserial \
    -out "$1.pem" -days 30 -extfile "$1.ext" 2>/dev/null
  rm -f "$1.csr" "$1.ext"
}

ca ca "/CN=Tolvane Test CA"
ca untrusted-ca "/CN=Tolvane Untrusted Test CA"
leaf server ca "DNS:localhost,IP:127.0.0.1"
leaf wrong-name ca "DNS:wrong.example"
leaf untrusted untrusted-ca "DNS:localhost,IP:127.0.0.1"
# Readable by peers that drop privileges (the folder itself stays private to its owner).
chmod 0644 ./*.pem ./*.key
