#!/usr/bin/env bash
# Signs an exe with the operator's code-signing certificate (Authenticode, SHA-256) and
# verifies the signature:
#   MIVO_SIGN_PKCS12=cert.p12 MIVO_SIGN_PASSWORD=... scripts/release/sign.sh IN.exe OUT.exe
# Optional: MIVO_SIGN_TIMESTAMP_URL (an RFC 3161 time-stamping service), MIVO_SIGN_URL (the
# address shown with the product name), MIVO_SIGN_CAFILE (the authorities to verify
# against; the system's by default), MIVO_SIGN_PRODUCT (the product name shown: the
# profile's; release.sh sets it). The password never appears on a command line.
set -euo pipefail
in=$1 out=$2
: "${MIVO_SIGN_PKCS12:?MIVO_SIGN_PKCS12 must name the certificate (PKCS#12)}"
[ -f "$MIVO_SIGN_PKCS12" ] || { echo "sign: no certificate at $MIVO_SIGN_PKCS12" >&2; exit 1; }

secret="$(mktemp)"
trap 'rm -f "$secret"' EXIT
chmod 600 "$secret"
printf '%s' "${MIVO_SIGN_PASSWORD-}" > "$secret"

args=(sign -pkcs12 "$MIVO_SIGN_PKCS12" -readpass "$secret" -h sha256 -n "${MIVO_SIGN_PRODUCT:-Mivo DM Launcher}")
[ -n "${MIVO_SIGN_URL-}" ] && args+=(-i "$MIVO_SIGN_URL")
[ -n "${MIVO_SIGN_TIMESTAMP_URL-}" ] && args+=(-ts "$MIVO_SIGN_TIMESTAMP_URL")
rm -f "$out"
osslsigncode "${args[@]}" -in "$in" -out "$out" >/dev/null

verify=(verify -in "$out")
[ -n "${MIVO_SIGN_CAFILE-}" ] && verify+=(-CAfile "$MIVO_SIGN_CAFILE")
if ! osslsigncode "${verify[@]}" > "$out.verify" 2>&1; then
  cat "$out.verify" >&2
  rm -f "$out" "$out.verify"
  echo "sign: the signature does not verify" >&2
  exit 1
fi
rm -f "$out.verify"
