#!/usr/bin/env bash
# Makes the operator's update signing key pair and prints the value for MIVO_UPDATE_KEY:
#   scripts/update-key.sh PRIVATE-KEY.pem
# Keep the private key off the web host (best: offline); releases are signed with it
# (MIVO_UPDATE_SIGNING_KEY=PRIVATE-KEY.pem scripts/release.sh ...).
set -euo pipefail
key=${1:?usage: scripts/update-key.sh PRIVATE-KEY.pem}
[ -e "$key" ] && { echo "update-key: $key exists; not overwritten" >&2; exit 1; }
(umask 077 && openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 \
  -pkeyopt ec_param_enc:named_curve -out "$key" 2>/dev/null)
# The public key's uncompressed point: the last 65 bytes of its SubjectPublicKeyInfo.
openssl pkey -in "$key" -pubout -outform DER | tail -c 65 | base64 -w0
echo
