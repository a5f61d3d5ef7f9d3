#!/usr/bin/env bash
# Fails when a file of src/ includes a header of a folder above its own or
# beside it, when a test uses such a folder, or when a folder of src/ or
# tests/ has no place in the order of layers.txt; names each line. A folder
# is the first one under src/ or tests/ (src/app/tabs is app); tests/support
# and tests/harness serve every folder and are judged by what their users
# reach through them. bench/ and fuzz/ stand above every folder: none of
# src/ or tests/ includes their files.
#
# What a file includes is what the compiler opens: every C or C++ file of
# src/ and tests/, sources and headers alike, is preprocessed on its own
# (g++ -MM, with the include folders the build gives it) and the headers it
# lists, symbolic links resolved, are held against the order, whatever
# spelling reached them. Headers outside the tree are not opened (-nostdinc,
# -MG), which keeps the check fast and needs no package. Files of other
# endings are never compiled and so never checked.
set -euo pipefail
cd "$(dirname "$0")/.."
# The lines of layers.txt that name folders.
order=$(grep -v -e '^#' -e '^[[:space:]]*$' layers.txt)
declare -A known
for name in $order; do known[$name]=1; done
status=0
for entry in src/* tests/*; do
  name=${entry#*/}
  if [[ -d $entry ]]; then
    [[ -n ${known[$name]+x} ]] && continue
    [[ $entry == tests/support || $entry == tests/harness ]] && continue
    echo "$entry: folder '$name' has no place in the layer order of layers.txt"; status=1
  elif [[ $entry == src/* ]]; then
    echo "$entry: outside every folder of the layer order"; status=1
  fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
code='\.(c|cc|cp|cpp|cxx|c\+\+|C|CPP|h|hh|hp|hpp|hxx|h\+\+|H|inl|ipp|tcc|ixx|cppm)$'
mapfile -t checked < <(find src tests -mindepth 2 -type f | grep -E "$code" | sort)
# compile FILES LANGUAGE COMPILER FLAGS: the rules the compiler writes for
# the files (one a line), "x.o: FILE HEADER...", in files of their own, as
# the compilers run side by side on a few files each. The language is given
# before each file: g++ forgets a single -x over a long list.
compile() {
  [[ -n $1 ]] || return 0
  printf '%s' "$1" | tr '\n' '\0' | xargs -0 -n 16 -P "$(nproc)" bash -c '
    work=$1 language=$2 compiler=$3 flags=$4
    shift 4
    inputs=()
    for file; do inputs+=(-x "$language" "$file"); done
    out=$(mktemp -p "$work" deps.XXXXXX)
    $compiler $flags -MM -MG -nostdinc -w "${inputs[@]}" >"$out" 2>"$out.err" ||
      { echo "the compiler cannot read the includes of these:"; head -n 5 "$out.err"; }
  ' _ "$work" "$2" "$3" "$4"
}
declare -A group
for file in "${checked[@]}"; do
  case $file in tests/*) place=tests ;; *) place=src ;; esac
  case $file in *.c) language=c ;; *) language=c++ ;; esac
  group[$place $language]+="$file"$'\n'
done
{
  compile "${group[src c]-}" c gcc "-Isrc"
  compile "${group[src c++]-}" c++ g++ "-std=c++20 -Isrc"
  compile "${group[tests c]-}" c gcc "-Isrc -Itests"
  compile "${group[tests c++]-}" c++ g++ "-std=c++20 -Isrc -Itests"
} >"$work/unreadable"
if [[ -s $work/unreadable ]]; then cat "$work/unreadable"; status=1; fi
# "FILE HEADER" a line for every header of the tree a file opens, as a path
# from the top of the tree with links resolved.
cat "$work"/deps.?????? | tr -d '\\' | awk '/^[^ ]/ { file = $2; from = 3 } !/^[^ ]/ { from = 1 }
  { for (k = from; k <= NF; k++) if ($k != file) print file "\t" $k }' >"$work/pairs"
cut -f2 "$work/pairs" | sort -u >"$work/headers"
tr '\n' '\0' <"$work/headers" | xargs -0 -r realpath -m --relative-to=. -- >"$work/real"
awk -F '\t' 'NR == FNR { real[$0] = NR; next } FILENAME ~ /real$/ { r[FNR] = $0; next }
              { print $1 " " r[real[$2]] }' "$work/headers" "$work/real" "$work/pairs" >"$work/opened"
if ! find src tests $(ls -d bench fuzz 2>/dev/null) -type f |
     awk -v order="$order" -v opened="$work/opened" -f scripts/check-layers.awk - "${checked[@]}"; then
  status=1
fi
if (( status == 0 )); then echo "layers: every include of src/ and tests/ points down"; fi
exit $status
