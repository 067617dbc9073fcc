#!/usr/bin/env bash
# Makes the update manifests the manifest tests check, signed with keys made here by the
# operator's own scripts (scripts/update-key.sh, scripts/release/sign-manifest.sh):
#   tests/update/make_vectors.sh FOLDER PRODUCT
# PRODUCT: the short name of the launcher under test, the product its manifests name.
set -euo pipefail
out=$1 product=$2
root="$(cd "$(dirname "$0")/../.." && pwd)"
rm -rf "$out"
mkdir -p "$out"
cd "$out"
"$root/scripts/update-key.sh" key.pem > key.b64 2> /dev/null
"$root/scripts/update-key.sh" backup.pem > backup-key.b64 2> /dev/null
"$root/scripts/update-key.sh" other.pem > other-key.b64 2> /dev/null
signWith() { "$root/scripts/release/sign-manifest.sh" --key "$1" --text "$2"; }
sign() { signWith key.pem "$1"; }
# text VERSION URL SIZE SHA256 [MORE-MEMBERS] [PRODUCT] [PLATFORM]: serial 5, expiring in
# 2099, unless MORE-MEMBERS (",..." after the usual ones) or an edit says otherwise.
text() {
  printf '{"product":"%s","platform":"%s","version":"%s","url":"%s","size":%s,"sha256":"%s"%s}' \
    "${6:-$product}" "${7:-windows-x64}" "$1" "$2" "$3" "$4" "${5-,\"serial\":5,\"expires\":\"2099-01-01T00:00:00Z\"}"
}
url=https://updates.mivo-dm.example/launcher/9.9.9/mivo-launcher.exe
sha=0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef
usual=',"serial":5,"expires":"2099-01-01T00:00:00Z"'

sign "$(text 9.9.9 "$url" 1234 "$sha")" > valid.json
signWith backup.pem "$(text 9.9.9 "$url" 1234 "$sha")" > backup-key.json
sign "$(text 9.9.9 http://127.0.0.1:8080/launcher/mivo-launcher.exe 1234 "$sha")" > loopback.json
sign "$(text 9.9.9 "$url" 1234 "$sha" "$usual" "other-$product")" > other-product.json
sign "$(text 0.1.0 "$url" 1234 "$sha")" > equal-version.json
sign "$(text 0.0.9 "$url" 1234 "$sha")" > older-version.json
sign "$(text 1.2 "$url" 1234 "$sha")" > malformed-version.json
sign "$(text 9.9.9 "$url" 67108865 "$sha")" > too-large-file.json
sign "$(text 9.9.9 "$url" 1234 "${sha^^}")" > upper-case-hash.json
sign "$(text 9.9.9 http://updates.mivo-dm.example/mivo-launcher.exe 1234 "$sha")" > plain-http.json
# Plain http to hosts that look like loopback addresses and are not: names to resolve.
n=0
for host in 127.0.0. 127... 127.0.0.256 127.0.0.08 127.0.0.1.2 0127.0.0.1; do
  n=$((n + 1))
  sign "$(text 9.9.9 "http://$host:8080/mivo-launcher.exe" 1234 "$sha")" > "not-loopback-$n.json"
done
sign "$(text 9.9.9 "$url" 1234 "$sha" "$usual" "$product" linux-x64)" > linux-x64.json
sign "$(text 9.9.9 "$url" 1234 "$sha" "$usual" | sed 's/"platform":"windows-x64",//')" > no-platform.json
# Serials, expiry and rollout.
sign "$(text 9.9.9 "$url" 1234 "$sha" ',"expires":"2099-01-01T00:00:00Z"')" > no-serial.json
sign "$(text 9.9.9 "$url" 1234 "$sha" ',"serial":0,"expires":"2099-01-01T00:00:00Z"')" > serial-zero.json
sign "$(text 9.9.9 "$url" 1234 "$sha" ',"serial":5,"expires":"2020-01-01T00:00:00Z"')" > expired.json
sign "$(text 9.9.9 "$url" 1234 "$sha" ',"serial":5,"expires":"2099-02-29T00:00:00Z"')" > bad-expiry.json
sign "$(text 9.9.9 "$url" 1234 "$sha" ',"serial":5')" > no-expiry.json
sign "$(text 9.9.9 "$url" 1234 "$sha" "$usual,\"rollout\":30")" > rollout-30.json
sign "$(text 9.9.9 "$url" 1234 "$sha" "$usual,\"rollout\":0")" > rollout-0.json
sign "$(text 9.9.9 "$url" 1234 "$sha" "$usual,\"rollout\":101")" > rollout-101.json
# Mirrors of the file: each one allowed like the address, at most eight.
mirror=https://cdn.mivo-dm.example/launcher/9.9.9/mivo-launcher.exe
sign "$(text 9.9.9 "$url" 1234 "$sha" "$usual,\"mirrors\":[\"$mirror\",\"http://127.0.0.1:8080/m.exe\"]")" > mirrors.json
sign "$(text 9.9.9 "$url" 1234 "$sha" "$usual,\"mirrors\":[\"http://cdn.mivo-dm.example/m.exe\"]")" > plain-http-mirror.json
sign "$(text 9.9.9 "$url" 1234 "$sha" "$usual,\"mirrors\":\"$mirror\"")" > mirrors-not-a-list.json
sign "$(text 9.9.9 "$url" 1234 "$sha" "$usual,\"mirrors\":[$(printf '"%s",' "$mirror" "$mirror" "$mirror" "$mirror" "$mirror" "$mirror" "$mirror" "$mirror" "$mirror" | sed 's/,$//')]")" > nine-mirrors.json
signWith other.pem "$(text 9.9.9 "$url" 1234 "$sha")" > other-signer.json
# Another key's signature under a trusted key's id.
sed "s/\"key\":\"[0-9a-f]*\"/\"key\":\"$(sed 's/.*"key":"\([0-9a-f]*\)".*/\1/' valid.json)\"/" other-signer.json > forged-key-id.json
sed 's/,"key":"[0-9a-f]*"//' valid.json > no-key-id.json

# Tampered copies of the valid document.
sed 's/9\.9\.9/9.9.8/' valid.json > flipped-text.json
signature="$(sed 's/.*"signature":"\([^"]*\)".*/\1/' valid.json)"
flipped="$(printf '%s' "$signature" | base64 -d | od -An -v -tx1 | tr -d ' \n' |
  sed 's/^\(..\)/\1 /' | { read -r first rest; printf '%02x%s' $((0x$first ^ 0x01)) "$rest"; } |
  sed 's/../\\x&/g')"
sed "s|$signature|$(printf "$flipped" | base64 -w0)|" valid.json > flipped-signature.json
# The DER form that OpenSSL writes, instead of the raw r||s.
manifest="$(sed 's/^{"manifest":"\(.*\)","signature".*/\1/; s/\\"/"/g' valid.json)"
printf '%s' "$manifest" | openssl dgst -sha256 -sign key.pem -out der.sig
keyId="$(sed 's/.*"key":"\([0-9a-f]*\)".*/\1/' valid.json)"
printf '{"manifest":"%s","signature":"%s","key":"%s"}\n' "$(printf '%s' "$manifest" | sed 's/"/\\"/g')" \
  "$(base64 -w0 der.sig)" "$keyId" > der-signature.json
head -c 60 valid.json > truncated.json
printf '{"manifest":"%s","key":"%s"}\n' "$(printf '%s' "$manifest" | sed 's/"/\\"/g')" "$keyId" > unsigned.json
rm -f der.sig
ls
