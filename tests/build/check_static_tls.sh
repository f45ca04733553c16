#!/usr/bin/env bash
# check_static_tls.sh LIBRARY...
#
# Passes when each shared library that has thread-local variables keeps its
# block of them in the static TLS block: it is flagged STATIC_TLS and has a
# TPOFF relocation (an initial-exec access) to its own block, one without a
# symbol or naming one of its own symbols. The C library then places the
# whole block in the static TLS area when the library is loaded with dlopen,
# and no dynamic TLS block is ever made for it (a __tls_get_addr for it, as
# the compiler emits for the guard of a thread_local with a destructor, is
# answered from the static block). A dynamic block's extent is misjudged at
# exit by AddressSanitizer's leak check (a scan of garbage, depending on the
# heap's layout). A variable declared thread_local in a library's code takes
# [[gnu::tls_model("initial-exec")]].
set -euo pipefail
fail=0
with_tls=0
for lib in "$@"; do
  if ! readelf -lW "$lib" | grep -q '^ *TLS '; then
    continue
  fi
  with_tls=$((with_tls + 1))
  if ! readelf -dW "$lib" | grep -q 'STATIC_TLS'; then
    echo "$lib: its thread-local variables are not in the static TLS block (no STATIC_TLS flag)"
    fail=1
    continue
  fi
  own=$(nm -D --defined-only "$lib" | awk 'NF >= 3 { print $3 }')
  # The symbol of each TPOFF relocation ("" for none: the library's own block).
  static_own=0
  while IFS= read -r name; do
    if [ -z "$name" ] || grep -qxF "$name" <<<"$own"; then
      static_own=1
      break
    fi
  done < <(readelf -rW "$lib" | awk '$3 ~ /TPOFF/ && $3 !~ /DTPOFF/ {
             n = (NF >= 7 || (NF == 5 && $3 ~ /386/)) ? $5 : ""; sub(/@.*/, "", n); print n }')
  if ((static_own == 0)); then
    echo "$lib: no initial-exec access to its own thread-local variables: its block is dynamic"
    fail=1
  fi
done
# The check is empty unless some of the libraries have thread-locals.
if ((with_tls == 0)); then
  echo "none of the $# libraries has thread-local variables: wrong libraries?"
  fail=1
fi
exit $fail
