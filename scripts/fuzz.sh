#!/usr/bin/env bash
# Builds the fuzz targets of tests/fuzz (clang, libFuzzer, AddressSanitizer
# and UndefinedBehaviorSanitizer) into build/fuzz and runs them.
#
#   scripts/fuzz.sh --list                 the targets
#   scripts/fuzz.sh [TARGET|all [SECONDS]] runs one target or all of them, one
#                                          after the other, SECONDS each
#                                          (default 60)
#
# Each target starts from its seed corpus tests/fuzz/corpus/<target>/ and
# keeps what it finds new in build/fuzz/corpus/<target>/; its dictionary
# tests/fuzz/<target>.dict is used where there is one (the client library
# reads the same messages as the daemon: it takes client_request.dict). A failing input is
# saved as build/fuzz/findings/<target>/crash-<hash> (or leak-, timeout-,
# oom-); replay it with build/fuzz/tests/fuzz/fuzz_<target> <file>, mend the
# fault and copy the input into the seed corpus, where the normal build's
# ctest fuzz_replay_<target> replays it from then on.
#
# Per target it prints the executions per second, the coverage (code edges
# reached, and features: edges with their hit counts and compared values),
# the corpus size, the seconds the run took and the findings; it exits
# non-zero when a target found something. A finding is shown by its cause: the
# line of the target's check that failed (it begins with "ORACLE: "), the
# sanitizer's or the engine's error line, and the first frames of this
# project's code in its stack. A run that ended early shows the figures it
# reached: its own time, and the coverage of its last report (none when it
# ended while its seeds were loading: then how many runs it made).
#
# The build is made once and brought up to date by each call; only
# the groups that the targets read are compiled. JOBS sets the compile
# parallelism (default: the number of usable cores). FUZZ_ARGS adds libFuzzer
# options to every run. The targets' scratch folders are made under TMPDIR;
# unset, under /dev/shm where that is a writable folder.
set -euo pipefail
cd "$(dirname "$0")/.."

TARGETS=(client_request daemon_dispatch device_frames device_files settings_files settings_start client_replies)
# Options of single targets: the settings files, and a client's parameter
# sets (41,620-byte bodies), are larger than libFuzzer's default limit of
# 4096 bytes.
declare -A TARGET_ARGS=([settings_files]="-max_len=65536" [daemon_dispatch]="-max_len=131072"
                        [device_files]="-max_len=65536"
                        [client_request]="-max_len=131072")
declare -A TARGET_DICT=([client_replies]=client_request [daemon_dispatch]=client_request)

usage() {
  sed -n '2,/^set -euo/p' "$0" | sed -e '/^set -euo/d' -e 's/^# \{0,1\}//'
}

case "${1:-}" in
  -h|--help) usage; exit 0 ;;
  --list) printf '%s\n' "${TARGETS[@]}"; exit 0 ;;
esac
target=${1:-all}
seconds=${2:-60}
if [ "$target" != all ] && [[ ! " ${TARGETS[*]} " =~ " $target " ]]; then
  echo "fuzz.sh: no target '$target' (see --list)" >&2
  exit 2
fi
if ! [[ "$seconds" =~ ^[1-9][0-9]*$ ]]; then
  echo "fuzz.sh: SECONDS must be a positive number, not '$seconds'" >&2
  exit 2
