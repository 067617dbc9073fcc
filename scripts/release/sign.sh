#!/usr/bin/env bash
# Signs the Windows launcher built in BUILD with the operator's code-signing certificate
# (Authenticode, SHA-256) and verifies the signature:
#   MIVO_SIGN_PKCS12=cert.p12 MIVO_SIGN_PASSWORD=... scripts/release/sign.sh BUILD OUT.exe [IN.exe]
# IN.exe: the file to sign (default: the build's own, BUILD/SHORT-NAME.exe). The product
# name shown and the address beside it (https://MIVO_WEB_HOST/ unless MIVO_SIGN_URL says
# otherwise) are the build's. Optional: MIVO_SIGN_TIMESTAMP_URL (an RFC 3161 time-stamping
# service), MIVO_SIGN_CAFILE (the authorities to verify against; the system's by default).
# The password never appears on a command line.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
. "$root/scripts/release/build-values.sh"
build=${1:?usage: scripts/release/sign.sh BUILD OUT.exe [IN.exe]} out=${2:?usage: scripts/release/sign.sh BUILD OUT.exe [IN.exe]}
build_folder "$build"
in=${3:-$build/$(build_value "$build" MIVO_SHORT_NAME).exe}
[ -f "$in" ] || { echo "sign: no $in (build the launcher first)" >&2; exit 1; }
: "${MIVO_SIGN_PKCS12:?MIVO_SIGN_PKCS12 must name the certificate (PKCS#12)}"
[ -f "$MIVO_SIGN_PKCS12" ] || { echo "sign: no certificate at $MIVO_SIGN_PKCS12" >&2; exit 1; }

secret="$(mktemp)"
trap 'rm -f "$secret"' EXIT
chmod 600 "$secret"
printf '%s' "${MIVO_SIGN_PASSWORD-}" > "$secret"

args=(sign -pkcs12 "$MIVO_SIGN_PKCS12" -readpass "$secret" -h sha256
      -n "$(build_value "$build" MIVO_PRODUCT_NAME)"
      -i "${MIVO_SIGN_URL-https://$(main_web_host "$build")/}")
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
