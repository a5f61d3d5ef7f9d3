#!/usr/bin/env bash
# Fails when a file of src/ includes a header of a folder above its own or
# beside it, when a test uses such a folder, or when a folder of src/ or
# tests/ has no place in the order of layers.txt; names each line. A folder
# is the first one under src/ or tests/ (src/app/tabs is app); tests/support
# and tests/harness serve every folder and are judged by what their users
# reach through them. bench/ and fuzz/ stand above every folder: none of
# src/ or tests/ includes their files.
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
mapfile -t checked < <(find src tests -mindepth 2 -type f | sort)
if ! find src tests $(ls -d bench fuzz 2>/dev/null) -type f | awk -v order="$order" -f scripts/check-layers.awk - "${checked[@]}"; then
  status=1
fi
if (( status == 0 )); then echo "layers: every include of src/ and tests/ points down"; fi
exit $status
