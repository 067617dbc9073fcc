#!/usr/bin/env bash
# Makes what the update tests serve and where they run, signed with the tests' key by the
# operator's own script:
#   tests/windows/make_update_fixture.sh FOLDER LAUNCHER-EXE KEY.pem PORT NEVER-UP-EXE BUILD
# BUILD: the launcher's build folder, whose product and kind the manifests are signed for.
#   tests/windows/make_update_fixture.sh --clean FOLDER
# new.exe: the launcher Authenticode-signed after the build (a different file that still
# runs: the release's own order, the manifest made from the signed file), offered as 9.9.9
# by valid.json; tampered.exe: new.exe with its last byte changed (same size);
# other-signer.json: the same offer signed with another key; never-up.json: 9.9.9 is
# never-up.exe (a launcher whose view never comes up); later.json: new.exe as 9.9.10; readonly/: a folder the
# launcher cannot write to (readonly.ok when this machine could make one).
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
unlock() { [ -d "$1/readonly" ] && { chattr -i "$1/readonly" 2>/dev/null || true; chmod 755 "$1/readonly"; }; true; }
if [ "$1" = --clean ]; then unlock "$2"; exit 0; fi
out=$1 exe=$2 key=$3 port=$4 neverUp=$5 build=$6
unlock "$out"
rm -rf "$out"
mkdir -p "$out"
# A throwaway code-signing certificate, and the release's own signing step.
openssl req -x509 -new -newkey rsa:2048 -nodes -keyout "$out/sign.key" -out "$out/sign.crt" \
  -days 2 -subj "/CN=Mivo test code signing" -addext "extendedKeyUsage=codeSigning" 2> /dev/null
openssl pkcs12 -export -out "$out/sign.p12" -inkey "$out/sign.key" -in "$out/sign.crt" \
  -passout pass:fixture 2> /dev/null
MIVO_SIGN_PKCS12="$out/sign.p12" MIVO_SIGN_PASSWORD=fixture MIVO_SIGN_CAFILE="$out/sign.crt" \
  "$root/scripts/release/sign.sh" "$build" "$out/new.exe" "$exe"
cmp -s "$exe" "$out/new.exe" && { echo "make_update_fixture: signing changed nothing" >&2; exit 1; }
url="http://127.0.0.1:$port/mivo-launcher.exe"
sign() {  # sign KEY EXE VERSION SERIAL
  "$root/scripts/release/sign-manifest.sh" --key "$1" --exe "$2" --version "$3" --url "$url" \
    --build "$build" --serial "$4"
}
sign "$key" "$out/new.exe" 9.9.9 1 > "$out/valid.json"
cp "$out/new.exe" "$out/tampered.exe"
printf 'X' | dd of="$out/tampered.exe" bs=1 seek=$(($(stat -c %s "$out/new.exe") - 2)) conv=notrunc 2>/dev/null
"$root/scripts/update-key.sh" "$out/other.pem" > /dev/null 2>&1
sign "$out/other.pem" "$out/new.exe" 9.9.9 1 > "$out/other-signer.json"
cp "$neverUp" "$out/never-up.exe"
sign "$key" "$out/never-up.exe" 9.9.9 1 > "$out/never-up.json"
sign "$key" "$out/new.exe" 9.9.10 2 > "$out/later.json"

mkdir "$out/readonly"
cp "$exe" "$out/readonly/mivo-launcher.exe"
chmod 555 "$out/readonly"
if touch "$out/readonly/probe" 2>/dev/null; then  # root: permissions do not stop it
  rm -f "$out/readonly/probe"
  chattr +i "$out/readonly" 2>/dev/null || true
fi
if touch "$out/readonly/probe" 2>/dev/null; then
  rm -f "$out/readonly/probe"
else
  touch "$out/readonly.ok"
fi
