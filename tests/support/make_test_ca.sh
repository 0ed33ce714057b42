#!/usr/bin/env bash
# Writes a fresh test authority and a server certificate it signed for 127.0.0.1 and localhost:
#   DIR/ca.pem      the authority, for MIRVO_EXTRA_ROOT_CA (compiled into a test build)
#   DIR/server.pem  the server's certificate
#   DIR/server.key  the server's private key
# Usage: make_test_ca.sh DIR
set -euo pipefail
dir=${1:?usage: make_test_ca.sh DIR}
mkdir -p "$dir"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

openssl req -x509 -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -sha256 -days 30 \
  -subj "/CN=Mirvo Test Authority" \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
  -keyout "$work/ca.key" -out "$dir/ca.pem" 2>/dev/null
openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -sha256 \
  -subj "/CN=Mirvo Test Server" -keyout "$dir/server.key" -out "$work/server.csr" 2>/dev/null
cat > "$work/server.ext" <<'EXT'
basicConstraints=critical,CA:FALSE
keyUsage=critical,digitalSignature
extendedKeyUsage=serverAuth
subjectAltName=IP:127.0.0.1,DNS:localhost
EXT
openssl x509 -req -in "$work/server.csr" -CA "$dir/ca.pem" -CAkey "$work/ca.key" -CAcreateserial -CAserial "$work/ca.srl" \
  -days 30 -sha256 -extfile "$work/server.ext" -out "$dir/server.pem" 2>/dev/null
chmod 600 "$dir/server.key"
