# Sourced by the release scripts: what a build folder was configured with, so that every
# script takes the product, its names, keys and kind from the build it is pointed at and
# never from defaults.
#   build_value BUILD NAME   a build setting or a value taken from the operator profile
#   build_folder BUILD       fails unless BUILD is a configured launcher build
build_value() {
  sed -n "s/^$2:\(STRING\|INTERNAL\)=//p" "$1/CMakeCache.txt" | head -1
}
build_folder() {
  [ -f "$1/CMakeCache.txt" ] && [ -n "$(build_value "$1" MIVO_SHORT_NAME)" ] || {
    echo "$(basename "$0"): $1 is not a configured launcher build (no CMakeCache.txt with a profile)" >&2
    exit 2
  }
}

# The status host's main name (MIVO_WEB_HOST may list mirrors after it).
main_web_host() {
  local hosts
  hosts="$(build_value "$1" MIVO_WEB_HOST)"
  printf '%s\n' "${hosts%%,*}"
}
