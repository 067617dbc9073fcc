#!/usr/bin/env bash
# Makes an update signing key pair and prints its public key (the value for
# MIVO_UPDATE_KEYS) on standard output, and its key id (how manifests name it) on
# standard error:
#   scripts/update-key.sh PRIVATE-KEY.pem
# Make two: the everyday key and a backup kept offline; build both into the launcher
# (-DMIVO_UPDATE_KEYS=EVERYDAY,BACKUP). Keep private keys off the web host and out of the
# work tree; releases are signed with one (MIVO_UPDATE_SIGNING_KEY=... scripts/release.sh).
#   scripts/update-key.sh --public PRIVATE-KEY.pem   prints the public key of an existing one
set -euo pipefail
if [ "${1-}" = --public ]; then
  key=${2:?usage: scripts/update-key.sh --public PRIVATE-KEY.pem}
else
  key=${1:?usage: scripts/update-key.sh PRIVATE-KEY.pem}
  [ -e "$key" ] && { echo "update-key: $key exists; not overwritten" >&2; exit 1; }
  (umask 077 && openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 \
    -pkeyopt ec_param_enc:named_curve -out "$key" 2>/dev/null)
fi
# The public key's uncompressed point: the last 65 bytes of its SubjectPublicKeyInfo.
openssl pkey -in "$key" -pubout -outform DER | tail -c 65 | base64 -w0
echo
echo "update-key: key id $(openssl pkey -in "$key" -pubout -outform DER | tail -c 65 | sha256sum | cut -c1-16)" >&2
