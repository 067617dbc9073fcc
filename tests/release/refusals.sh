#!/usr/bin/env bash
# The release's refusals before it builds anything, as one table: scripts/release/preflight.sh
# run in a fresh clone of the committed tree, with keys and manifests made here by the
# operator's own scripts.
#   tests/release/refusals.sh SOURCE
set -euo pipefail
source=$(cd "$1" && pwd)
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
git clone -q "$source" "$work/repo"
repo="$work/repo"
keys="$work/keys"
mkdir "$keys"
everyday="$("$repo/scripts/update-key.sh" "$keys/everyday.pem" 2> /dev/null)"
backup="$("$repo/scripts/update-key.sh" "$keys/backup.pem" 2> /dev/null)"
"$repo/scripts/update-key.sh" "$keys/stranger.pem" > /dev/null 2>&1
previous() {  # previous VERSION SERIAL: a manifest published before
  "$repo/scripts/release/sign-manifest.sh" --key "$keys/everyday.pem" --text \
    "{\"product\":\"mivo-launcher\",\"platform\":\"windows-x64\",\"version\":\"$1\",\"url\":\"https://u.example/a.exe\",\"size\":1,\"sha256\":\"$(printf '0%.0s' {1..64})\",\"serial\":$2,\"expires\":\"2099-01-01T00:00:00Z\"}" \
    > "$keys/previous-$1-$2.json"
  echo "$keys/previous-$1-$2.json"
}
cp "$keys/everyday.pem" "$keys/inside.pem"

failures=0
# case NAME EXPECTED(pass|TEXT) SETUP ENV... -- ARGS...
check() {
  local name=$1 expected=$2 setup=$3
  shift 3
  local env=()
  while [ "$1" != -- ]; do env+=("$1"); shift; done
  shift
  (cd "$repo" && git checkout -q -- . && git clean -qfdx -e build)
  (cd "$repo" && eval "$setup")
  local output status=0
  output="$(cd "$repo" && env "${env[@]}" scripts/release/preflight.sh "$@" 2>&1)" || status=$?
  if [ "$expected" = pass ]; then
    [ "$status" = 0 ] || { echo "FAIL $name: refused: $output"; failures=$((failures + 1)); return; }
  elif [ "$status" = 0 ] || [[ "$output" != *"$expected"* ]]; then
    echo "FAIL $name: expected a refusal with '$expected', got ($status): $output"
    failures=$((failures + 1))
    return
  fi
  echo "ok $name"
}

keysArg="-DMIVO_UPDATE_KEYS=$everyday,$backup"
check "no manifest, clean tree" pass : -- -DMIVO_VERSION=1.2.0
check "a manifest signed with the backup key" pass : MIVO_UPDATE_SIGNING_KEY="$keys/backup.pem" MIVO_UPDATE_SERIAL=6 \
  MIVO_PREVIOUS_MANIFEST="$(previous 1.1.0 5)" -- "$keysArg" -DMIVO_VERSION=1.2.0
check "MIVO_UPDATE_KEY as a set of one" pass : MIVO_UPDATE_SIGNING_KEY="$keys/everyday.pem" MIVO_UPDATE_SERIAL=1 \
  -- "-DMIVO_UPDATE_KEY=$everyday"
check "signing key inside the tree" "lies inside the work tree" "mkdir -p keys && cp '$keys/everyday.pem' keys/" \
  MIVO_UPDATE_SIGNING_KEY="$repo/keys/everyday.pem" MIVO_UPDATE_SERIAL=1 -- "$keysArg"
check "an ignored key file in the tree" "a private key file lies inside the work tree (notes/old.pem)" \
  "mkdir -p notes && cp '$keys/inside.pem' notes/old.pem" -- "$keysArg"
check "changes in the tree" "the work tree has changes" "echo x >> README.md" -- "$keysArg"
check "a manifest with updating off" "updating is off in this build" : \
  MIVO_UPDATE_SIGNING_KEY="$keys/everyday.pem" MIVO_UPDATE_SERIAL=1 -- -DMIVO_VERSION=1.2.0
