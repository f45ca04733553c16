#!/usr/bin/env bash
# check_exports.sh LIBRARY "ENTRY..." OBJECTS...
#
# Passes when the shared library's dynamic symbol table offers every entry
# point, none of the names defined by the object files or archives it was made
# from (the deliverable's copies of the shared groups), and nothing else but
# what the C++ runtime puts there (std:: and __gnu_cxx:: names, linker
# symbols). OBJECTS may also come as one ";"-separated list.
set -euo pipefail
lib=$1
entries=$2
shift 2
objects=()
for arg in "$@"; do
  IFS=';' read -ra part <<<"$arg"
  objects+=("${part[@]}")
done

exported=$(nm -D --defined-only "$lib" | awk 'NF >= 3 { print $3 }')
ours=$(nm --defined-only --extern-only "${objects[@]}" | awk 'NF >= 3 && $2 ~ /^[TDBR]$/ { print $3 }' | sort -u)
fail=0

# The check is empty unless the objects do define our globals.
for name in gLogging gLoggingMagic; do
  if ! grep -qx "$name" <<<"$ours"; then
    echo "the objects define no $name: wrong objects?"
    fail=1
  fi
done

for e in $entries; do
  if ! grep -qx "$e" <<<"$exported"; then
    echo "entry point $e is not exported"
    fail=1
  fi
done

runtime='^((typeinfo( name)?|vtable|VTT|guard variable) for )?([^(]* )?(std|__gnu_cxx)::'
while read -r sym; do
  [ -n "$sym" ] || continue
  case " $entries " in *" $sym "*) continue ;; esac
  case "$sym" in _init | _fini | _edata | _end | __bss_start) continue ;; esac
  if grep -qx -- "$sym" <<<"$ours"; then
    echo "exported, but defined by the shared groups: $sym ($(c++filt -- "$sym"))"
    fail=1
    continue
  fi
  plain=$(c++filt -- "$sym")
  if ! [[ $plain =~ $runtime ]]; then
    echo "exported, and not the C++ runtime's: $sym ($plain)"
    fail=1
  fi
done <<<"$exported"

if [ "$fail" -eq 0 ]; then
  echo "$(basename "$lib") exports $(wc -w <<<"$entries") entry points and nothing of its groups"
fi
exit "$fail"
