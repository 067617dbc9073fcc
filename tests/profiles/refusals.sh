#!/usr/bin/env bash
# The operator profile's checks, as one table: a profile with one member spoilt stops the
# configure step with that member and the reason; the second profile of the tests passes.
# Configured in the account service's mode (the quickest whole configure step).
#   tests/profiles/refusals.sh SOURCE
set -euo pipefail
source=$(cd "$1" && pwd)
fork="$source/tests/profiles/fork/fork.json"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
# case NAME EXPECTED(pass|TEXT) NODE-EXPRESSION (changes `p`, the fork profile) [-D...]
check() {
  local name=$1 expected=$2 change=$3
  local extra=("${@:4}")
  mkdir -p "$work/$name"
  # Beside the fork profile, so that its relative pictures and icon still resolve.
  local profile="$source/tests/profiles/fork/.spoilt-$$-${name// /-}.json"
  node -e "const p = JSON.parse(require('fs').readFileSync(process.argv[1], 'utf8')); $change; require('fs').writeFileSync(process.argv[2], JSON.stringify(p))" "$fork" "$profile"
  local output status=0
  output="$(cmake -S "$source" -B "$work/$name" -DMIVO_ACCOUNTS_ONLY=ON -DBUILD_TESTING=OFF -DMIVO_PROFILE="$profile" "${extra[@]}" 2>&1)" || status=$?
  output="$(tr -s ' \n' '  ' <<<"$output")"  # CMake wraps its messages
  rm -f "$profile"
  if [ "$expected" = pass ]; then
    [ "$status" = 0 ] || { echo "FAIL $name: refused: $output" | tail -5; failures=$((failures + 1)); return; }
  elif [ "$status" = 0 ] || [[ "$output" != *"$expected"* ]]; then
    echo "FAIL $name: expected a refusal with '$expected', got ($status):"; echo "$output" | grep -i "profile" | head -3
    failures=$((failures + 1))
    return
  fi
  echo "ok $name"
}
check "the fork profile" pass ""
check "a short name with capitals and a space" "shortName: 'Fort Launcher' must be lower-case letters" "p.shortName = 'Fort Launcher'"
check "a product name with a quote" "product: 'Fort \"Launcher\"' may hold no quote" "p.product = 'Fort \"Launcher\"'"
check "no brand" "brand: missing" "delete p.brand"
# Names are counted in characters: 64 Cyrillic letters (128 bytes) are a name, 65 are not.
check "a product name of 64 Cyrillic letters" pass "p.product = 'Ф'.repeat(64)"
check "a product name of 65 Cyrillic letters" "must be 1 to 64 characters" "p.product = 'Ф'.repeat(65)"
check "a site over http" "links.site: 'http://fort.example/' is not an https:// address" "p.links.site = 'http://fort.example/'"
check "a community link of another scheme" "links.community.0.url: 'ftp://fort.example/' is not an https:// address" "p.links.community[0].url = 'ftp://fort.example/'"
check "no capacity" "server.capacity" "p.server.capacity = 0"
check "a slide that is not there" "pictures.slides.1.file: 'nowhere.jpg' is not a .jpg or .png in" "p.pictures.slides[1].file = 'nowhere.jpg'"
check "three slides" "pictures.slides: must be a list of four" "p.pictures.slides.pop()"
check "a launcher it replaces" pass "p.replaces = [{ shortName: 'old-fort', product: 'Старый Форт' }]"
check "replacing itself" "replaces.0.shortName: 'fort-launcher' must be another launcher's short name" "p.replaces = [{ shortName: 'fort-launcher', product: 'Форт' }]"
check "a replaced launcher without a product" "replaces.0.product: missing" "p.replaces = [{ shortName: 'old-fort' }]"
check "five replaced launchers" "replaces: names at most four launchers" "p.replaces = Array.from({ length: 5 }, (_, i) => ({ shortName: 'old-' + 'abcde'[i], product: 'Старый' }))"
check "a window class with a space" "windowClass: 'fort window' must be letters, digits" "p.windowClass = 'fort window'"
check "an icon that is neither a drawing nor an .ico" "icon: " "p.icon = '../../../page/pictures/arena.jpg'"
check "a support address that is not one" "support: 'help at fort' is not an e-mail address" "p.support = 'help at fort'"
# The server's address: a host name or IPv4 address and any port, as a build setting and
# as the profile's earlier addresses.
for address in play.fort.example:22005 fort.example:7788 192.0.2.44:1 203.0.113.9:65535; do
  check "the server at $address" pass "p.server.previousServers = ['198.51.100.7:22005']" "-DMIVO_DEFAULT_SERVER=$address"
done
check "port 0" "is not a server address" "" -DMIVO_DEFAULT_SERVER=192.0.2.44:0
check "port 65536" "is not a server address" "" -DMIVO_DEFAULT_SERVER=fort.example:65536
check "no port" "is not a server address" "" -DMIVO_DEFAULT_SERVER=fort.example
check "a host with a space" "is not a server address" "" "-DMIVO_DEFAULT_SERVER=fort example:22005"
check "an IPv4 octet over 255" "is not a server address" "" -DMIVO_DEFAULT_SERVER=192.0.2.256:22005
check "an earlier address without a port" "profile server.previousServers='198.51.100.7' is not a server address" \
  "p.server.previousServers = ['198.51.100.7']"
[ "$failures" = 0 ] || { echo "$failures profile case(s) failed"; exit 1; }
