#!/usr/bin/env bash
# Runs the whole program under the harness (Xvfb, openbox, private PulseAudio)
# for 20 s with an 800x800 character, a mouth row and an eyes-closed picture in
# loudness mode, the virtual microphone hearing a 220 Hz tone swelling and
# fading three times a second, the mouth opening from loudness 0.05 (or
# silence, the mouth always shown), and prints the preview's frames
# per second, the present-to-present intervals (mean, p50, p95, p99, max) and
# the process's CPU time as a share of one core, in all and per thread.
# The canvas scene has instead a 4096x4096 character and two 4096x4096 mouth
# pictures (closed and open), the tone swelling twice a second so that the
# mouth changes about every 0.25 s.
#   bench/preview_fps.sh [build-folder] [seconds] [tone|silent] [base|canvas]
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
seconds=${2:-20}
microphone=${3:-tone}
scene=${4:-base}
[[ -x $build/talvenor && -x $build/tests/harness_run && -f $build/bench/preview_present_counter.so ]] ||
  { echo "build talvenor, harness_run and preview_present_counter in $build first" >&2; exit 2; }
[[ $microphone == tone || $microphone == silent ]] || { echo "the microphone hears a tone or is silent" >&2; exit 2; }
[[ $scene == base || $scene == canvas ]] || { echo "the scene is base or canvas" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source bench/preview_scene.sh
swells=3 settle=5
if [[ $scene == canvas ]]; then
  write_canvas_scene "$work" 4096
  swells=2 settle=10
elif [[ $microphone == silent ]]; then
  write_preview_scene "$work" 800
else
  write_preview_scene "$work" 800 0.05
fi
if [[ $microphone == tone ]]; then
  sox -n -r 44100 -c 1 -b 16 "$work/tone.wav" synth $((seconds + settle + 5)) sine 220 tremolo $swells 100 vol 0.3
fi

echo "scene: $scene, microphone: $microphone"
export WORK=$work SECONDS_TO_RUN=$seconds SETTLE=$settle PROGRAM=$build/talvenor \
  COUNTER=$build/bench/preview_present_counter.so
"$build/tests/harness_run" --openbox --pulse -- bash -c '
  set -euo pipefail
  APPDATA=$WORK/appdata LD_PRELOAD=$COUNTER PREVIEW_FRAME_COUNT_FILE=$WORK/frames PREVIEW_PRESENT_LOG=$WORK/presents \
    "$PROGRAM" >"$WORK/program.out" 2>&1 &
  pid=$!
  player=
  if [[ -f $WORK/tone.wav ]]; then
    paplay "$WORK/tone.wav" &
    player=$!
  fi
  sleep "$SETTLE"  # start-up and first picture load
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
  p0=$(wc -l <"$WORK/presents")
  w0=$(date +%s.%N)
  sleep "$SECONDS_TO_RUN"
  read -r f1 t1 <"$WORK/frames"
  read -r -a s1 </proc/$pid/stat
  thread_ticks >"$WORK/threads1"
  p1=$(wc -l <"$WORK/presents")
  w1=$(date +%s.%N)
  sed -n "$((p0 + 1)),${p1}p" "$WORK/presents" |
    awk "NR > 1 { print (\$1 - last) * 1000 } { last = \$1 }" | sort -n |
    awk "{ ms[++n] = \$1; sum += \$1 }
         END { printf \"frame interval (ms, %d): mean %.2f p50 %.2f p95 %.2f p99 %.2f max %.2f\\n\",
                      n, sum / n, ms[int(n * 0.50) + 1], ms[int(n * 0.95) + 1], ms[int(n * 0.99) + 1], ms[n] }"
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
  [[ -z $player ]] || kill "$player"
'
