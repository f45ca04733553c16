#!/usr/bin/env bash
# Installs what the project needs (only what is missing), then configures,
# builds and tests three builds, each compiling every source it needs once:
#
#   normal  every program and the benchmarks; runs the quick tests: all but
#           the programs labelled "slow" and the death tests (tests whose
#           name holds "DeathTest", gtest's naming for them)
#   asan    AddressSanitizer + UndefinedBehaviorSanitizer; every test
#   tsan    ThreadSanitizer; only the programs labelled "threads", and only
#           those are compiled (target zv_tests_threads)
#
# All three compile with -g1 (line tables only) and compile each target's
# sources in unity batches (CMakeLists.txt, ZV_UNITY_BUILD): about half the
# compile time. The sanitizer builds also read gtest from one precompiled
# header. A plain configure (no ZV_SANITIZE, no ZV_UNITY_BUILD) still compiles
# each source on its own, which shows a missing #include while developing.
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
set -euo pipefail
cd "$(dirname "$0")/.."

PKGS=(cmake ninja-build g++ g++-multilib libgtest-dev libgmock-dev libbenchmark-dev openjdk-17-jdk-headless)
missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO=sudo
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi

JOBS=${JOBS:-$(nproc)}
TEST_JOBS=${TEST_JOBS:-$((JOBS * 2))}
SUMMARY=()

# run_build NAME TARGET "CTEST SELECTION" CMAKE-ARGS...
run_build() {
  local name=$1 target=$2 select=$3; shift 3
  local dir=build/$name t0=$SECONDS t1 t2
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
  cmake --build "$dir" -j "$JOBS" --target "$target"
  t1=$SECONDS
  # shellcheck disable=SC2086  # the selection is several ctest arguments
  (cd "$dir" && ctest --output-on-failure -j "$TEST_JOBS" --timeout 300 --no-tests=error $select)
  t2=$SECONDS
  SUMMARY+=("$(printf 'build %-6s  compile %4d s  tests %4d s  total %4d s' \
    "$name" $((t1 - t0)) $((t2 - t1)) $((t2 - t0)))")
  echo "${SUMMARY[-1]}"
}

# -g1 (line tables, function names): nobody steps through this build in a
# debugger, and full debug info is about a third of its compile time.
run_build normal all "-LE slow -E DeathTest" -DZV_UNITY_BUILD=ON \
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" \
  "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG"
# The 32-bit copies are built and checked in the normal build.
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_build asan all "" -DZV_SANITIZE=address,undefined -DZV_BUILD_M32=OFF
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  run_build tsan zv_tests_threads "-L threads" -DZV_SANITIZE=thread
printf '%s\n' "${SUMMARY[@]}"
echo "all tests passed"