fi
if [ $# -gt 2 ]; then
  echo "fuzz.sh: too many arguments (see --help)" >&2
  exit 2
fi
for tool in clang clang++ cmake ninja; do
  command -v "$tool" >/dev/null || { echo "fuzz.sh: $tool is missing (packages clang, libclang-rt-14-dev)" >&2; exit 2; }
done

DIR=${FUZZ_BUILD_DIR:-build/fuzz}
# Absolute paths for the runs: a target may change its working folder (the
# daemon's does).
ABS_DIR=$DIR
[[ "$DIR" = /* ]] || ABS_DIR=$PWD/$DIR
JOBS=${JOBS:-$(nproc)}
launcher=()
if [ -n "${CCACHE_DIR:-}" ] && command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
mkdir -p "$(dirname "$DIR")"
# Every object is instrumented for coverage (fuzzer-no-link); only the targets
# link the engine. clang does not know g++'s -Wno-subobject-linkage.
cmake -S . -B "$DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
      -DZV_SANITIZE=address,undefined -DZV_BUILD_M32=OFF -DZV_FUZZ=ON \
      "-DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link -Wno-unknown-warning-option" \
      "-DCMAKE_C_FLAGS=-fsanitize=fuzzer-no-link -Wno-unknown-warning-option" \
      "${launcher[@]}" > "$DIR.configure.log" 2>&1 ||
  { cat "$DIR.configure.log" >&2; exit 1; }
if [ "$target" = all ]; then
  cmake --build "$DIR" -j "$JOBS" --target zv_fuzz
  run=("${TARGETS[@]}")
else
  cmake --build "$DIR" -j "$JOBS" --target "fuzz_$target"
  run=("$target")
fi

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:quarantine_size_mb=16}
# The targets' scratch folders (under TMPDIR) in memory where the machine has
# a memory file system: a run that writes settings files waits for no disk.
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then
  export TMPDIR=/dev/shm
fi
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# The logs hold the inputs' bytes where a target prints them: every read of a
# log is a text read (grep -a), and none ends the script when it finds nothing.
# What a finding's log says of its cause, in a few lines: the check's own
# message (its "ORACLE: " line and the lines that go on with it), the
# sanitizer's or the engine's error line with the sanitizer's summary, and
# the first frames of this project's code (frames of
# files under this tree, the common reporting function aside) in the first
# stack printed; the last lines of the log where it has none of these.
finding_cause() {
  local log=$1 root=$PWD/ shown
  shown=$( {
    # The check's message whole: a message of several lines (the values
    # that differ, a list of records) goes on up to the engine's or the
    # sanitizer's next line; at most 12 lines of it.
    awk '/^ORACLE: / { on = 1 }
         on && (/^==[0-9]+==/ || /^    #[0-9]/ || /^(MS|INFO|SUMMARY|artifact_prefix|Base64): /) { exit }
         on { print; if (++n == 12) exit }' "$log" || true
    grep -a -m2 -E '==[0-9]+==ERROR|^[^ ].*runtime error|WARNING: .*Sanitizer|^SUMMARY: ' "$log" |
      grep -a -v -E '^SUMMARY: libFuzzer' || true
    awk -v root="$root" '
      /^    #[0-9]+ / { seen = 1
                        if (index($0, root) && index($0, "/build/") == 0 &&
                            index($0, "oracleFailed") == 0) {
                          line = $0; sub(root, "", line); print line
                          if (++n == 6) exit } ; next }
      seen && !/^    #/ { exit }' "$log"
  } )
  if [ -n "$shown" ]; then
    printf '%s\n' "$shown"
  else
    tail -n 8 "$log"
  fi
}

failed=()
summary=()
for t in "${run[@]}"; do
  work=$ABS_DIR/corpus/$t findings=$ABS_DIR/findings/$t log=$DIR/logs/$t.log
  mkdir -p "$work" "$findings" "$(dirname "$log")"
  dict=()
  d=tests/fuzz/${TARGET_DICT[$t]:-$t}.dict
  [ -f "$d" ] && dict=(-dict="$PWD/$d")
  status=0
  t0=$(date +%s%N)
  # shellcheck disable=SC2086  # the options are several words
  "$DIR/tests/fuzz/fuzz_$t" -max_total_time="$seconds" -print_final_stats=1 \
      -artifact_prefix="$findings/" "${dict[@]}" ${TARGET_ARGS[$t]:-} ${FUZZ_ARGS:-} \
      "$work" "$PWD/tests/fuzz/corpus/$t" > "$log" 2>&1 || status=$?
  took=$(( ($(date +%s%N) - t0) / 1000000 ))
  took=$(printf '%d.%d' $((took / 1000)) $((took % 1000 / 100)))
  if ((status == 0)); then
    verdict="no finding"
  else
    # The input libFuzzer saved; a target that failed before it could save
    # one (while starting, or while loading its seeds) is named by its log.
    input=$(grep -a -o 'Test unit written to .*' "$log" | sed 's/^Test unit written to //' | tail -1 || true)
    verdict="FINDING: ${input:-none saved (exit $status, see $log)}"
    failed+=("$t")
    {
      echo "---- $t: FINDING: ${input:-none saved, exit $status}"
      finding_cause "$log"
    } >&2
  fi
  last=$(grep -a -E '^#[0-9]+.*cov:' "$log" | tail -1 || true)
  cov=$(sed -n 's/.*cov: \([0-9]*\) ft: \([0-9]*\) corp: \([^ ]*\).*/\1 edges, \2 features, corpus \3/p' <<<"$last")
  runs=$(grep -a '^stat::number_of_executed_units:' "$log" | sed 's/^stat::number_of_executed_units: *//' | tail -1 || true)
  if [ -z "$cov" ]; then
    # No report of coverage: the run ended before its seeds were all read.
    cov="no coverage yet: ${runs:-?} runs of seeds"
  elif ! grep -a -q -E '^#[0-9]+[[:space:]]+INITED' "$log"; then
    cov="$cov (seeds not all read)"
  fi
  eps=$(grep -a '^stat::average_exec_per_sec:' "$log" | sed 's/^stat::average_exec_per_sec: *//' | tail -1 || true)
  summary+=("$(printf '%-15s %6s exec/s  %-45s %5ss  %s' "$t" "${eps:-?}" "$cov" "$took" "$verdict")")
  echo "${summary[-1]}"
done
echo "---- fuzzing ($DIR/logs/)"
printf '%s\n' "${summary[@]}"
if ((${#failed[@]})); then
  echo "fuzz.sh: findings in ${failed[*]} (inputs in $DIR/findings/)" >&2
  exit 1
fi
