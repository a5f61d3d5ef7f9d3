#!/usr/bin/env bash
# Fails when a folder of src/ includes a header of a folder above it, naming
# the line. A folder is the first one under src/ (src/app/tabs is app).
# The order, bottom first; a folder may use itself and the folders before it.
set -euo pipefail
cd "$(dirname "$0")/.."
order=(logging tk platform state voice assets placement preview app)
declare -A rank
for i in "${!order[@]}"; do rank[${order[$i]}]=$i; done
status=0
while IFS=: read -r file line text; do
  from=${file#src/}; from=${from%%/*}
  to=$(sed -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"([^/"]+)\/.*/\1/' <<<"$text")
  if [[ -z ${rank[$from]+x} ]]; then
    echo "$file: folder '$from' has no place in the layer order"; status=1; continue
  fi
  [[ -z ${rank[$to]+x} ]] && continue   # not a folder of src/
  if (( rank[$to] > rank[$from] )); then
    echo "$file:$line: $from includes $to, which is above it: $text"; status=1
  fi
done < <(grep -rn -E --include='*.h' --include='*.cpp' '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^/"]+/' src | sort -t: -k1,1 -k2,2n)
if (( status == 0 )); then echo "layers: every include of src/ points down"; fi
exit $status
