#!/usr/bin/env bash
# Installs what is missing, builds the release build and starts the program.
# Extra arguments go to the program.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DKELVRA_BUILD_TESTS=OFF >/dev/null
cmake --build build
if [ -x build/kelvra-check ] && [ $# -eq 0 ]; then
  exec build/kelvra-check
fi
exec build/kelvra-check-cli "${@:-config}"
