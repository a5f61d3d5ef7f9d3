#!/usr/bin/env bash
# Configures and builds into build/. Arguments are extra CMake options, but
# `--target NAME` builds NAME alone (everything by default).
set -euo pipefail
cd "$(dirname "$0")/.."
options=()
targets=()
while (($#)); do
  if [[ $1 == --target ]]; then
    targets+=(--target "$2")
    shift 2
  else
    options+=("$1")
    shift
  fi
done
cmake -S . -B build "${options[@]}" >/dev/null
cmake --build build -j"$(nproc)" "${targets[@]}"
