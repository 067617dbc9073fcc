#!/usr/bin/env bash
# The release's refusals, before anything is built (release.sh runs it first):
#   scripts/release/preflight.sh [-D settings...]
# with release.sh's environment: MIVO_UPDATE_SIGNING_KEY (a manifest is asked for),
# MIVO_UPDATE_SERIAL, MIVO_PREVIOUS_MANIFEST (a file or an https address), MIVO_SIGN_PKCS12.
# Refuses, with the reason, when a private key lies inside the work tree, the work tree has
# changes, a manifest is asked for while updating is off, without a serial or with a key
# the build does not trust, an update option is malformed (MIVO_UPDATE_ROLLOUT,
# MIVO_UPDATE_DAYS, MIVO_UPDATE_DOWNLOAD_URL), the version was released before
# (dist/<version>/), the ledger (dist/releases.tsv) holds a manifest's release but no
# previous manifest is named or it is older than the ledger's, or the version (or serial)
# is not above the previous manifest's.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
cd "$root"
refuse() { echo "release: $*" >&2; exit 1; }

# The value of -DNAME=VALUE among the arguments ("" when not given).
setting() {
  local value=''
  for argument in "${@:2}"; do
    case "$argument" in "-D$1="*|"-D$1:STRING="*) value="${argument#*=}" ;; esac
  done
  printf '%s' "$value"
}

