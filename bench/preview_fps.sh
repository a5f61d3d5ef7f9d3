#!/usr/bin/env bash
# Runs the whole program under the harness (Xvfb, openbox, private PulseAudio)
# for 20 s with an 800x800 character, a mouth row and an eyes-closed picture in
# loudness mode, and prints the preview's frames per second and the process's
# CPU time as a share of one core, in all and per thread.
#   bench/preview_fps.sh [build-folder] [seconds]
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
seconds=${2:-20}
[[ -x $build/talvenor && -x $build/tests/harness_run ]] || { echo "build talvenor and harness_run in $build first" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cc -shared -fPIC -O2 -o "$work/counter.so" bench/preview_present_counter.c -ldl

source bench/preview_scene.sh
write_preview_scene "$work" 800

export WORK=$work SECONDS_TO_RUN=$seconds PROGRAM=$build/talvenor
"$build/tests/harness_run" --openbox --pulse -- bash -c '
  set -euo pipefail
  APPDATA=$WORK/appdata LD_PRELOAD=$WORK/counter.so PREVIEW_FRAME_COUNT_FILE=$WORK/frames \
    "$PROGRAM" >"$WORK/program.out" 2>&1 &
  pid=$!
  sleep 5  # start-up and first picture load
  # A line per thread: its id, name and CPU ticks, fields 14 and 15
  # (utime, stime) of its stat counted from 1, read after the name.
  thread_ticks() {
    for task in /proc/$pid/task/*; do
      stat=$(<"$task/stat")
      read -r -a fields <<<"${stat##*) }"
      echo "${task##*/} $(<"$task/comm") $((fields[11] + fields[12]))"
    done
  }
  read -r f0 t0 <"$WORK/frames"
  read -r -a s0 </proc/$pid/stat
  thread_ticks >"$WORK/threads0"
  w0=$(date +%s.%N)
  sleep "$SECONDS_TO_RUN"
  read -r f1 t1 <"$WORK/frames"
  read -r -a s1 </proc/$pid/stat
  thread_ticks >"$WORK/threads1"
  w1=$(date +%s.%N)
  tick=$(getconf CLK_TCK)
  awk -v f0="$f0" -v t0="$t0" -v f1="$f1" -v t1="$t1" -v c0=$((s0[13] + s0[14])) -v c1=$((s1[13] + s1[14])) \
      -v w0="$w0" -v w1="$w1" -v tick="$tick" -v pid="$pid" '"'"'
    FNR == NR { before[$1] = $3; next }
    $1 in before { share[++n] = sprintf("  of which thread %s %s%s: %.2f %%", $1, $2, $1 == pid ? " (main)" : "",
                                        100 * ($3 - before[$1]) / tick / (w1 - w0)) }
    END {
      printf "frames per second: %.2f\n", (f1 - f0) / (t1 - t0)
      printf "CPU share of one core: %.2f %%\n", 100 * (c1 - c0) / tick / (w1 - w0)
      for (i = 1; i <= n; ++i) print share[i]
    }'"'"' "$WORK/threads0" "$WORK/threads1"
  kill "$pid"
  wait "$pid" || true
'