check "a key the build does not trust" "is not one of this build's MIVO_UPDATE_KEYS" : \
  MIVO_UPDATE_SIGNING_KEY="$keys/stranger.pem" MIVO_UPDATE_SERIAL=1 -- "$keysArg"
check "no serial" "MIVO_UPDATE_SERIAL must be" : MIVO_UPDATE_SIGNING_KEY="$keys/everyday.pem" -- "$keysArg"
check "the previous manifest's version" "version 1.2.0 is not above 1.2.0" : \
  MIVO_PREVIOUS_MANIFEST="$(previous 1.2.0 5)" -- "$keysArg" -DMIVO_VERSION=1.2.0
check "an older version than the previous one" "version 1.2.0 is not above 1.10.0" : \
  MIVO_PREVIOUS_MANIFEST="$(previous 1.10.0 5)" -- "$keysArg" -DMIVO_VERSION=1.2.0
check "the previous manifest's serial" "MIVO_UPDATE_SERIAL 5 is not above 5" : \
  MIVO_UPDATE_SIGNING_KEY="$keys/everyday.pem" MIVO_UPDATE_SERIAL=5 MIVO_PREVIOUS_MANIFEST="$(previous 1.1.0 5)" \
  -- "$keysArg" -DMIVO_VERSION=1.2.0
check "an unreadable previous manifest" "cannot be read" : MIVO_PREVIOUS_MANIFEST="$keys/none.json" -- "$keysArg"
# The manifest's options, before anything is built.
signing=(MIVO_UPDATE_SIGNING_KEY="$keys/everyday.pem" MIVO_UPDATE_SERIAL=6)
check "a rollout over 100" "MIVO_UPDATE_ROLLOUT must be a percentage from 0 to 100" : \
  "${signing[@]}" MIVO_UPDATE_ROLLOUT=150 -- "$keysArg"
check "days that are not a number" "MIVO_UPDATE_DAYS must be a number of days" : \
  "${signing[@]}" MIVO_UPDATE_DAYS=half -- "$keysArg"
check "a download address that is not https" "MIVO_UPDATE_DOWNLOAD_URL must be an https:// address" : \
  "${signing[@]}" MIVO_UPDATE_DOWNLOAD_URL=http://u.example/a.exe -- "$keysArg"
# The releases made before, as dist/ keeps them.
ledger() { printf "mkdir -p dist/%s && printf '%%s\\t%%s\\t%%s\\t%%s\\n' %s %s ab 2026-12-01T00:00:00Z >> dist/releases.tsv" "$1" "$1" "$2"; }
check "a version released before" "version 1.2.0 was released before (dist/1.2.0 exists)" "$(ledger 1.2.0 5)" \
  -- "$keysArg" -DMIVO_VERSION=1.2.0
check "no previous manifest once the ledger has one" "MIVO_PREVIOUS_MANIFEST is required" "$(ledger 1.1.0 5)" \
  "${signing[@]}" -- "$keysArg" -DMIVO_VERSION=1.2.0
check "a previous manifest older than the ledger's" "serial 5 is below 7, the last in dist/releases.tsv" \
  "$(ledger 1.0.0 5) && $(ledger 1.1.0 7)" MIVO_UPDATE_SIGNING_KEY="$keys/everyday.pem" MIVO_UPDATE_SERIAL=8 \
  MIVO_PREVIOUS_MANIFEST="$(previous 1.1.0 5)" -- "$keysArg" -DMIVO_VERSION=1.2.0
check "the next release after the ledger's" pass "$(ledger 1.1.0 5)" "${signing[@]}" \
  MIVO_PREVIOUS_MANIFEST="$(previous 1.1.0 5)" -- "$keysArg" -DMIVO_VERSION=1.2.0
[ "$failures" = 0 ] || { echo "$failures release refusal case(s) failed"; exit 1; }
