#!/usr/bin/env bash
# Installs what the project needs (only what is missing), then checks that
# every source compiles on its own and configures, builds and tests three
# builds, each compiling every source it needs once:
#
#   each    no build: a plain configure (no unity batches, no sanitizer, no
#           build type, as a packager or a developer configures), whose
#           compile database gives every source of the tree with its target's
#           flags; each is compiled on its own with -fsyntax-only
#           (cmake/ZvCompileEach.cmake). A missing #include, which a unity
#           batch hides behind an earlier source of the batch, fails here.
#           It runs beside the three builds at the lowest priority and its
#           verdict is read at the end.
#   normal  every program outside tests/ (the deliverables, the tools, the
#           benchmarks), the 32-bit copies, and the test programs labelled
#           "m32", which load those copies; runs their quick tests: all but
#           the programs labelled "slow" and the death tests (tests whose
#           name holds "DeathTest", gtest's naming for them). The other test
#           programs are compiled and run in the sanitizer builds only: a
#           third compile of them took a sixth of the run on two cores
#   asan    AddressSanitizer + UndefinedBehaviorSanitizer; every test
#   tsan    ThreadSanitizer; only the programs labelled "threads", and only
#           those are compiled (target zv_tests_threads)
#   fuzz    the fuzz targets of tests/fuzz (clang, libFuzzer): built once by
#           scripts/fuzz.sh, compiling only the groups they read, and each
#           run for FUZZ_SECONDS (default 8) from its seed corpus; a finding
#           fails the run. Every file of the seed corpora is also replayed by
#           a ctest of the normal and the ASan build (label "fuzz", the
#           replay driver compiled with g++), so that an input that once
#           found a fault stays a test
#
# All three compile with -g1 (line tables only) and compile each target's
# sources in unity batches (CMakeLists.txt, ZV_UNITY_BUILD): about half the
# compile time. The sanitizer builds also read gtest from one precompiled
# header. The test programs' own sources are compiled at -O0 in every build
# (cmake/ZvHelpers.cmake, ZV_TEST_OPT_FLAGS); what they test keeps the
# build's optimisation. A plain configure (no ZV_SANITIZE, no
# ZV_UNITY_BUILD) compiles each source on its own, which shows a missing
# #include while developing; the pass "each" shows it in every run.
#
# A test program opts into a set by the labels of its zv_add_gtest call
# (cmake/ZvHelpers.cmake), e.g.
#   zv_add_gtest(test_foo test_foo.cpp LIBS zv_foo LABELS threads slow)
# "threads": it starts threads (its own, a simulated device's, the product's);
# "slow": it takes seconds. A program with neither label runs in the normal
# and the ASan build. Each build ends with one line of its times.
#
# JOBS overrides the compile parallelism (default: the number of usable
# cores), TEST_JOBS the number of tests run at once (default: twice JOBS; most
# end-to-end tests spend their time waiting for a daemon or a device).
#
# The normal build must make the 32-bit copies (the 32-bit client library
# among them): its quick tests load them. 32-bit programs run natively where
# the kernel can, else under qemu-i386 (package qemu-user), or under the
# emulator that a binfmt_misc handler of the kernel hands them to
# (tests/support/thirty_two_bit.h); ZV_FORCE_QEMU_I386=1 forces qemu-i386.
#
# Each build's tests run in the caller's environment. The programs labelled
# "loads" (they load and unload the product's shared libraries in their own
# process) run in the ASan build twice more, in an environment of the
# script's own instead: env -i with only FIXED_ENV (below) and the build's
# sanitizer options, and that with 60 variables more. How many variables a
# shell holds, and how long their values are, moves the heap of every
# program it starts; a fault that shows at one layout only (as a leak check
# that once crashed at exit, depending on where a library's thread-local
# block landed) is then seen here, not first in a user's shell.
#
# Each build's tests run sealed from the rest of the machine: in a private
# process namespace (a daemon or panel running elsewhere is not in the
# process list the tests look at) with a private network of its own loopback
# (no port of the machine is seen or taken). Where the system refuses, the
# reason is printed and the tests run unsealed.
set -euo pipefail
cd "$(dirname "$0")/.."

PKGS=(cmake ninja-build g++ g++-multilib libgtest-dev libgmock-dev libbenchmark-dev openjdk-17-jdk-headless
      qemu-user iproute2 procps clang libclang-rt-14-dev btrfs-progs)
missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO=sudo
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi

# SEAL: the command prefix that runs a build's tests sealed, as far as the
# system allows. The first process of the namespace is a bash that waits for
# ctest: it also reaps the programs whose parents ended (a panel started by a
# daemon), which would otherwise stay in the process list as zombies under
# their names.
SEAL=()
if why=$(unshare --pid --fork --kill-child --mount-proc --net sh -c 'ip link set lo up' 2>&1); then
  SEAL=(unshare --pid --fork --kill-child --mount-proc --net
        bash -c 'ip link set lo up && { "$@" & wait $!; }' sealed)
  echo "tests run sealed: private process namespace and network"
