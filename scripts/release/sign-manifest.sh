#!/usr/bin/env bash
# Writes a signed update manifest, with the operator's update key.
#
# For the exe that will be published (the final file: after any Authenticode signing), of
# the launcher built in BUILD (its folder: the product and the platform are that build's):
#   scripts/release/sign-manifest.sh --key KEY --build BUILD --exe SHORT-NAME.exe \
#     --version X.Y.Z --url https://... [--mirror https://...]... --serial N \
#     [--expires YYYY-MM-DDTHH:MM:SSZ | --days DAYS] [--rollout PERCENT] --out latest.json
# To renew a published manifest (a new serial and expiry; everything else it signed kept,
# its rollout or halt included, unless --rollout says otherwise), in place:
#   scripts/release/sign-manifest.sh --key KEY --renew latest.json --serial N \
#     [--expires ... | --days DAYS] [--rollout PERCENT] --out latest.json
# A text of one's own (the tests' way):
#   scripts/release/sign-manifest.sh --key KEY --text TEXT
#
# KEY: the update key's PEM private key, or a PKCS#11 URI of a key on a token
# ("pkcs11:token=...;object=..."; the PIN from MIVO_PKCS11_PIN, or in the URI), signed on
# the token through OpenSSL's pkcs11 engine. --out FILE is written whole or not at all
# (through a temporary file beside it), so it may be the file renewed; without --out the
# manifest goes to standard output.
# Instead of --build: --product (the launcher's short name as its operator profile gives
# it) and --platform (the kind of launcher the exe is: windows-x64 or linux-x64); there is
# no default, as a launcher takes only manifests of its own product and kind. SERIAL must rise
# with every manifest published (launchers refuse a lower one; a renewal refuses one not
# above the serial it renews). The manifest expires DAYS (default 180) days from now unless
# --expires says when. PERCENT (0-100, default 100): the share of launchers that take the
# offer; 0 halts it. Each --mirror (up to 8) is another address of the same exe, tried in
# turn when --url fails (each download is held to the signed size and SHA-256).
# The signature is ECDSA P-256 over SHA-256 of the manifest text, as raw r||s in base64;
# "key" names the signing key by its id (scripts/update-key.sh prints it).
set -euo pipefail
fail() { echo "sign-manifest: $*" >&2; exit 1; }
key='' exe='' version='' url='' platform='' serial='' expires='' days=180 rollout='' text='' renew='' out=''
product='' build=''
mirrors=()
while [ $# -gt 0 ]; do
  [ $# -ge 2 ] || fail "$1 needs a value"
  case "$1" in
    --key) key=$2 ;; --exe) exe=$2 ;; --version) version=$2 ;; --url) url=$2 ;;
    --platform) platform=$2 ;; --serial) serial=$2 ;; --expires) expires=$2 ;;
    --days) days=$2 ;; --rollout) rollout=$2 ;; --text) text=$2 ;; --renew) renew=$2 ;;
    --out) out=$2 ;; --product) product=$2 ;; --build) build=$2 ;; --mirror) mirrors+=("$2") ;;
    *) fail "unknown option $1" ;;
  esac
  shift 2
done
if [ -n "$build" ]; then
  . "$(dirname "$0")/build-values.sh"
  build_folder "$build"
  [ -n "$product" ] || product="$(build_value "$build" MIVO_SHORT_NAME)"
  [ -n "$platform" ] || platform="$(build_value "$build" MIVO_UPDATE_PLATFORM_IN_FORCE)"
  [ -n "$version" ] || version="$(build_value "$build" MIVO_VERSION)"
fi
case "$key" in
  pkcs11:*) ;;
  *) [ -f "$key" ] || fail "--key names no file (nor a pkcs11: URI)" ;;
esac
work="$(mktemp -d)"
trap 'rm -rf "$work" ${temporary:+"$temporary"}' EXIT

if [ -n "$text" ]; then
  printf '%s' "$text" > "$work/manifest"
