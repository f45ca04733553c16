#!/usr/bin/env bash
# The suite at work: a simulated device moving its cap and pressing keys, the
# daemon serving it, and a client printing the six axes, key masks and events
# as they arrive. Everything runs in a temporary profile (settings, device bus,
# registry and desktop folders of its own) that is removed at the end.
#
#   scripts/demo.sh [--seconds S] [--check] [--build-dir DIR] [--no-build]
#
# Without --seconds it runs until Ctrl-C and then stops all three programs.
# --check (with --seconds 5 or more) ends with exit code 1 unless the client
# printed the scripted key presses and the cap's first sweep rising and
# falling. Without --no-build it installs what it needs and builds into DIR
# (default build; a relative DIR is taken from the folder it is called
# from). With --no-build it takes the programs from DIR, or without
# --build-dir from build, else from build/normal (both in the checkout; what
# scripts/test.sh builds) and names the folders it looked in when none has
# them. JOBS sets the build's parallelism.
set -euo pipefail
# A relative --build-dir names a folder of the caller's, not of the checkout.
CALLER_DIR=$PWD
cd "$(dirname "$0")/.."

SECONDS_TO_RUN=0
IS_CHECK=0
IS_BUILD=1
BUILD_DIR=""
USAGE="usage: scripts/demo.sh [--seconds S] [--check] [--build-dir DIR] [--no-build]"
# One line naming what is wrong, and the usage error's exit code; nothing has
# been built, started or written yet.
refuse() {
  echo "demo: $1" >&2
  exit 2
}
# The value of option $1, which must be there ($# of the rest is $2).
needValue() {
  (($2 >= 2)) || refuse "$1 needs a value"
}
while (($#)); do
  case "$1" in
    -h|--help)
      echo "$USAGE"
      sed -n '/^# Without --seconds/,/^# them\. JOBS/s/^# \{0,1\}//p' "$0"
      exit 0 ;;
    --seconds)
      needValue "$1" $#
      # Whole seconds, 1 to 999999999 (what the monitor takes).
      [[ "$2" =~ ^[1-9][0-9]{0,8}$ ]] ||
        refuse "--seconds '$2' is not a whole number of seconds from 1 to 999999999"
      SECONDS_TO_RUN=$2; shift 2 ;;
    --check) IS_CHECK=1; shift ;;
    --build-dir)
      needValue "$1" $#
      [ -n "$2" ] || refuse "--build-dir '' is empty"
      BUILD_DIR=$2
      [[ "$BUILD_DIR" = /* ]] || BUILD_DIR=$CALLER_DIR/$BUILD_DIR
      [ ! -e "$BUILD_DIR" ] || [ -d "$BUILD_DIR" ] || refuse "--build-dir '$2' is not a folder"
      shift 2 ;;
    --no-build) IS_BUILD=0; shift ;;
    -*) refuse "unknown option '$1' (--help lists the options)" ;;
    *) refuse "unexpected argument '$1' (--help lists the options)" ;;
  esac
done
# The shortest run --check can judge: the device's script presses its keys
# and starts its first sweep about 3 s after the daemon opens it (a 2 s rest,
# the keys, the rise of the sweep), and the daemon, the monitor and the
# device's start-up take their share before that.
CHECK_MIN_SECONDS=5
((IS_CHECK == 0 || SECONDS_TO_RUN > 0)) ||
  refuse "--check needs --seconds $CHECK_MIN_SECONDS or more (a run that ends)"
((IS_CHECK == 0 || SECONDS_TO_RUN >= CHECK_MIN_SECONDS)) ||
  refuse "--check needs --seconds $CHECK_MIN_SECONDS or more: a run of $SECONDS_TO_RUN s ends before the device's first sweep"

DEMO_TARGETS=(zv_daemon_program zv_devsim zv_monitor)
hasPrograms() {
  [ -x "$1/ZV_Daemon/zv_daemon" ] && [ -x "$1/tools/zv_devsim/zv_devsim" ] &&
    [ -x "$1/tools/zv_monitor/zv_monitor" ]
}

if ((IS_BUILD)); then
  BUILD_DIR=${BUILD_DIR:-build}
  # The JDK: the client library's configure needs its jni.h. python3 picks a
  # free port below.
  PKGS=(cmake ninja-build g++ libgtest-dev libgmock-dev libbenchmark-dev openjdk-17-jdk-headless
        python3)
  missing=()
  for p in "${PKGS[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if ((${#missing[@]})); then
    SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO=sudo
    $SUDO apt-get update
    $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
  fi
  cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$BUILD_DIR" -j"${JOBS:-$(nproc)}" --target "${DEMO_TARGETS[@]}"
else
  if [ -n "$BUILD_DIR" ]; then
    LOOKED_IN=("$BUILD_DIR")
  else
    LOOKED_IN=(build build/normal)
  fi
  BUILD_DIR=""
  for dir in "${LOOKED_IN[@]}"; do
    if hasPrograms "$dir"; then
      BUILD_DIR=$dir
      break
    fi
  done
  if [ -z "$BUILD_DIR" ]; then
    {
      echo "demo: no zv_daemon, zv_devsim and zv_monitor built in: ${LOOKED_IN[*]}"
      echo "  build them with scripts/demo.sh (without --no-build; into build), with"
      echo "  scripts/test.sh (into build/normal), or in a configured build folder DIR with"
      echo "  cmake --build DIR --target ${DEMO_TARGETS[*]}"
    } >&2
    exit 1
  fi
  echo "demo: the programs of $BUILD_DIR"
fi

DAEMON="$BUILD_DIR/ZV_Daemon/zv_daemon"
SIM="$BUILD_DIR/tools/zv_devsim/zv_devsim"
MONITOR="$BUILD_DIR/tools/zv_monitor/zv_monitor"

PROFILE="$(mktemp -d "${TMPDIR:-/tmp}/zv_demo.XXXXXX")"
export USERPROFILE="$PROFILE"
export ZV_REGISTRY_DIR="$PROFILE/registry"
export ZV_FTDI_BUS="$PROFILE/bus"
export ZV_DESKTOP_DIR="$PROFILE/desktop"
mkdir -p -m 700 "$ZV_REGISTRY_DIR" "$ZV_FTDI_BUS" "$ZV_DESKTOP_DIR"
mkdir -p "$PROFILE/Zelvapad/Devices" "$PROFILE/Zelvapad/Applications" "$PROFILE/bin"
# A port of its own, so that a daemon already running is not in the way.
PORT=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
# The daemon takes a settings folder as its own when daemon.ini names its
# version; every other value keeps its default.
VERSION=$(sed -n 's/.*VERSION = "\(.*\)";.*/\1/p' ZV_Daemon/src/daemon/daemon.h)
# sendMode 0: motion goes to every client, also to the monitor, which names
# itself but has no window in front.
printf '[PROGRAM]\nversion = %s\nport = %s\nsendMode = 0\n' "$VERSION" "$PORT" >"$PROFILE/Zelvapad/daemon.ini"
# The monitor, a program on the client library, finds the daemon
# through its own settings file.
printf '[PROGRAM]\nport = %s\n' "$PORT" >"$PROFILE/Zelvapad/zv_api_dll.ini"
cp "$DAEMON" "$PROFILE/bin/zv_daemon"
# The daemon reads its key table from its own folder.
cp "$(dirname "$DAEMON")/vks.ini" "$PROFILE/bin/vks.ini"

# The device script. The cap at rest first: the daemon takes the device's
# first motion frame as its zero. Then keys 2 and 3 pressed and released, and
# the cap pushed slowly along each axis in turn (the translations X, Y, Z,
# then the rotations A, B, C): out one way and back, out the other way and
# back, over and over. Keys without a function in the default set: key 1
# would start the control panel, a program of its own that outlives the demo.
#
# The device reports six sensor words (rest 8192); the daemon mixes them into
# the axes: X = (s6 - s2) / 2, Y = -(s1 + s3 + s5) / 4, Z = (2 s4 - s2 - s6) / 4,
# A = (s5 - s3) / 2, B = (s2 + s4 + s6) / 4, C = (s3 + s5 - 2 s1) / 4. Each
# sweep moves the words so that its axis alone leaves zero, along a half sine
# of PEAK sensor units (about two thirds of full scale after the default curve).
SCRIPT="$PROFILE/device.script"
awk -v cycles=120 -v steps=16 -v peak=960 -v stepMs=50 '
function sweepFrame(axis, a,   s, i, u, h) {
  for (i = 1; i <= 6; ++i) s[i] = 0
  u = int(a * 4 / 3); h = int(a * 2 / 3)
  if (axis == 1)      { s[2] = -a; s[6] = a }
  else if (axis == 2) { s[1] = -u; s[3] = -u; s[5] = -u }
  else if (axis == 3) { s[4] = u; s[2] = -h; s[6] = -h }
  else if (axis == 4) { s[3] = -a; s[5] = a }
  else if (axis == 5) { s[2] = u; s[4] = u; s[6] = u }
  else if (axis == 6) { s[1] = -u; s[3] = h; s[5] = h }
  printf "motion"
  for (i = 1; i <= 6; ++i) printf " %d", 8192 + s[i]
  printf "\nsleep %d\n", stepMs
}
BEGIN {
  pi = atan2(0, -1)
  print "wait-open 30000"
  print "sleep 2000"
  print "motion 8192 8192 8192 8192 8192 8192"
  for (c = 0; c < cycles; ++c) {
    print "keys 2"; print "sleep 200"; print "keys 0"; print "sleep 100"
    print "keys 4"; print "sleep 200"; print "keys 0"; print "sleep 200"
    for (axis = 1; axis <= 6; ++axis)
      for (sign = 1; sign >= -1; sign -= 2)
        for (k = 1; k <= steps; ++k)
          sweepFrame(axis, sign * int(peak * sin(pi * k / steps) + 0.5))
  }
}' >"$SCRIPT"

PIDS=()
cleanup() {
  for pid in "${PIDS[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  for pid in "${PIDS[@]}"; do
    wait "$pid" 2>/dev/null || true
  done
  # ZV_DEMO_KEEP=1 keeps the profile with the logs of all three programs.
  if [ -z "${ZV_DEMO_KEEP:-}" ]; then
    # The programs' last writes to the bus and desktop folders may still land
    # while the folder goes.
    rm -rf "$PROFILE" 2>/dev/null || true
    sleep 0.5
    rm -rf "$PROFILE"
  else
    echo "profile kept: $PROFILE"
  fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# True once something listens on the port (no connection made: the daemon
# would count it as a client).
isListening() {
  local hexPort
  hexPort=$(printf '%04X' "$PORT")
  grep -qs ":$hexPort [0-9A-F]*:0000 0A" /proc/net/tcp /proc/net/tcp6
}

"$PROFILE/bin/zv_daemon" -i >"$PROFILE/daemon.out" 2>&1 &
DAEMON_PID=$!
PIDS+=("$DAEMON_PID")
for _ in $(seq 1 100); do
  isListening && break
  kill -0 "$DAEMON_PID" 2>/dev/null || break
  sleep 0.1
done
if ! isListening; then
  echo "demo: the daemon does not listen on port $PORT; its output:" >&2
  cat "$PROFILE/daemon.out" >&2
  exit 1
fi

# The monitor first, so that it is there when the device comes and sees the
# script from its start. Its lines go to a file (the check reads them) and
# from there to the terminal.
MONITOR_OUT="$PROFILE/monitor.out"
MONITOR_ARGS=()
((SECONDS_TO_RUN > 0)) && MONITOR_ARGS=(--seconds "$SECONDS_TO_RUN")
: >"$MONITOR_OUT"
"$MONITOR" "${MONITOR_ARGS[@]}" >"$MONITOR_OUT" &
MONITOR_PID=$!
PIDS+=("$MONITOR_PID")
tail -n +1 -f --pid="$MONITOR_PID" "$MONITOR_OUT" &
TAIL_PID=$!
PIDS+=("$TAIL_PID")
for _ in $(seq 1 100); do
  grep -q '^connected$' "$MONITOR_OUT" && break
  kill -0 "$MONITOR_PID" 2>/dev/null || break
  sleep 0.1
done

"$SIM" --serial ZV000001 --line-speed 0 --script "$SCRIPT" --log "$PROFILE/device.log" &
PIDS+=($!)

((SECONDS_TO_RUN > 0)) || echo "Ctrl-C stops the device, the daemon and the monitor."
MONITOR_RC=0
wait "$MONITOR_PID" || MONITOR_RC=$?
wait "$TAIL_PID" || true
if ((MONITOR_RC != 0)); then
  echo "demo: the monitor ended with exit code $MONITOR_RC" >&2
  exit 1
fi

if ((IS_CHECK)); then
  # The first sweep, along X: its values rose through three or more steps and
  # then fell through three or more.
  awk '$1 == "dev" && $2 == "0" && $3 == "axes" {
         x = $4 + 0
         if (seen && x > last) ups++
         if (seen && x < last && ups >= 3) downs++
         last = x; seen = 1
       }
       END { exit !(downs >= 3) }' "$MONITOR_OUT" ||
    { echo "demo: no rising and falling motion seen" >&2; exit 1; }
  grep -q '^dev 0 keys 0x2$' "$MONITOR_OUT" || { echo "demo: key 2 not seen" >&2; exit 1; }
  grep -q '^dev 0 keys 0x4$' "$MONITOR_OUT" || { echo "demo: key 3 not seen" >&2; exit 1; }
  echo "demo: keys and a rising and falling sweep seen"
fi