elif why_pid=$(unshare --pid --fork --kill-child --mount-proc true 2>&1); then
  SEAL=(unshare --pid --fork --kill-child --mount-proc bash -c '"$@" & wait $!' sealed)
  echo "tests run in a private process namespace; no private network (${why:-refused}):" \
       "they share the machine's ports"
else
  echo "tests run UNSEALED: no private process namespace (${why_pid:-refused}); a daemon or" \
       "panel running elsewhere on this machine can disturb them"
fi
[ -n "${ZV_FORCE_QEMU_I386:-}" ] && echo "32-bit programs run under qemu-i386 (ZV_FORCE_QEMU_I386)"

JOBS=${JOBS:-$(nproc)}
TEST_JOBS=${TEST_JOBS:-$((JOBS * 2))}
SUMMARY=()

# run_build NAME TARGET "CTEST SELECTION" CMAKE-ARGS...
# Programs are linked by gold (binutils' other linker): a test program links
# in about half the processor time, and the builds link some 170 of them.
# Libraries keep the default linker, as a packager links them.
run_build() {
  local name=$1 target=$2 select=$3; shift 3
  local dir=build/$name t0=$SECONDS t1 t2
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=gold "$@"
  if [ "$name" = normal ] && ! grep -q '^ZV_M32_WORKS:INTERNAL=1$' "$dir/CMakeCache.txt"; then
    echo "build $name: no 32-bit C++ toolchain (g++-multilib), so no 32-bit client library" \
         "to test; see $dir/CMakeFiles/CMakeError.log" >&2
    return 1
  fi
  # shellcheck disable=SC2086  # the targets are several words
  cmake --build "$dir" -j "$JOBS" --target $target
  t1=$SECONDS
  # shellcheck disable=SC2086  # the selection is several ctest arguments
  (cd "$dir" && "${SEAL[@]}" ctest --output-on-failure -j "$TEST_JOBS" --timeout 300 \
     --no-tests=error $select)
  t2=$SECONDS
  SUMMARY+=("$(printf 'build %-6s  compile %4d s  tests %4d s  total %4d s' \
    "$name" $((t1 - t0)) $((t2 - t1)) $((t2 - t0)))")
  echo "${SUMMARY[-1]}"
}

# FIXED_ENV: the whole environment of the fixed runs, besides the sanitizer
# options: the tests need a PATH (qemu-i386, ip; ctest is named by its
# path), and HOME is an empty folder of the build (every test makes its own
# profile folders).
# run_fixed_env NAME "CTEST SELECTION" VAR=VALUE...: the selected tests of
# build NAME in that environment plus the given variables, then once more
# with 60 variables more (FILLER_1 ... FILLER_60, values of 2 to 38 bytes).
FIXED_ENV=(PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8)
run_fixed_env() {
  local name=$1 select=$2 dir=build/$1 t0=$SECONDS k ctest_exe; shift 2
  ctest_exe=$(command -v ctest)
  local base=("${FIXED_ENV[@]}" "HOME=$PWD/$dir/fixed_env_home" "$@") filler=()
  for ((k = 1; k <= 60; k++)); do
    filler+=("FILLER_$k=$(printf '%*s' $((k % 37 + 2)) '' | tr ' ' x)")
  done
  mkdir -p "$dir/fixed_env_home"
  echo "build $name: the tests of '$select' in the fixed environment (${#base[@]} variables)"
  # shellcheck disable=SC2086  # the selection is several ctest arguments
  (cd "$dir" && "${SEAL[@]}" env -i "${base[@]}" "$ctest_exe" --output-on-failure -j "$TEST_JOBS" \
     --timeout 300 --no-tests=error $select)
  echo "build $name: the same with 60 variables more"
  # shellcheck disable=SC2086
  (cd "$dir" && "${SEAL[@]}" env -i "${base[@]}" "${filler[@]}" "$ctest_exe" --output-on-failure \
     -j "$TEST_JOBS" --timeout 300 --no-tests=error $select)
  SUMMARY+=("$(printf 'build %-6s  tests   %4d s  (%s again: fixed environment, and 60 variables more)' \
    "$name" $((SECONDS - t0)) "$select")")
  echo "${SUMMARY[-1]}"
}

