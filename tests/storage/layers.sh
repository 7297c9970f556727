#!/usr/bin/env bash
# The storage kit's layers call one way: every file of storage/ includes only
# files of its own layer or of the layers below it, so no code calls upward.
# A file that is in no layer fails the check until it is given one.
# Usage: layers.sh STORAGE_DIR
set -euo pipefail
dir=${1:?usage: layers.sh STORAGE_DIR}

# From the bottom: what every layer may use, then each layer on the one before.
layers=(
  "format encode errors file_layer fault_layer fault_hook"  # the format and the file layer
  "kit_fail"                                                # recording failures
  "kit_state"                                               # the kit's state, file slots
  "file_io"                                                 # bytes of an open file
  "cache"                                                   # node buffers
  "key_compare node"                                        # one node
  "tree split shrink free_nodes"                            # the tree of an index
  "operation keys replace delete_first filter_walk add_run pieces file start kit" # the kit's operations
  "access"                                                  # the wrappers
)

declare -A level
for i in "${!layers[@]}"; do
  for stem in ${layers[$i]}; do level[$stem]=$i; done
done

bad=0
for path in "$dir"/*.h "$dir"/*.cc; do
  file=$(basename "$path")
  stem=${file%.*}
  if [ -z "${level[$stem]+set}" ]; then
    echo "layers: $file is in no layer"
    bad=1
    continue
  fi
  while read -r included; do
    other=${included%.*}
    if [ -z "${level[$other]+set}" ]; then
      echo "layers: $file includes storage/$included, which is in no layer"
      bad=1
    elif [ "${level[$other]}" -gt "${level[$stem]}" ]; then
      echo "layers: $file (layer ${level[$stem]}) includes storage/$included (layer ${level[$other]})"
      bad=1
    fi
  done < <(sed -n 's|^[[:space:]]*#[[:space:]]*include "storage/\([^"]*\)".*|\1|p' "$path")
done
[ "$bad" = 0 ] && echo "layers: storage/ includes downward only"
exit "$bad"
