#!/usr/bin/env bash
# check_unloadable.sh LIBRARY... [--open LIBRARY...]
#
# Passes when each shared library can be loaded and unloaded by a host as
# often as it likes:
#  - it has no thread-local variables (no TLS segment). A library's block of
#    them is either static, taken at each dlopen from the small reserve the
#    C library keeps for all libraries loaded later and given back at an
#    unload only when it is the last block taken (loads and unloads in
#    another order use the reserve up, and the next load fails with "cannot
#    allocate memory in static TLS block"), or dynamic, whose extent the leak
#    check of AddressSanitizer misjudges at exit. The code keeps per-thread
#    values under keys of the thread-specific data (zvplat/thread_slot.h);
#  - it defines no unique symbol (binding STB_GNU_UNIQUE), which makes the
#    dynamic loader keep the library loaded until the process ends
#    (zv_no_unique_symbols in cmake/ZvDeliverable.cmake);
#  - it exports nothing of the standard library (a template's instance, its
#    type information or a static of it: names in std:: or __gnu_cxx::). A
#    C++ runtime loaded after it (into a host written in C) binds its own
#    calls to such a copy, and the loader then keeps the library, and every
#    library bound to it, until the process ends. The libraries export their
#    entry points only (version scripts).
#    The libraries after --open are test builds that export their internal
#    functions on purpose (so that tests call them by name): they are
#    checked for all but this.
# Each fault is printed with the library's name.
set -euo pipefail
if (($# == 0)); then
  echo "usage: check_unloadable.sh LIBRARY..."
  exit 2
fi
fail=0
is_open=0
for lib in "$@"; do
  if [ "$lib" = "--open" ]; then
    is_open=1
    continue
  fi
  if [ ! -f "$lib" ]; then
    echo "$lib: no such library"
    fail=1
    continue
  fi
  if readelf -lW "$lib" | grep -q '^ *TLS '; then
    echo "$lib: has thread-local variables (a TLS segment)"
    fail=1
  fi
  if readelf -dW "$lib" | grep -q 'STATIC_TLS'; then
    echo "$lib: takes a block of the static TLS reserve (flag STATIC_TLS)"
    fail=1
  fi
  unique=$(readelf --dyn-syms -W "$lib" | awk '$5 == "UNIQUE" { print $8 }')
  if [ -n "$unique" ]; then
    echo "$lib: defines unique symbols, which keep it loaded:"
    c++filt <<<"$unique" | sed 's/^/  /'
    fail=1
  fi
  if ((is_open)); then
    continue
  fi
  # Mangled names of entities in std:: (St, and the abbreviations Sa Sb Ss
  # Si So Sd) or __gnu_cxx::, also nested (N with its qualifiers), a local
  # static of one (Z), and their tables, type information and guards.
  std_names=$(readelf --dyn-syms -W "$lib" |
    awk '$7 != "UND" && $8 != "" { sub(/@.*/, "", $8); print $8 }' |
    grep -E '^_Z(T[VIST]|GV)?Z?(N[rVK]*[RO]?)?(St|S[absiod]|9__gnu_cxx)' || true)
  if [ -n "$std_names" ]; then
    echo "$lib: exports standard-library symbols, which a C++ runtime loaded later binds to:"
    c++filt <<<"$std_names" | sed 's/^/  /'
    fail=1
  fi
done
exit $fail
