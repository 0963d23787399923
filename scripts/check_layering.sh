#!/usr/bin/env bash
# Checks that includes point one way: console -> console; music -> music,
# console; drill -> drill, music, console; platform may use them all; only the
# entries (drill/main.cpp, drill/page_main.cpp for the browser) wire platform in. The pure layers include no
# terminal, sound or tty header. Prints each include that breaks the rule.
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"

allowed_for() {
  case "$1" in
    drill/main.cpp | drill/page_main.cpp) echo "console music drill platform" ;;
    console/*) echo "console" ;;
    music/*) echo "music console" ;;
    drill/*) echo "drill music console" ;;
    platform/*) echo "platform music console" ;;
  esac
}
outside='^[[:space:]]*#[[:space:]]*include[[:space:]]*<(n?curses|term\.h|termios\.h|SDL|pulse/|sys/ioctl\.h)'

bad=0
while IFS= read -r -d '' file; do
  allowed=$(allowed_for "$file")
  while IFS= read -r line; do
    dir=${line%%/*}
    case " $allowed " in *" $dir "*) ;; *)
      echo "$file: includes \"$line\" (may include: $allowed)"
      bad=1 ;;
    esac
  done < <(sed -nE 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]+)".*/\1/p' "$file")
  case "$file" in console/* | music/* | drill/*)
    if [ "$file" != drill/main.cpp ] && grep -qE "$outside" "$file"; then
      echo "$file: includes a terminal, sound or tty header: $(grep -E "$outside" "$file" | head -n 1)"
      bad=1
    fi ;;
  esac
done < <(find console music drill platform -type f \( -name '*.cpp' -o -name '*.h' \) -print0 | sort -z)

[ "$bad" -eq 0 ] && echo "layering: every include points the right way"
exit "$bad"
