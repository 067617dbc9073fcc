#!/usr/bin/env bash
# The guide's hand path for a code-signing token, as its commands: a release made from the
# Windows build in BUILD (as release.sh makes it, with an update manifest), its exe signed
# by hand with osslsigncode (a throwaway certificate stands in for the token), and
# take-signed.sh bringing it back: the release then holds the signed exe, its zip,
# SHA256SUMS and ledger line, and a manifest for the signed file and the build's product;
# without the update key it prints the one command that signs the manifest, which works.
# Run on a copy of the source tree of its own (the release's dist/ is written there).
#   tests/release/hand_path.sh SOURCE BUILD
set -euo pipefail
# The test's own keys and certificate only: a release's signing settings in the environment
# (release.sh runs this test) must not take part.
unset MIVO_UPDATE_SIGNING_KEY MIVO_UPDATE_SERIAL MIVO_SIGN_PKCS12 MIVO_SIGN_PASSWORD MIVO_SIGN_CAFILE \
  MIVO_SIGN_TIMESTAMP_URL MIVO_SIGN_URL MIVO_PKCS11_PIN
source_root="$(realpath "$1")" build="$(realpath "$2")"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAILED: $*"; exit 1; }
. "$source_root/scripts/release/build-values.sh"
short="$(build_value "$build" MIVO_SHORT_NAME)" product="$(build_value "$build" MIVO_PRODUCT_NAME)"
version="$(build_value "$build" MIVO_VERSION)"

# The source as a commit of its own, for the release's BUILDINFO.
mkdir "$work/src"
git -C "$source_root" ls-files -z --cached --others --exclude-standard |
  (cd "$source_root" && xargs -0 tar -cf - --) | tar -xf - -C "$work/src"
cd "$work/src"
git init -q && git add -A && git -c user.name=t -c user.email=t@t commit -qm release
export SOURCE_DATE_EPOCH="$(git log -1 --format=%ct)"

# What release.sh leaves: dist/<version>/ with a manifest of the unsigned exe, the ledger line.
scripts/update-key.sh "$work/update-key.pem" > /dev/null 2>&1
dist="dist/$version"
mkdir -p "$dist"
scripts/release/package.sh "$build" "$dist" > /dev/null
scripts/release/buildinfo.sh "$build" "$(git rev-parse HEAD)" > "$dist/BUILDINFO"
url="https://downloads.players.example/launcher/$version/$short.exe"
scripts/release/sign-manifest.sh --key "$work/update-key.pem" --build "$build" --exe "$dist/$short.exe" \
  --url "$url" --serial 7 --rollout 20 --out "$dist/latest.json"
# BUILDINFO names the profile and every file it brought in, by SHA-256.
node -e '
  const [info, built] = [require("fs").readFileSync(process.argv[1], "utf8"), JSON.parse(require("fs").readFileSync(process.argv[2], "utf8"))];
  const files = [...built.pictures.slides.map((slide) => slide.file), built.pictures.hero];
  for (const file of files) if (!new RegExp(`^  [0-9a-f]{64}  picture: ${file.replace(".", "\\.")}$`, "m").test(info)) { console.error(`BUILDINFO lacks ${file}`); process.exit(1); }
  if (!/^  [0-9a-f]{64}  profile: /m.test(info) || !/^  [0-9a-f]{64}  icon: /m.test(info)) process.exit(1);
' "$dist/BUILDINFO" "$build/generated/profile.json" || fail "BUILDINFO does not list the profile's files"
printf '%s\t7\t%s\t2026-01-01T00:00:00Z\n' "$version" "$(sha256sum "$dist/$short.exe" | cut -d' ' -f1)" > dist/releases.tsv

# On the token's machine: the guide's osslsigncode command, with a certificate standing in.
openssl req -x509 -new -newkey rsa:2048 -nodes -keyout "$work/sign.key" -out "$work/sign.crt" -days 2 \
  -subj "/CN=Hand path test" -addext "extendedKeyUsage=codeSigning" 2> /dev/null
mkdir "$work/signed"
osslsigncode sign -certs "$work/sign.crt" -key "$work/sign.key" -h sha256 -n "$product" \
  -i "https://$(build_value "$build" MIVO_WEB_HOST)/" \
  -in "$build/$short.exe" -out "$work/signed/$short.exe" > /dev/null

# Something else than the build's exe is refused, and nothing changes.
cp "$work/signed/$short.exe" "$work/other.exe"
printf 'X' | dd of="$work/other.exe" bs=1 seek=4000 conv=notrunc status=none
before="$(sha256sum "$dist"/* dist/releases.tsv)"
MIVO_SIGN_CAFILE="$work/sign.crt" scripts/release/take-signed.sh "$build" "$work/other.exe" 2> "$work/refused.txt" &&
  fail "a changed exe was taken"
grep -q "is not $build/$short.exe signed" "$work/refused.txt" || { cat "$work/refused.txt"; fail "the refusal does not say why"; }
[ "$(sha256sum "$dist"/* dist/releases.tsv)" = "$before" ] || fail "a refused exe changed the release"

# Back here, without the update key: the stale manifest goes, and the printed command signs it.
MIVO_SIGN_CAFILE="$work/sign.crt" scripts/release/take-signed.sh "$build" "$work/signed/$short.exe" > "$work/took.txt" ||
  { cat "$work/took.txt"; fail "take-signed"; }
[ ! -e "$dist/latest.json" ] || fail "the manifest of the unsigned exe was left"
command="$(grep -A1 'sign it again' "$work/took.txt" | tail -1 | sed "s|<your update key>|$work/update-key.pem|")"
[[ "$command" == "  scripts/release/sign-manifest.sh --key "* ]] || { cat "$work/took.txt"; fail "no command printed"; }
eval "$command"

cmp -s "$dist/$short.exe" "$work/signed/$short.exe" || fail "the release's exe is not the signed one"
(cd "$dist" && sha256sum -c --strict --quiet SHA256SUMS) || fail "SHA256SUMS"
unzip -p "$dist/$short-$version-windows-x64.zip" "$short.exe" | cmp -s - "$work/signed/$short.exe" ||
  fail "the players' zip does not hold the signed exe"
signed_sha="$(sha256sum "$work/signed/$short.exe" | cut -d' ' -f1)"
[ "$(cut -f3 dist/releases.tsv)" = "$signed_sha" ] || fail "the ledger keeps the unsigned exe's SHA-256"
node -e '
  const [file, product, sha, size, url] = process.argv.slice(1);
  const inner = JSON.parse(JSON.parse(require("fs").readFileSync(file, "utf8")).manifest);
  const want = { product, platform: "windows-x64", sha256: sha, size: Number(size), url, serial: 7, rollout: 20 };
  for (const [name, value] of Object.entries(want)) {
    if (inner[name] !== value) { console.error(`manifest ${name}: ${inner[name]}, not ${value}`); process.exit(1); }
  }
' "$dist/latest.json" "$short" "$signed_sha" "$(stat -c %s "$work/signed/$short.exe")" "$url" || fail "the manifest"

# With the key at hand, take-signed signs the manifest itself (the same checks hold).
MIVO_UPDATE_SIGNING_KEY="$work/update-key.pem" MIVO_SIGN_CAFILE="$work/sign.crt" \
  scripts/release/take-signed.sh "$build" "$work/signed/$short.exe" > /dev/null || fail "take-signed with the key"
grep -q "\"sha256\\\\\":\\\\\"$signed_sha" "$dist/latest.json" || fail "the manifest signed by take-signed"
echo "the hand path gives $short $version signed: $signed_sha"
