#!/usr/bin/env bash
# Authenticode signing with a throwaway certificate authority made here: the signed exe
# verifies against that authority, and not against another one or after a flipped byte;
# a certificate the verifier does not trust makes the signing step fail.
#   tests/release/signing.sh BUILD OUT-FOLDER
# BUILD: the Windows launcher's build folder; its exe, signed, goes to OUT-FOLDER under the
# same name.
set -euo pipefail
build="$(realpath "$1")" out="$(realpath -m "$2")"
root="$(cd "$(dirname "$0")/../.." && pwd)"
. "$root/scripts/release/build-values.sh"
short="$(build_value "$build" MIVO_SHORT_NAME)" product="$(build_value "$build" MIVO_PRODUCT_NAME)"
exe="$build/$short.exe"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"

authority() {
  openssl req -x509 -new -newkey rsa:3072 -nodes -keyout "$1.key" -out "$1.crt" -days 2 \
    -subj "/CN=Mivo test $1" -addext "basicConstraints=critical,CA:TRUE" \
    -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
}
signer() {  # signer NAME AUTHORITY
  openssl req -x509 -new -newkey rsa:3072 -nodes -keyout "$1.key" -out "$1.crt" -days 2 \
    -subj "/CN=Mivo test code signing" -CA "$2.crt" -CAkey "$2.key" \
    -addext "basicConstraints=critical,CA:FALSE" -addext "keyUsage=critical,digitalSignature" \
    -addext "extendedKeyUsage=codeSigning" 2>/dev/null
  openssl pkcs12 -export -out "$1.p12" -inkey "$1.key" -in "$1.crt" -certfile "$2.crt" \
    -passout pass:"p4ss word" 2>/dev/null
}
authority ca
authority stranger
signer good ca
signer foreign stranger

fail() { echo "FAILED: $*"; exit 1; }
sign() { MIVO_SIGN_PKCS12="$1.p12" MIVO_SIGN_PASSWORD="p4ss word" MIVO_SIGN_CAFILE=ca.crt \
  "$root/scripts/release/sign.sh" "$build" "$2"; }

sign good signed.exe || fail "signing with a trusted certificate"
osslsigncode verify -CAfile ca.crt -in signed.exe > verify.txt 2>&1 || { cat verify.txt; fail "verify"; }
grep -qF "$product" verify.txt || fail "the product name ($product) is not in the signature"
osslsigncode verify -CAfile stranger.crt -in signed.exe > /dev/null 2>&1 && fail "another authority accepted it"

cp signed.exe flipped.exe
size=$(stat -c %s flipped.exe)
printf '\x55' | dd of=flipped.exe bs=1 seek=$((size / 3)) conv=notrunc status=none
cmp -s signed.exe flipped.exe && fail "the byte did not flip"
osslsigncode verify -CAfile ca.crt -in flipped.exe > /dev/null 2>&1 && fail "a flipped byte verified"

sign foreign foreign.exe 2>/dev/null && fail "a certificate of an untrusted authority signed"
[ ! -e foreign.exe ] || fail "an unverified signature was left behind"
# Removing the signature gives back the very bytes that were signed.
osslsigncode remove-signature -in signed.exe -out unsigned.exe > /dev/null
cmp -s unsigned.exe "$exe" || fail "the signature changed more than the signature"

mkdir -p "$out"
cp signed.exe "$out/$short.exe"
echo "signed and verified: $(sha256sum signed.exe | cut -d' ' -f1)"