# Private keys belong outside the tree: a commit, a zip or a copy of the folder would carry
# them. Checked first, so that the dirty-tree refusal never suggests committing one.
inside() { case "$(realpath -m "$1")" in "$root"/*) return 0 ;; *) return 1 ;; esac; }
for variable in MIVO_UPDATE_SIGNING_KEY MIVO_SIGN_PKCS12; do
  file="${!variable-}"
  case "$file" in pkcs11:*) continue ;; esac  # on a token: no file at all
  if [ -n "$file" ] && inside "$file"; then
    refuse "$variable ($file) lies inside the work tree; move it out of $root (whoever has it can sign for you)"
  fi
done
while IFS= read -r -d '' file; do
  case "$file" in build/*|node_modules/*|dist/*|tests/page/build/*|test-results/*) continue ;; esac
  case "$file" in
    *.pem|*.key|*.p12|*.pfx) refuse "a private key file lies inside the work tree ($file); move it out" ;;
  esac
done < <(git ls-files -z --others)

if [ -n "$(git status --porcelain)" ]; then
  refuse "the work tree has changes; a release is a commit (commit or stash them)"
fi

version="$(setting MIVO_VERSION "$@")"
[ -n "$version" ] || version="$(sed -n 's/^project(MivoDmLauncher VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)"
keys="$(setting MIVO_UPDATE_KEYS "$@")"
[ -n "$keys" ] || keys="$(setting MIVO_UPDATE_KEY "$@")"

if [ -n "${MIVO_UPDATE_SIGNING_KEY-}" ]; then
  [ -n "$keys" ] || refuse "a manifest is asked for (MIVO_UPDATE_SIGNING_KEY) but updating is off in this build (no -DMIVO_UPDATE_KEYS)"
  case "$MIVO_UPDATE_SIGNING_KEY" in
    pkcs11:*) ;;  # a key on a token (its PIN from MIVO_PKCS11_PIN)
    *) [ -f "$MIVO_UPDATE_SIGNING_KEY" ] || refuse "MIVO_UPDATE_SIGNING_KEY names no file (nor a pkcs11: URI)" ;;
  esac
  public="$(scripts/update-key.sh --public "$MIVO_UPDATE_SIGNING_KEY" 2> /dev/null)" ||
    refuse "MIVO_UPDATE_SIGNING_KEY is not an update key"
  case ",$keys," in
    *",$public,"*) ;;
    *) refuse "MIVO_UPDATE_SIGNING_KEY is not one of this build's MIVO_UPDATE_KEYS: launchers built with them would refuse the manifest" ;;
  esac
  [[ "${MIVO_UPDATE_SERIAL-}" =~ ^[1-9][0-9]{0,15}$ ]] ||
    refuse "MIVO_UPDATE_SERIAL must be the manifest's serial (a positive integer above the last one published)"
  # The manifest's own options, checked now rather than after the build.
  if [ -n "${MIVO_UPDATE_ROLLOUT-}" ] && ! [[ "$MIVO_UPDATE_ROLLOUT" =~ ^(100|[1-9]?[0-9])$ ]]; then
    refuse "MIVO_UPDATE_ROLLOUT must be a percentage from 0 to 100 (it is '$MIVO_UPDATE_ROLLOUT')"
  fi
  if [ -n "${MIVO_UPDATE_DAYS-}" ] && ! [[ "$MIVO_UPDATE_DAYS" =~ ^[1-9][0-9]{0,3}$ ]]; then
    refuse "MIVO_UPDATE_DAYS must be a number of days from 1 to 9999 (it is '$MIVO_UPDATE_DAYS')"
  fi
  if [ -n "${MIVO_UPDATE_DOWNLOAD_URL-}" ] && ! [[ "$MIVO_UPDATE_DOWNLOAD_URL" =~ ^https://[A-Za-z0-9._~%/:?=\&+-]+$ ]]; then
    refuse "MIVO_UPDATE_DOWNLOAD_URL must be an https:// address (it is '$MIVO_UPDATE_DOWNLOAD_URL')"
  fi
fi

# A version is released once; its folder holds what a halt and a crash report need later.
[ ! -e "dist/$version" ] ||
  refuse "version $version was released before (dist/$version exists); raise MIVO_VERSION"
# The highest serial the ledger has written down (releases with a manifest).
ledgerSerial=0
if [ -f dist/releases.tsv ]; then
  ledgerSerial="$(awk -F'\t' '$2 ~ /^[0-9]+$/ && $2 > max { max = $2 } END { print max + 0 }' dist/releases.tsv)"
fi
if [ -n "${MIVO_UPDATE_SIGNING_KEY-}" ] && [ "$ledgerSerial" -gt 0 ] && [ -z "${MIVO_PREVIOUS_MANIFEST-}" ]; then
  refuse "MIVO_PREVIOUS_MANIFEST is required: dist/releases.tsv holds releases with manifests (the last serial $ledgerSerial); name the manifest published now (dist/<version>/latest.json or its address)"
fi

if [ -n "${MIVO_PREVIOUS_MANIFEST-}" ]; then
  # The version and serial of the manifest published before (a file or an address).
  previous="$(node -e '
    const source = process.argv[1];
    const read = /^https:\/\//.test(source)
      ? fetch(source).then((r) => { if (!r.ok) throw new Error(`HTTP ${r.status}`); return r.text(); })
      : Promise.resolve(require("fs").readFileSync(source, "utf8"));
    read.then((text) => {
      const inner = JSON.parse(JSON.parse(text).manifest);
      console.log(`${inner.version} ${inner.serial ?? 0}`);
    }).catch((error) => { console.error(String(error.message || error)); process.exit(1); });
  ' "$MIVO_PREVIOUS_MANIFEST")" || refuse "the previous manifest ($MIVO_PREVIOUS_MANIFEST) cannot be read"
  previousVersion="${previous% *}" previousSerial="${previous#* }"
  newer="$(printf '%s\n%s\n' "$previousVersion" "$version" | sort -V | tail -1)"
  if [ "$version" = "$previousVersion" ] || [ "$newer" != "$version" ]; then
    refuse "version $version is not above $previousVersion, the previous manifest's: launchers would not take it"
  fi
  if [ "$previousSerial" -lt "$ledgerSerial" ]; then
    refuse "the previous manifest's serial $previousSerial is below $ledgerSerial, the last in dist/releases.tsv: it is not the manifest published now"
  fi
  if [ -n "${MIVO_UPDATE_SERIAL-}" ] && [ "$MIVO_UPDATE_SERIAL" -le "$previousSerial" ]; then
    refuse "MIVO_UPDATE_SERIAL $MIVO_UPDATE_SERIAL is not above $previousSerial, the previous manifest's: launchers would refuse it"
  fi
fi
echo "release: preflight passed for version $version"
