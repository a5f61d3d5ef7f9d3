#!/usr/bin/env bash
# Sets up the machine, builds Talvenor (the program alone: scripts/test.sh
# builds the tests and benchmarks) and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh --target talvenor
exec build/talvenor
