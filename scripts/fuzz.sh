#!/usr/bin/env bash
# Fuzzes one reader for a given time with libFuzzer under the address and
# undefined-behaviour sanitizers (clang, build-fuzz/), then prints the
# slowest inputs of the run, timed in the plain build when build/ holds one.
# New inputs go to build-fuzz/work/TARGET/corpus; the stored corpus
# fuzz/corpus/TARGET is only read. A crash, a broken promise or an input
# over the time-out is saved in build-fuzz/work/TARGET/ and ends the run.
# Further arguments go to libFuzzer (-fork=2 -ignore_crashes=1
# -ignore_timeouts=1 goes on past them). CC and CXX name the compilers
# (clang and clang++ unless set).
# Usage: scripts/fuzz.sh picture|settings SECONDS [libFuzzer options...]
set -euo pipefail
cd "$(dirname "$0")/.."
target=$1 seconds=$2
shift 2
[[ -d fuzz/corpus/$target ]] || { echo "no fuzz target '$target' (fuzz/corpus/ holds one folder each)"; exit 2; }
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B build-fuzz -DCMAKE_C_COMPILER="${CC:-clang}" -DCMAKE_CXX_COMPILER="${CXX:-clang++}" -DTALVENOR_FUZZ=ON \
  -DTALVENOR_TESTS=OFF -DTALVENOR_BENCH=OFF "${launcher[@]}" >/dev/null
cmake --build build-fuzz -j"$(nproc)" --target "${target}_fuzz"
work=build-fuzz/work/$target
mkdir -p "$work/corpus"
program=build-fuzz/fuzz/${target}_fuzz
status=0
# A picture at the limit is 256 MB; the sanitizers' own memory comes on top.
"$program" -max_total_time="$seconds" -timeout=10 -report_slow_units=1 -rss_limit_mb=4096 \
  -artifact_prefix="$work/" -print_final_stats=1 "$@" "$work/corpus" "fuzz/corpus/$target" || status=$?
# Every input of the run, timed in the plain build (build/) as the program
# runs them, slowest first; crashes show as FAILED.
if [[ -d build ]]; then
  cmake --build build -j"$(nproc)" --target "${target}_replay" >/dev/null
  echo "slowest inputs, in the plain build:"
  find "$work/corpus" "fuzz/corpus/$target" "$work" -maxdepth 1 -type f -print0 |
    { xargs -0 "build/fuzz/${target}_replay" 2>/dev/null || true; } | grep ' ms ' | sort -rn | sed -n 1,10p
fi
exit $status
