#!/usr/bin/env bash
# The layer check on copies of src/: each case plants files (or a new
# layers.txt) in a fresh copy and expects the check to fail naming the place,
# or to pass.
# Usage: check_layers_test.sh SOURCE_DIR
set -uo pipefail
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0 count=0
parallel=$(( $(nproc) / 4 + 1 ))

# check fails|passes WHAT_THE_OUTPUT_NAMES [PATH CONTENT]...: a CONTENT of
# "-> TARGET" makes PATH a symbolic link to TARGET; @TREE@ in a CONTENT is
# the copy's own folder. The checks run side by side; verdicts are read at
# the end, in order.
check() {
  local tree
  tree=$work/$((++count))
  mkdir -p "$tree/scripts" "$tree/tests"
  cp -r "$source_dir/src" "$source_dir/layers.txt" "$tree/"
  cp "$source_dir/scripts/check-layers.sh" "$source_dir/scripts/check-layers.awk" "$tree/scripts/"
  cp -r "$source_dir/tests/support" "$source_dir/tests/harness" "$tree/tests/"
  printf '%s\n' "$1" >"$tree.expect"
  printf '%s\n' "$2" >"$tree.names"
  shift 2
  while (($#)); do
    mkdir -p "$(dirname "$tree/$1")"
    if [[ $2 == "-> "* ]]; then ln -sfn "${2#-> }" "$tree/$1"; else printf '%s\n' "${2//@TREE@/$tree}" >"$tree/$1"; fi
    shift 2
  done
  while (( $(jobs -rp | wc -l) >= parallel )); do wait -n || true; done
  (bash "$tree/scripts/check-layers.sh" >"$tree.out" 2>&1; echo $? >"$tree.status") &
}

# The verdict of case $1.
verdict() {
  local tree=$work/$1 expect names out status
  expect=$(<"$tree.expect") names=$(<"$tree.names") out=$(<"$tree.out") status=$(<"$tree.status")
  if [[ $expect == fails && $status -eq 1 && $out == *"$names"* ]] ||
     [[ $expect == passes && $status -eq 0 && $out == *"$names"* ]]; then
    return
  fi
  echo "case $1: expected the check to $expect naming '$names'; status $status, output:"
  echo "$out"
  failed=1
}

up='#include "app/window.h"'
clean='layers: every include'

check passes "$clean"

# Every way the compiler reaches a header above.
check fails 'src/voice/x.cpp:1: voice includes app' src/voice/x.cpp '#include "../app/window.h"'
check fails 'src/voice/x.cpp:1: voice includes app' src/voice/x.cpp '#include "voice/../app/window.h"'
check fails 'src/voice/x.cpp:1: voice includes app' src/voice/x.cpp '#include <app/window.h>'
check fails 'src/voice/x.cpp:2: voice includes app' src/voice/x.cpp $'#include <vector>\n  #  include   "app/window.h"'
check fails 'src/voice/x.inl:1: voice includes app' src/voice/x.inl "$up"
check fails 'src/voice/x.hpp:1: voice includes app' src/voice/x.hpp "$up"
check fails 'src/voice/x.cpp:1: voice includes tests/support/files.h' src/voice/x.cpp '#include "../../tests/support/files.h"'
check fails 'src/voice/x.cpp:1: voice includes fuzz/x.h, a file of the fuzz targets' \
  src/voice/x.cpp '#include "../../fuzz/x.h"' fuzz/x.h '#pragma once'
check fails 'src/voice/x.cpp:1: voice includes bench/x.h, a file of the benchmarks' \
  src/voice/x.cpp '#include "../../bench/x.h"' bench/x.h '#pragma once'
check fails 'tests/voice/x_test.cpp: the tests of voice use fuzz/x.h, a file of the fuzz targets, through tests/support/x.h:1' \
  tests/voice/x_test.cpp '#include "support/x.h"' tests/support/x.h '#include "../../fuzz/x.h"' fuzz/x.h '#pragma once'

# Forms the compiler reads that a reading of the text may miss: the check
# holds what the compiler opens.
above='voice includes app, which is above it'
check fails "src/voice/x.cpp: $above" src/voice/x.cpp $'#define H "app/window.h"\n#include H'
check fails "src/voice/x.cpp: $above" src/voice/x.cpp $'#define H <app/window.h>\n#include H'
check fails "src/voice/x.cpp: $above" src/voice/x.cpp '#include "w.h"' src/voice/w.h '-> ../app/window.h'
check fails "src/voice/x.cpp: $above" src/voice/x.cpp '#include "voice/ui/window.h"' src/voice/ui '-> ../app'
check fails "src/voice/x.cpp:1: $above" src/voice/x.cpp $'\xEF\xBB\xBF#include "app/window.h"'
check fails "src/voice/x.cpp: $above" src/voice/x.cpp '#include "@TREE@/src/app/window.h"'
check fails "src/voice/x.cpp:1: $above" src/voice/x.cpp '%:include "app/window.h"'
check fails "src/voice/x.cpp:1: $above" src/voice/x.cpp $'\f#\finclude "app/window.h"'
check fails "src/voice/x.cpp:1: $above" src/voice/x.cpp $'\v#\vinclude "app/window.h"'
check fails "src/voice/x.cc:1: $above" src/voice/x.cc "$up"
check fails "src/voice/x.c:1: $above" src/voice/x.c "$up"
# And what it leaves out: branches no compiler reads, files none compiles.
check passes "$clean" src/voice/x.cpp $'#if !1\n#include "app/window.h"\n#endif'
check passes "$clean" src/voice/x.cpp $'#if 0L\n#include "app/window.h"\n#endif'
check passes "$clean" src/voice/x.cpp $'#if 0 && defined(X)\n#include "app/window.h"\n#endif'
check passes "$clean" src/voice/notes.md $'Never write\n#include "app/window.h"\nhere.'

# Folders on one line use none of one another; a folder reaches every folder
# of the earlier lines.
check fails 'src/voice/x.cpp:1: voice includes assets, which is beside it' src/voice/x.cpp '#include "assets/file_names.h"'
check fails 'src/platform/x.h:1: platform includes state, which is beside it' src/platform/x.h '#include <state/records.h>'
check fails 'src/logging/x.cpp:1: logging includes tk, which is beside it' src/logging/x.cpp '#include "../tk/tk.h"'
check passes "$clean" src/preview/x.cpp $'#include "voice/vowel.h"\n#include "assets/file_names.h"\n#include "placement/background.h"' \
  src/placement/x.cpp $'#include "platform/resources.h"\n#include "logging/log.h"'
check fails 'tests/voice/x_test.cpp:1: the tests of voice use placement, which is beside them' \
  tests/voice/x_test.cpp '#include "placement/background.h"'
check fails 'tests/voice/x_test.cpp: the tests of voice use assets, which is beside them, through tests/support/x.h:1:' \
  tests/voice/x_test.cpp '#include "support/x.h"' tests/support/x.h '#include "assets/picture_files.h"' \
  tests/assets/picture_files.h '#pragma once'

# Folders outside the order, whatever they hold; the order read from layers.txt.
check fails "src/extra: folder 'extra'" src/extra/x.cpp '#include <vector>'
check fails "src/extra: folder 'extra'" src/extra/x.h '#pragma once'
check fails 'src/x.h: outside every folder' src/x.h '#pragma once'
check fails 'src/voice/' layers.txt $'logging\ntk\nplatform\nvoice\nstate\nassets\nplacement\npreview\napp'
check fails 'platform includes logging, which is beside it' layers.txt $'logging tk platform\nstate\nvoice assets placement\npreview\napp'
check passes "$clean" layers.txt $'# a note\n\tlogging  tk\nplatform\t state \n\nvoice assets placement\npreview\napp'

# What the preprocessor leaves out, and what it keeps.
check passes "$clean" src/voice/x.cpp $'#if 0\n#include "app/window.h"\n#endif'
check passes "$clean" src/voice/x.cpp $'# if (0)\n#ifdef A\n#else\n#endif\n#include "app/window.h"\n#endif'
check passes "$clean" src/voice/x.cpp $'#if 1\n#else\n#include "app/window.h"\n#endif'
check passes "$clean" src/voice/x.cpp $'#ifdef A\n#elif 0\n#include "app/window.h"\n#endif'
check fails 'src/voice/x.cpp:3:' src/voice/x.cpp $'#if 0\n#else\n#include "app/window.h"\n#endif'
check fails 'src/voice/x.cpp:5:' src/voice/x.cpp $'#if 0\n#if A\n#endif\n#endif\n#include "app/window.h"'
check fails 'src/voice/x.cpp:3:' src/voice/x.cpp $'#ifdef A\n#elif 1\n#include "app/window.h"\n#endif'
check passes "$clean" src/voice/x.cpp $'/*\n#include "app/window.h"\n*/'
check fails 'src/voice/x.cpp:2:' src/voice/x.cpp $'// a /* in a note\n#include "app/window.h"'
check passes "$clean" src/voice/x.cpp $'// a note \\\n#include "app/window.h"'
check passes "$clean" src/voice/x.cpp $'int n = 1\'000; /*\n#include "app/window.h"\n*/'
check passes "$clean" src/voice/x.cpp $'const char* s = R"x(\n#include "app/window.h"\n)x";'
check fails 'src/voice/x.cpp:1:' src/voice/x.cpp $'/* a */ #include "app/window.h"'
check fails 'src/voice/x.cpp:2:' src/voice/x.cpp $'const char* s = "/*", c = \'"\';\n#include "app/window.h"'
check fails 'src/voice/x.cpp:1:' src/voice/x.cpp $'#include \\\n"app/window.h"'

# Tests: their own folder and those below, tests/support and tests/harness.
check passes "$clean" tests/state/x_test.cpp $'#include "state/settings.h"\n#include "tk/fixture.h"\n#include "support/files.h"\n#include "harness/harness.h"' \
  tests/tk/fixture.h '#include "tk/tk.h"'
check fails 'tests/voice/x_test.cpp:1: the tests of voice use app' tests/voice/x_test.cpp "$up"
check fails 'tests/state/x_test.cpp:1: the tests of state use voice' tests/state/x_test.cpp '#include "voice/fixture.h"' \
  tests/voice/fixture.h '#pragma once'
check fails 'tests/state/x_test.cpp: the tests of state use app, which is above them, through tests/support/x.h:1:' \
  tests/state/x_test.cpp '#include "support/x.h"' tests/support/x.h "$up"
check fails 'tests/state/x_test.cpp: the tests of state use app, which is above them, through tests/state/x.h:1:' \
  tests/state/x_test.cpp '#include "x.h"' tests/state/x.h "$up"
check fails "tests/extra: folder 'extra'" tests/extra/x_test.cpp '#include <vector>'

wait
for ((i = 1; i <= count; i++)); do verdict "$i"; done
exit $failed
