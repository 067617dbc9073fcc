#!/usr/bin/env bash
# Builds the parsers' fuzz targets with clang's libFuzzer, AddressSanitizer and UBSan,
# and runs each for SECONDS (default 60) on its seed corpus (tools/fuzz/corpus/TARGET).
# The corpus grows in a copy under build/fuzz, never in the tree.
#
#   tools/fuzz/run.sh [SECONDS] [TARGET...]
#
# Needs the linux build's generated sources (cmake --build --preset linux). Exits non-zero
# when a target finds a crash, a leak, undefined behaviour or a broken property.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
seconds="${1:-60}"
shift || true
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=(config_reading bridge_message status_body path_join command_line key_values
           update_manifest update_state request_head robot_check json_value)
fi

compiler="$(command -v clang++-14 || command -v clang++)"
generated="$root/build/linux/generated"
[ -f "$generated/host/binding_js.cpp" ] || {
  echo "fuzz: build the linux preset first (its generated sources are needed)" >&2
  exit 2
}
out="$root/build/fuzz"
mkdir -p "$out/obj"
nlohmann="$root/build/linux/third_party/include"
flags=(-std=c++20 -O1 -g -fsanitize=fuzzer-no-link,address,undefined
       -fno-sanitize-recover=undefined -DJSON_USE_IMPLICIT_CONVERSIONS=0
       -I"$root" -I"$generated" -isystem "$nlohmann")

# The portable code the parsers live in, compiled once for every target.
sources=(
  json/json_value.cpp json/json_reader.cpp json/json_writer.cpp settings/settings_json.cpp settings/config_file.cpp
  settings/detection.cpp settings/rage_registry.cpp settings/game_libraries.cpp
  settings/key_values.cpp
  platform/text_encoding.cpp platform/path_join.cpp platform/command_line.cpp
  platform/json_nesting.cpp platform/diagnostic.cpp platform/redirect_target.cpp platform/reach.cpp
  host/bridge.cpp host/bridge_scripts.cpp status/online_count.cpp status/server_status.cpp platform/iso_time.cpp
  update/base64.cpp update/manifest.cpp update/release_version.cpp update/update_state.cpp
  accounts/request_head.cpp accounts/client_address.cpp accounts/challenge.cpp accounts/secrets.cpp
)
objects=()
for source in "${sources[@]}" "$generated/host/binding_js.cpp" "$generated/host/invoke_shim_js.cpp"; do
  path="$source"
  [ -f "$path" ] || path="$root/$source"
  object="$out/obj/$(echo "$source" | tr '/' '_').o"
  # Rebuilt when its source or any of the project's headers changed since.
  if [ ! -f "$object" ] || [ "$path" -nt "$object" ] ||
     [ -n "$(find "$root/host" "$root/platform" "$root/settings" "$root/status" "$root/json" \
             "$root/update" "$root/accounts" -name '*.h' \
             -newer "$object" -print -quit)" ]; then
    "$compiler" "${flags[@]}" -c "$path" -o "$object"
  fi
  objects+=("$object")
done

status=0
for target in "${targets[@]}"; do
  binary="$out/${target}_fuzz"
  "$compiler" "${flags[@]/fuzzer-no-link/fuzzer}" "$root/tools/fuzz/targets/${target}_fuzz.cpp" \
    "${objects[@]}" -lsodium -o "$binary"
  work="$out/corpus/$target"
  mkdir -p "$work"
  cp -n "$root/tools/fuzz/corpus/$target/"* "$work/" 2>/dev/null || true
  echo "fuzz: $target for ${seconds}s"
  if ! (cd "$out" && "$binary" -max_total_time="$seconds" -max_len=65536 -timeout=10 \
          -rss_limit_mb=2048 -print_final_stats=1 "$work" 2>"$out/$target.log"); then
    status=1
    echo "fuzz: $target FAILED, see $out/$target.log" >&2
    tail -40 "$out/$target.log" >&2
  fi
  grep -E "^(#[0-9]+.*DONE|stat::number_of_executed_units|stat::peak_rss_mb)" "$out/$target.log" \
    | sed "s/^/fuzz: $target: /" || true
done
exit $status
