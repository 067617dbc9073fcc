#!/usr/bin/env bash
# Makes the stand-in bootstrappers the runtime-install tests serve:
#   tests/windows/make_bootstrapper_fixture.sh FOLDER BOOTSTRAPPER-EXE
# ca.der: a throwaway root the test trusts; unsigned.exe; other-signer.exe: signed by
# "Someone Else" under that root; good.exe: signed by "Mivo Test Bootstrapper Signer"
# under that root (the signer the test build of the launcher expects); tampered.exe:
# good.exe changed after it was signed.
set -euo pipefail
out=$1 exe=$2
rm -rf "$out"
mkdir -p "$out"
cd "$out"
openssl req -x509 -new -newkey rsa:2048 -nodes -keyout ca.key -out ca.crt -days 2 \
  -subj "/CN=Mivo Test Root" -addext "basicConstraints=critical,CA:TRUE" \
  -addext "keyUsage=critical,keyCertSign,cRLSign" 2> /dev/null
openssl x509 -in ca.crt -outform der -out ca.der
signed() {  # signed NAME OUT
  openssl req -new -newkey rsa:2048 -nodes -keyout "$2.key" -out "$2.csr" -subj "/CN=$1" 2> /dev/null
  printf 'basicConstraints=critical,CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n' > "$2.ext"
  openssl x509 -req -in "$2.csr" -CA ca.crt -CAkey ca.key -CAcreateserial -days 2 -sha256 \
    -extfile "$2.ext" -out "$2.crt" 2> /dev/null
  osslsigncode sign -certs "$2.crt" -ac ca.crt -key "$2.key" -h sha256 -n "WebView2 setup" \
    -in "$exe" -out "$2" > /dev/null
}
cp "$exe" unsigned.exe
signed "Someone Else" other-signer.exe
signed "Mivo Test Bootstrapper Signer" good.exe
# The same file with one byte of its code changed after signing.
cp good.exe tampered.exe
printf 'X' | dd of=tampered.exe bs=1 seek=1200 conv=notrunc 2> /dev/null
