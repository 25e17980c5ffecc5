#!/usr/bin/env bash
# Checks that no folder under src/ includes a header of a layer above it. The
# build enforces the same (each library exports only its own headers and
# those of the layers below); this names the wrong include without a build.
set -euo pipefail
cd "$(dirname "$0")/.."

# Each layer and the folders it may include, lowest first. ui/reader (what a
# screen reader is told) is built into the framework's library and stands
# beside it: each may include the other.
declare -A allowed=(
  [platform]="platform"
  [core]="core platform"
  [midi]="midi core platform"
  [module]="module midi core platform"
  [dump]="dump module midi core platform"
  [connection]="connection dump module midi core platform"
  [ui/framework]="ui/framework ui/reader connection dump module midi core platform"
  [ui/reader]="ui/reader ui/framework connection dump module midi core platform"
  [ui/controls]="ui/controls ui/reader ui/framework connection dump module midi core platform"
  [app]="app ui/controls ui/reader ui/framework connection dump module midi core platform"
  [editors]="editors app ui/controls ui/reader ui/framework connection dump module midi core platform"
)

status=0
for layer in "${!allowed[@]}"; do
  [[ -d src/$layer ]] || continue
  while IFS=: read -r file _ text; do
    # The program itself stands above every layer: it hands the panel its editors.
    [[ $file == src/app/main.cpp ]] && continue
    target=$(sed -E 's/.*#[[:space:]]*include[[:space:]]+"([^"]+)".*/\1/' <<<"$text")
    folder=${target%%/*}
    [[ $folder == ui ]] && folder=$(cut -d/ -f1-2 <<<"$target")
    # Only headers named by a layer's folder count (not Qt's, not a file beside it).
    [[ -n ${allowed[$folder]+set} ]] || continue
    if [[ " ${allowed[$layer]} " != *" $folder "* ]]; then
      echo "$file includes $target: $layer may not use $folder"
      status=1
    fi
  done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]+"' "src/$layer" --include='*.h' --include='*.cpp' || true)
done
# The connection's header lives in its own layer; its old place is gone.
while IFS=: read -r file line _; do
  echo "$file:$line includes module/Proteus.h: the connection's header is connection/Proteus.h"
  status=1
done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]+"module/Proteus\.h"' src tests bench tools || true)
[[ $status == 0 ]] && echo "No layer includes one above it"
exit $status
