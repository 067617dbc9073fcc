#!/usr/bin/env bash
# Writes the update manifest for a released exe, signed with the operator's update key:
#   scripts/release/sign-manifest.sh PRIVATE-KEY.pem EXE VERSION URL PLATFORM > latest.json
# PLATFORM is the kind of launcher the exe is: windows-x64 or linux-x64; a launcher takes
# only a file of its own kind.
# or, for a manifest text of one's own (the tests' way):
#   scripts/release/sign-manifest.sh PRIVATE-KEY.pem --text TEXT
# The signature is ECDSA P-256 over SHA-256 of the manifest text, as raw r||s in base64.
set -euo pipefail
key=$1
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
if [ "$2" = --text ]; then
  printf '%s' "$3" > "$work/manifest"
else
  exe=$2 version=$3 url=$4 platform=${5-}
  [[ "$platform" =~ ^(windows-x64|linux-x64)$ ]] || { echo "sign-manifest: bad platform '$platform' (windows-x64 or linux-x64)" >&2; exit 1; }
  [[ "$version" =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] || { echo "sign-manifest: bad version $version" >&2; exit 1; }
  [[ "$url" =~ ^https?://[A-Za-z0-9._~%/:?=\&+-]+$ ]] || { echo "sign-manifest: bad URL $url" >&2; exit 1; }
  size=$(stat -c %s "$exe")
  sha=$(sha256sum "$exe" | cut -d' ' -f1)
  printf '{"product":"mivo-launcher","platform":"%s","version":"%s","url":"%s","size":%s,"sha256":"%s"}' \
    "$platform" "$version" "$url" "$size" "$sha" > "$work/manifest"
fi
openssl dgst -sha256 -sign "$key" -out "$work/signature.der" "$work/manifest"
# DER SEQUENCE { INTEGER r, INTEGER s } -> r and s as 32 bytes each, in hexadecimal.
hex="$(openssl asn1parse -inform DER -in "$work/signature.der" |
  awk -F: '/INTEGER/ {printf "%64s", $NF}' | tr ' ' 0)"
[ "${#hex}" = 128 ] || { echo "sign-manifest: unexpected signature" >&2; exit 1; }
signature="$(printf "$(printf '%s' "$hex" | sed 's/../\\x&/g')" | base64 -w0)"
# As a JSON string: backslashes and quotes escaped (the text is one line).
printf '{"manifest":"%s","signature":"%s"}\n' "$(sed 's/\\/\\\\/g; s/"/\\"/g' "$work/manifest")" "$signature"