else
  if [ -n "$renew" ]; then
    [ -f "$renew" ] || fail "--renew names no file"
    # Everything the published offer signed, read back from its signed text: kept unless
    # told otherwise (a renewal must never turn a halt or a small rollout into 100%).
    node -e '
      const outer = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8"));
      process.stdout.write(outer.manifest);
    ' "$renew" > "$work/renewed" 2> /dev/null || fail "--renew: $renew is not a signed manifest"
    eval "$(node -e '
      const inner = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8"));
      for (const name of ["platform", "version", "url", "size", "sha256", "serial", "rollout"])
        console.log(`renewed_${name}=${JSON.stringify(String(inner[name] ?? ""))}`);
    ' "$work/renewed")"
    platform=$renewed_platform version=$renewed_version url=$renewed_url
    size=$renewed_size sha256=$renewed_sha256
    [ -n "$rollout" ] || rollout=$renewed_rollout
  else
    [ -f "$exe" ] || fail "--exe names no file"
    size=$(stat -c %s "$exe")
    sha256=$(sha256sum "$exe" | cut -d' ' -f1)
  fi
  [ -n "$renew" ] || [ -n "$product" ] || fail "name the launcher's build (--build FOLDER), or --product and --platform"
  [ -n "$renew" ] || [[ "$product" =~ ^[a-z][a-z0-9-]*[a-z0-9]$ ]] || fail "bad product '$product' (the profile's short name)"
  [[ "$platform" =~ ^(windows-x64|linux-x64)$ ]] || fail "bad platform '$platform' (windows-x64 or linux-x64)"
  [[ "$version" =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "bad version '$version'"
  [[ "$url" =~ ^https?://[A-Za-z0-9._~%/:?=\&+-]+$ ]] || fail "bad URL '$url'"
  [[ "$serial" =~ ^[1-9][0-9]{0,15}$ ]] || fail "bad serial '$serial' (a positive integer, higher than the last one published)"
  if [ -n "$renew" ] && [[ "$renewed_serial" =~ ^[0-9]+$ ]] && [ "$serial" -le "$renewed_serial" ]; then
    fail "serial $serial is not above $renewed_serial, the serial of $renew: launchers would refuse the renewal"
  fi
  if [ -z "$expires" ]; then
    [[ "$days" =~ ^[1-9][0-9]{0,3}$ ]] || fail "bad --days '$days'"
    expires=$(date -u -d "+$days days" +%Y-%m-%dT%H:%M:%SZ)
  fi
  [[ "$expires" =~ ^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z$ ]] &&
    date -u -d "${expires%Z}" > /dev/null 2>&1 || fail "bad expiry '$expires' (YYYY-MM-DDTHH:MM:SSZ)"
  [ "$(date -u -d "${expires%Z}" +%s)" -gt "$(date -u +%s)" ] || fail "the expiry $expires has passed"
  mirrorsMember=''
  if [ ${#mirrors[@]} -gt 0 ]; then
    [ -z "$renew" ] || fail "--mirror goes with a new manifest (a renewal keeps the mirrors it signed)"
    [ ${#mirrors[@]} -le 8 ] || fail "at most 8 mirrors"
    for mirror in "${mirrors[@]}"; do
      [[ "$mirror" =~ ^https?://[A-Za-z0-9._~%/:?=\&+-]+$ ]] || fail "bad mirror URL '$mirror'"
      mirrorsMember="$mirrorsMember,\"$mirror\""
    done
    mirrorsMember=",\"mirrors\":[${mirrorsMember#,}]"
  fi
  rolloutMember=''
  if [ -n "$rollout" ]; then
    [[ "$rollout" =~ ^(100|[1-9]?[0-9])$ ]] || fail "bad rollout '$rollout' (0 to 100)"
    rolloutMember=",\"rollout\":$rollout"
  fi
  if [ -n "$renew" ]; then
    # The renewed text with only serial, expiry and rollout changed: any other member it
    # signed stays as it was, in its place.
    node -e '
      const [file, serial, expires, rollout] = process.argv.slice(1);
      const inner = JSON.parse(require("fs").readFileSync(file, "utf8"));
      inner.serial = Number(serial);
      inner.expires = expires;
      if (rollout !== "") inner.rollout = Number(rollout);
      process.stdout.write(JSON.stringify(inner));
    ' "$work/renewed" "$serial" "$expires" "$rollout" > "$work/manifest"
  else
    printf '{"product":"%s","platform":"%s","version":"%s","url":"%s"%s,"size":%s,"sha256":"%s","serial":%s,"expires":"%s"%s}' \
      "$product" "$platform" "$version" "$url" "$mirrorsMember" "$size" "$sha256" "$serial" "$expires" "$rolloutMember" > "$work/manifest"
  fi
fi

case "$key" in
  pkcs11:*)
    # On the token: the private key never leaves it. The public key, for the key id, is
    # read from the token too.
    pin=()
    [ -n "${MIVO_PKCS11_PIN-}" ] && pin=(-passin "env:MIVO_PKCS11_PIN")
    openssl dgst -sha256 -engine pkcs11 -keyform engine -sign "$key" "${pin[@]}" \
      -out "$work/signature.der" "$work/manifest" 2> "$work/engine.log" ||
      fail "the token did not sign: $(grep -v '^Engine\|^engine' "$work/engine.log" | head -3 | tr '\n' ' ')"
    public="$("$(dirname "$0")/../update-key.sh" --public "$key" 2> /dev/null)" ||
      fail "the token's public key cannot be read ($key)"
    keyId="$(printf '%s' "$public" | base64 -d | sha256sum | cut -c1-16)"
    ;;
  *)
    openssl dgst -sha256 -sign "$key" -out "$work/signature.der" "$work/manifest"
    keyId="$(openssl pkey -in "$key" -pubout -outform DER | tail -c 65 | sha256sum | cut -c1-16)"
    ;;
esac
# DER SEQUENCE { INTEGER r, INTEGER s } -> r and s as 32 bytes each, in hexadecimal.
hex="$(openssl asn1parse -inform DER -in "$work/signature.der" |
  awk -F: '/INTEGER/ {printf "%64s", $NF}' | tr ' ' 0)"
[ "${#hex}" = 128 ] || fail "unexpected signature"
signature="$(printf "$(printf '%s' "$hex" | sed 's/../\\x&/g')" | base64 -w0)"
# As a JSON string: backslashes and quotes escaped (the text is one line).
printf '{"manifest":"%s","signature":"%s","key":"%s"}\n' \
  "$(sed 's/\\/\\\\/g; s/"/\\"/g' "$work/manifest")" "$signature" "$keyId" > "$work/signed"
if [ -n "$out" ]; then
  # Whole or not at all, and the input already read: --out may name the renewed file.
  temporary="$(mktemp "$(dirname "$out")/.$(basename "$out").XXXXXX")"
  cat "$work/signed" > "$temporary"
  chmod 644 "$temporary"
  mv -f "$temporary" "$out"
else
  cat "$work/signed"
fi
