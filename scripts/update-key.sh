#!/usr/bin/env bash
# Makes an update signing key pair and prints its public key (the value for
# MIVO_UPDATE_KEYS) on standard output, and its key id (how manifests name it) on
# standard error:
#   scripts/update-key.sh PRIVATE-KEY.pem
# Make two: the everyday key and a backup kept offline; build both into the launcher
# (-DMIVO_UPDATE_KEYS=EVERYDAY,BACKUP). Keep private keys off the web host and out of the
# work tree; releases are signed with one (MIVO_UPDATE_SIGNING_KEY=... scripts/release.sh).
#   scripts/update-key.sh --public PRIVATE-KEY.pem   prints the public key of an existing one
#   scripts/update-key.sh --public pkcs11:token=T;object=O
#                                                   the same for a key kept on a token (made
#                                                   there, e.g. with pkcs11-tool --keypairgen)
set -euo pipefail
if [ "${1-}" = --public ]; then
  key=${2:?usage: scripts/update-key.sh --public PRIVATE-KEY.pem|pkcs11:URI}
  case "$key" in
    pkcs11:*)
      # A key on a token: its public half, read without the PIN (the URI's attributes
      # but for type and PIN).
      uri="${key%%\?*}"
      uri="$(printf '%s' "$uri" | sed 's/;type=[a-z-]*//g')"
      der="$(mktemp)"
      trap 'rm -f "$der"' EXIT
      openssl pkey -engine pkcs11 -pubin -inform engine -in "$uri;type=public" -pubout \
        -outform DER -out "$der" 2> /dev/null && [ -s "$der" ] ||
        { echo "update-key: no public key on the token at $uri" >&2; exit 1; }
      tail -c 65 "$der" | base64 -w0
      echo
      echo "update-key: key id $(tail -c 65 "$der" | sha256sum | cut -c1-16)" >&2
      exit 0
      ;;
  esac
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
