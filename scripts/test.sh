#!/usr/bin/env bash
# Every test: installs what is missing, then builds and tests both presets (Linux natively,
# Windows under Wine), and both again for a second operator's profile with real-looking
# addresses (the *-fork presets): every test passes for any valid profile.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/bootstrap.sh
cmake --workflow --preset linux
cmake --workflow --preset windows
cmake --workflow --preset linux-fork
cmake --workflow --preset windows-fork
