#!/usr/bin/env bash
# The folders of src/ stand on one another in floors: Support, Platform, Runtime, the features
# (Menu, Setup, Window, Update), then App. A file may include its own floor or a lower one; this
# names every include that reaches up.
set -uo pipefail
src="$(cd "$(dirname "$0")/../.." && pwd)/src"

floor() {
  case "$1" in
    Support) echo 0 ;;
    Platform) echo 1 ;;
    Runtime) echo 2 ;;
    Menu | Setup | Window | Update) echo 3 ;;
    App) echo 4 ;;
    *) echo 9 ;;
  esac
}

bad=0
while IFS= read -r -d '' file; do
  rel=${file#"$src"/}
  folder=${rel%%/*}
  own=$(floor "$folder")
  if [[ $own == 9 ]]; then
    echo "$rel: the folder $folder has no floor"
    bad=1
    continue
  fi
  while IFS= read -r include; do
    target=${include#*\"}
    target=${target%\"*}
    [[ $target == */* ]] || continue # a bare name is a sibling in the same folder
    up=${target%%/*}
    [[ -d $src/$up ]] || continue
    if (($(floor "$up") > own)); then
      echo "$rel includes \"$target\", a higher floor"
      bad=1
    fi
  done < <(grep -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file")
done < <(find "$src" -type f \( -name '*.h' -o -name '*.cpp' \) -print0)

if ((bad)); then
  exit 1
fi
echo "floors hold"
