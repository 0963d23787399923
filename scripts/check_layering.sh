#!/usr/bin/env bash
# Checks that includes point the way doc/ARCHITECTURE.md says: its fenced
# "layering" block gives, for each folder (or file), the folders it may
# include (a folder named with a closing slash: its own files only, not its
# rooms), and marks the pure layers, which include no terminal, sound or tty
# header. The first rule that names a file decides. Prints each include that
# breaks a rule, and each source file in the folders the rules name that no
# rule covers.
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"
page=doc/ARCHITECTURE.md

# The rules, one a line: "<folder/ or file> <may include...> [pure]".
mapfile -t rules < <(awk '/^```layering$/ { on = 1; next } /^```/ { on = 0 } on && NF { $1 = $1; print }' "$page")
if [ "${#rules[@]}" -eq 0 ]; then
  echo "layering: no layering block in $page"
  exit 1
fi

# The rule for a file: its allowed folders, and "pure" last when it is marked so.
rule_for() {
  local rule name
  for rule in "${rules[@]}"; do
    name=${rule%% *}
    if [[ $name == */ && $1 == "$name"* ]] || [[ $1 == "$name" ]]; then
      echo "${rule#* }"
      return
    fi
  done
}

folders=()
for rule in "${rules[@]}"; do
  top=${rule%% *}
  top=${top%%/*}
  case " ${folders[*]-} " in *" $top "*) ;; *) folders+=("$top") ;; esac
done

outside='^[[:space:]]*#[[:space:]]*include[[:space:]]*<(n?curses|term\.h|termios\.h|SDL|pulse/|sys/ioctl\.h)'

bad=0
while IFS= read -r -d '' file; do
  rule=$(rule_for "$file")
  if [ -z "$rule" ]; then
    echo "$file: no rule in $page names it"
    bad=1
    continue
  fi
  pure=0
  allowed=$rule
  if [ "${rule##* }" = pure ]; then
    pure=1
    allowed=${rule% pure}
  fi
  while IFS= read -r line; do
    ok=0
    for folder in $allowed; do
      case "$folder" in
        */) [[ $line == "$folder"* && ${line#"$folder"} != */* ]] && ok=1 ;;
        *) [[ $line == "$folder"/* ]] && ok=1 ;;
      esac
    done
    if [ "$ok" -eq 0 ]; then
      echo "$file: includes \"$line\" (may include: $allowed)"
      bad=1
    fi
  done < <(sed -nE 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]+)".*/\1/p' "$file")
  if [ "$pure" -eq 1 ] && grep -qE "$outside" "$file"; then
    echo "$file: includes a terminal, sound or tty header: $(grep -E "$outside" "$file" | head -n 1)"
    bad=1
  fi
done < <(find "${folders[@]}" -type f \( -name '*.cpp' -o -name '*.h' \) -print0 | sort -z)

[ "$bad" -eq 0 ] && echo "layering: every include points the right way"
exit "$bad"
