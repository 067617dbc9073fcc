#!/usr/bin/env bash
# Writes a signed update manifest (to standard output), with the operator's update key.
#
# For the exe that will be published (the final file: after any Authenticode signing):
#   scripts/release/sign-manifest.sh --key PRIVATE-KEY.pem --exe mivo-launcher.exe \
#     --version X.Y.Z --url https://... --platform windows-x64 --serial N \
#     [--expires YYYY-MM-DDTHH:MM:SSZ | --days DAYS] [--rollout PERCENT] > latest.json
# To renew a published manifest (a new serial and expiry, and a rollout), the same file:
#   scripts/release/sign-manifest.sh --key PRIVATE-KEY.pem --renew latest.json --serial N \
#     [--expires ... | --days DAYS] [--rollout PERCENT] > latest.json.new
# A text of one's own (the tests' way):
#   scripts/release/sign-manifest.sh --key PRIVATE-KEY.pem --text TEXT
#
# PLATFORM is the kind of launcher the exe is: windows-x64 or linux-x64. SERIAL must rise
# with every manifest published (launchers refuse a lower one). The manifest expires DAYS
# (default 180) days from now unless --expires says when. PERCENT (0-100, default 100):
# the share of launchers that take the offer.
# The signature is ECDSA P-256 over SHA-256 of the manifest text, as raw r||s in base64;
# "key" names the signing key by its id (scripts/update-key.sh prints it).
set -euo pipefail
fail() { echo "sign-manifest: $*" >&2; exit 1; }
key='' exe='' version='' url='' platform='' serial='' expires='' days=180 rollout='' text='' renew=''
while [ $# -gt 0 ]; do
  [ $# -ge 2 ] || fail "$1 needs a value"
  case "$1" in
    --key) key=$2 ;; --exe) exe=$2 ;; --version) version=$2 ;; --url) url=$2 ;;
    --platform) platform=$2 ;; --serial) serial=$2 ;; --expires) expires=$2 ;;
    --days) days=$2 ;; --rollout) rollout=$2 ;; --text) text=$2 ;; --renew) renew=$2 ;;
    *) fail "unknown option $1" ;;
  esac
  shift 2
done
[ -f "$key" ] || fail "--key names no file"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

if [ -n "$text" ]; then
  printf '%s' "$text" > "$work/manifest"
else
  if [ -n "$renew" ]; then
    [ -f "$renew" ] || fail "--renew names no file"
    # The published offer's own members, read back from its signed text.
    eval "$(node -e '
      const outer = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8"));
      const inner = JSON.parse(outer.manifest);
      for (const name of ["platform", "version", "url", "size", "sha256"])
        console.log(`${name}=${JSON.stringify(String(inner[name] ?? ""))}`);
    ' "$renew")"
  else
    [ -f "$exe" ] || fail "--exe names no file"
    size=$(stat -c %s "$exe")
    sha256=$(sha256sum "$exe" | cut -d' ' -f1)
  fi
  [[ "$platform" =~ ^(windows-x64|linux-x64)$ ]] || fail "bad platform '$platform' (windows-x64 or linux-x64)"
  [[ "$version" =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "bad version '$version'"
  [[ "$url" =~ ^https?://[A-Za-z0-9._~%/:?=\&+-]+$ ]] || fail "bad URL '$url'"
  [[ "$serial" =~ ^[1-9][0-9]{0,15}$ ]] || fail "bad serial '$serial' (a positive integer, higher than the last one published)"
  if [ -z "$expires" ]; then
    [[ "$days" =~ ^[1-9][0-9]{0,3}$ ]] || fail "bad --days '$days'"
    expires=$(date -u -d "+$days days" +%Y-%m-%dT%H:%M:%SZ)
  fi
  [[ "$expires" =~ ^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z$ ]] &&
    date -u -d "${expires%Z}" > /dev/null 2>&1 || fail "bad expiry '$expires' (YYYY-MM-DDTHH:MM:SSZ)"
  [ "$(date -u -d "${expires%Z}" +%s)" -gt "$(date -u +%s)" ] || fail "the expiry $expires has passed"
  rolloutMember=''
  if [ -n "$rollout" ]; then
    [[ "$rollout" =~ ^(100|[1-9]?[0-9])$ ]] || fail "bad rollout '$rollout' (0 to 100)"
    rolloutMember=",\"rollout\":$rollout"
  fi
  printf '{"product":"mivo-launcher","platform":"%s","version":"%s","url":"%s","size":%s,"sha256":"%s","serial":%s,"expires":"%s"%s}' \
    "$platform" "$version" "$url" "$size" "$sha256" "$serial" "$expires" "$rolloutMember" > "$work/manifest"
fi

openssl dgst -sha256 -sign "$key" -out "$work/signature.der" "$work/manifest"
# DER SEQUENCE { INTEGER r, INTEGER s } -> r and s as 32 bytes each, in hexadecimal.
hex="$(openssl asn1parse -inform DER -in "$work/signature.der" |
  awk -F: '/INTEGER/ {printf "%64s", $NF}' | tr ' ' 0)"
[ "${#hex}" = 128 ] || fail "unexpected signature"
signature="$(printf "$(printf '%s' "$hex" | sed 's/../\\x&/g')" | base64 -w0)"
keyId="$(openssl pkey -in "$key" -pubout -outform DER | tail -c 65 | sha256sum | cut -c1-16)"
# As a JSON string: backslashes and quotes escaped (the text is one line).
printf '{"manifest":"%s","signature":"%s","key":"%s"}\n' \
  "$(sed 's/\\/\\\\/g; s/"/\\"/g' "$work/manifest")" "$signature" "$keyId"
