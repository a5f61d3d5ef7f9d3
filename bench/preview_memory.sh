#!/usr/bin/env bash
# Runs the whole program under the harness (Xvfb, openbox, private PulseAudio)
# once per scene: a character and an eyes-closed picture of SIDE x SIDE with
# a mouth row (800 is the base scene of preview_fps.sh). Once the pictures are
# loaded and the program idles, prints its proportional set size (Pss of
# /proc/PID/smaps_rollup), the part of it that is the process's own memory
# (Pss_Anon; the rest is mostly shared libraries and fonts, whatever the
# pictures), its resident size (Rss) and peak (VmHWM), and how many shared
# libraries it has mapped.
#   bench/preview_memory.sh [build-folder] [SIDE...]   (sides 800 2000 2800 by default)
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
shift || true
sides=${*:-800 2000 2800}
[[ -x $build/talvenor && -x $build/tests/harness_run ]] || { echo "build talvenor and harness_run in $build first" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source bench/preview_scene.sh
for side in $sides; do write_preview_scene "$work/$side" "$side"; done

export WORK=$work SIDES=$sides PROGRAM=$build/talvenor
"$build/tests/harness_run" --openbox --pulse -- bash -c '
  set -euo pipefail
  for side in $SIDES; do
    APPDATA=$WORK/$side/appdata "$PROGRAM" >"$WORK/$side/program.out" 2>&1 &
    pid=$!
    sleep 6  # start-up, the first picture load and a few seconds of frames
    libraries=$(awk '"'"'$6 ~ /\.so(\.|$)/ { print $6 }'"'"' /proc/$pid/maps | sort -u | wc -l)
    awk -v scene="${side}x${side} character and eyes-closed picture" -v libraries="$libraries" '"'"'
      /^Rss:/ { rss = $2 } /^Pss:/ { pss = $2 } /^Pss_Anon:/ { anon = $2 } /^VmHWM:/ { hwm = $2 }
      END { printf "%s: PSS %.1f MB, of which anonymous %.1f MB; resident %.1f MB, peak %.1f MB; %d libraries\n",
                   scene, pss / 1024, anon / 1024, rss / 1024, hwm / 1024, libraries }'"'"' /proc/$pid/smaps_rollup /proc/$pid/status
    kill "$pid"
    wait "$pid" || true
  done
'
