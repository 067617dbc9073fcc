#!/usr/bin/env bash
# Runs the launcher: installs what is missing, builds both presets, starts the reference
# account service (mivo-accounts, development mode: the sign-in codes are printed here) on
# the launcher's default account address, and opens the Linux launcher on the current
# display. Without a display it starts a virtual one, waits for the page, saves a
# screenshot of the window to build/screenshot.png and ends.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/bootstrap.sh
for preset in linux windows; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
done
# Named by the operator profile's short name.
short="$(sed -n 's/^MIVO_SHORT_NAME:INTERNAL=//p' build/linux/CMakeCache.txt)"
launcher="$PWD/build/linux/$short"
echo "Built $launcher and $PWD/build/windows/$short.exe"

# The account service, unless something already answers on its port: accounts are kept in
# build/accounts.db; each code is printed as "code for <address>: <six digits>".
account_url="$(sed -n 's/^MIVO_ACCOUNT_URL:STRING=//p' build/linux/CMakeCache.txt)"
account_address="${account_url#http://}"
if [ "$account_url" != "$account_address" ] && [[ "$account_address" =~ ^(localhost|127\.0\.0\.1):[0-9]+$ ]] &&
   ! (exec 3<>"/dev/tcp/127.0.0.1/${account_address#*:}") 2>/dev/null; then
  build/linux/accounts/mivo-accounts --listen "127.0.0.1:${account_address#*:}" \
    --database "$PWD/build/accounts.db" &
  accounts_pid=$!
  echo "Account service at $account_url (development mode: codes are printed below)"
fi

if [ -n "${DISPLAY:-}" ]; then
  "$launcher" || true
  [ -n "${accounts_pid:-}" ] && kill "$accounts_pid" 2>/dev/null
  exit 0
fi

work="$(mktemp -d)"
cleanup() {
  [ -n "${accounts_pid:-}" ] && kill "$accounts_pid" 2>/dev/null || true
  [ -n "${launcher_pid:-}" ] && kill "$launcher_pid" 2>/dev/null || true
  [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

echo "No display: starting a virtual one (Xvfb)"
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(cat "$work/display")"

"$launcher" 2>"$work/launcher.log" &
launcher_pid=$!
for _ in $(seq 600); do
  grep -q "page loaded" "$work/launcher.log" 2>/dev/null && break
  kill -0 "$launcher_pid" 2>/dev/null || { cat "$work/launcher.log" >&2; exit 1; }
  sleep 0.1
done
grep -q "page loaded" "$work/launcher.log" || { echo "the page did not load" >&2; exit 1; }
sleep 1  # let the first frame paint
window="$(xdotool search --name '^Mivo DM Launcher$' | head -n 1)"
import -window "$window" build/screenshot.png
echo "The launcher is running on a virtual display; screenshot of its window: build/screenshot.png"
