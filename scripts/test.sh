#!/usr/bin/env bash
# Sets up the machine, checks that every include of src/ points down the
# layers (the check asks the compiler, so it comes after the packages and
# before the build), builds and runs every test, then the tests where
# threads meet again under the thread sanitizer, in a build of their own.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/check-layers.sh
bash scripts/build.sh
(cd build && ctest --output-on-failure -j"$(nproc)" --timeout 300)
cmake -S . -B build-tsan -DTALVENOR_TSAN=ON -DTALVENOR_BENCH=OFF >/dev/null
cmake --build build-tsan -j"$(nproc)" --target tsan_tests
cd build-tsan
ctest --output-on-failure -j"$(nproc)" --timeout 300
