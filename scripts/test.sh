#!/usr/bin/env bash
# Every test: installs what is missing, then builds and tests both presets
# (Linux natively, Windows under Wine).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/bootstrap.sh
cmake --workflow --preset linux
cmake --workflow --preset windows
