#!/usr/bin/env bash
# Makes the update manifests the manifest tests check, signed with keys made here by the
# operator's own scripts (scripts/update-key.sh, scripts/release/sign-manifest.sh):
#   tests/update/make_vectors.sh FOLDER
set -euo pipefail
out=$1
root="$(cd "$(dirname "$0")/../.." && pwd)"
rm -rf "$out"
mkdir -p "$out"
cd "$out"
"$root/scripts/update-key.sh" key.pem > key.b64
"$root/scripts/update-key.sh" other.pem > other-key.b64
sign() { "$root/scripts/release/sign-manifest.sh" key.pem --text "$1"; }
text() {  # text VERSION URL SIZE SHA256 [PRODUCT] [PLATFORM]
  printf '{"product":"%s","platform":"%s","version":"%s","url":"%s","size":%s,"sha256":"%s"}' \
    "${5:-mivo-launcher}" "${6:-windows-x64}" "$1" "$2" "$3" "$4"
}
url=https://updates.mivo-dm.example/launcher/9.9.9/mivo-launcher.exe
sha=0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef

sign "$(text 9.9.9 "$url" 1234 "$sha")" > valid.json
sign "$(text 9.9.9 http://127.0.0.1:8080/launcher/mivo-launcher.exe 1234 "$sha")" > loopback.json
sign "$(text 9.9.9 "$url" 1234 "$sha" other-launcher)" > other-product.json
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
sign "$(text 9.9.9 "$url" 1234 "$sha" mivo-launcher linux-x64)" > linux-x64.json
printf '%s' "$(text 9.9.9 "$url" 1234 "$sha")" | sed 's/"platform":"windows-x64",//' > no-platform.text
sign "$(cat no-platform.text)" > no-platform.json
rm no-platform.text
"$root/scripts/release/sign-manifest.sh" other.pem --text "$(text 9.9.9 "$url" 1234 "$sha")" > other-signer.json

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
printf '{"manifest":"%s","signature":"%s"}\n' "$(printf '%s' "$manifest" | sed 's/"/\\"/g')" \
  "$(base64 -w0 der.sig)" > der-signature.json
head -c 60 valid.json > truncated.json
printf '{"manifest":"%s"}\n' "$(printf '%s' "$manifest" | sed 's/"/\\"/g')" > unsigned.json
rm -f der.sig
ls
