#!/usr/bin/env bash
# check_unloadable.sh LIBRARY...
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
#    (zv_no_unique_symbols in cmake/ZvDeliverable.cmake).
# Each fault is printed with the library's name.
set -euo pipefail
if (($# == 0)); then
  echo "usage: check_unloadable.sh LIBRARY..."
  exit 2
fi
fail=0
for lib in "$@"; do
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
done
exit $fail