# compile_each: every source of the tree compiled on its own (see the top).
# It runs beside the three builds at the lowest processor priority, so that
# it takes what their compiles leave over and, above all, the time their
# tests spend waiting for daemons and devices; its output goes to
# build/each/compile_each.log, and its verdict is read after the builds.
compile_each() {
  local dir=build/each
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE= -DZV_UNITY_BUILD=OFF
  ninja -C "$dir" -t inputs all > "$dir/all_inputs.txt"
  cmake -DDB="$dir/compile_commands.json" -DINPUTS="$dir/all_inputs.txt" \
        -DOUT="$dir/compile_each" -P cmake/ZvCompileEach.cmake
  nice -n 19 ninja -C "$dir/compile_each" -k 0 -j "$JOBS"
}

mkdir -p build/each
EACH_T0=$SECONDS
compile_each > build/each/compile_each.log 2>&1 &
EACH_PID=$!
# A build that fails ends the script: the pass beside it ends with it (ninja
# stops the compilers it started when it is told to end).
stop_each() { pkill -TERM -P "$EACH_PID" 2>/dev/null || true; kill "$EACH_PID" 2>/dev/null || true; }
trap stop_each EXIT
echo "build each: every source compiled on its own beside the builds (build/each/compile_each.log)"

# -g1 (line tables, function names): nobody steps through this build in a
# debugger, and full debug info is about a third of its compile time.
run_build normal "zv_programs zv_tests_m32 zv_tests_plain zv_tests_fuzz" \
  "-L m32|plain|fuzz -LE slow -E DeathTest" \
  -DZV_UNITY_BUILD=ON \
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" \
  "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG"
# The 32-bit copies are built and checked in the normal build (ASan's 32-bit
# runtime would double this build's time for the same bytes).
# quarantine_size_mb: freed memory is held back 16 MB deep (not 256) before
# it is used again. Each test starts several programs, each of which would
# otherwise touch fresh pages for much of what it allocates (about a sixth of
# an end-to-end test's processor time). A use after free is still caught
# while the block is among the last 16 MB freed.
ASAN_RUN_OPTIONS=detect_leaks=1:abort_on_error=1:quarantine_size_mb=16
UBSAN_RUN_OPTIONS=print_stacktrace=1:halt_on_error=1
ASAN_OPTIONS=$ASAN_RUN_OPTIONS UBSAN_OPTIONS=$UBSAN_RUN_OPTIONS \
  run_build asan all "-LE plain" -DZV_SANITIZE=address,undefined -DZV_BUILD_M32=OFF
# The programs that load and unload the product's libraries once more, in the
# fixed environment (see the top): both runs took 49 s on two cores
# (taskset -c 0,1, TEST_JOBS=4, on a busy machine).
run_fixed_env asan "-L loads" "ASAN_OPTIONS=$ASAN_RUN_OPTIONS" "UBSAN_OPTIONS=$UBSAN_RUN_OPTIONS"
# Three tests are not judged under ThreadSanitizer. Its runtime cannot follow
# two of them: a host that forks while the library's threads run and whose
# child starts threads of its own (the runtime ends the child or fails inside
# itself), and a callback thread that the library ends from the copied gate
# it returns through when the library is unloaded from that callback. The
# third asks whether the daemon's routing keeps up with 120 window programs
# at once: under the runtime's slowdown, with 120 instrumented programs on
# two cores, it measures the runtime instead (over 300 s, and the tests
# beside it starved). All three run in the AddressSanitizer build.
TSAN_NOT_JUDGED='SiAppHostEventsTest.AForkedChild|ZvDllUnload.AnUnloadFromTheCallback'
TSAN_NOT_JUDGED+='|LegacyDaemonProgramTest.EveryRegisteredWindowClientGetsMotion'
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  run_build tsan zv_tests_threads "-L threads -E $TSAN_NOT_JUDGED" -DZV_SANITIZE=thread
FUZZ_T0=$SECONDS
JOBS=$JOBS bash scripts/fuzz.sh all "${FUZZ_SECONDS:-8}"
SUMMARY+=("$(printf 'build %-6s  total   %4d s  (build/fuzz; %d targets, %d s each)' \
  fuzz $((SECONDS - FUZZ_T0)) "$(bash scripts/fuzz.sh --list | wc -l)" "${FUZZ_SECONDS:-8}")")
echo "${SUMMARY[-1]}"
if ! wait "$EACH_PID"; then
  trap - EXIT
  grep -E 'FAILED|error' build/each/compile_each.log >&2 || tail -40 build/each/compile_each.log >&2
  echo "build each: a source does not compile on its own (build/each/compile_each.log)" >&2
  exit 1
fi
trap - EXIT
SUMMARY+=("$(printf 'build %-6s  compile %4d s  (each source on its own, -fsyntax-only, beside the builds)' \
  each $((SECONDS - EACH_T0)))")
printf '%s\n' "${SUMMARY[@]}"
echo "all tests passed"
