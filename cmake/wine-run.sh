#!/usr/bin/env bash
# Runs one Windows program under Wine in a prefix made fresh for this run, then removes
# the prefix. Fresh prefixes are copies of a template prefix that is booted once and kept
# in the user's cache folder (never the user's own ~/.wine).
#
# Wine's helper processes (wineserver, services) outlive the program and would keep a
# pipe open, so the program's output goes to files that are copied out after wineserver
# of the prefix has been shut down.
set -u

if [ $# -lt 1 ]; then
  echo "usage: wine-run.sh PROGRAM.exe [ARGS...]" >&2
  exit 2
fi

# Window tests ask for a virtual screen of a given size (MIVO_WINE_SCREEN=WIDTHxHEIGHT);
# the run then gets an Xvfb display of its own.
if [ -n "${MIVO_WINE_SCREEN:-}" ] && [ -z "${MIVO_WINE_IN_XVFB:-}" ]; then
  export MIVO_WINE_IN_XVFB=1
  exec xvfb-run --auto-servernum --server-args="-screen 0 ${MIVO_WINE_SCREEN}x24" "$0" "$@"
fi

export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="  # no Mono or Gecko install prompts
export WINEARCH=win64

cache_root="${XDG_CACHE_HOME:-${HOME:-/tmp}/.cache}/mivo-launcher"
wine_version="$(wine --version 2>/dev/null | tr -c 'A-Za-z0-9.\n' '_')"
template="$cache_root/wine-template-$wine_version"
mkdir -p "$cache_root"

make_template() {
  rm -rf "$template.new"
  WINEPREFIX="$template.new" wineboot --init >/dev/null 2>&1 </dev/null
  WINEPREFIX="$template.new" wineserver --wait >/dev/null 2>&1 </dev/null
  mv "$template.new" "$template"
}

(
  flock 9
  [ -d "$template" ] || make_template
) 9>"$cache_root/wine-template.lock"

run_dir="$(mktemp -d "${TMPDIR:-/tmp}/mivo-wine-run.XXXXXX")"
trap 'WINEPREFIX="$run_dir/prefix" wineserver --kill >/dev/null 2>&1; rm -rf "$run_dir"' EXIT
cp -a "$template" "$run_dir/prefix"
export WINEPREFIX="$run_dir/prefix"

# Tests find their prefix's C: drive through this variable when they need Unix paths.
export MIVO_WINE_PREFIX="$WINEPREFIX"

wine "$@" >"$run_dir/stdout" 2>"$run_dir/stderr" </dev/null
status=$?
wineserver --kill >/dev/null 2>&1 </dev/null
wineserver --wait >/dev/null 2>&1 </dev/null
cat "$run_dir/stdout"
cat "$run_dir/stderr" >&2
exit $status
