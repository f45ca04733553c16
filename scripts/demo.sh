#!/usr/bin/env bash
# The suite at work: a simulated device moving its cap and pressing keys, the
# daemon serving it, and a client printing the six axes, key masks and events
# as they arrive. Everything runs in a temporary profile (settings, device bus,
# registry and desktop folders of its own) that is removed at the end.
#
#   scripts/demo.sh [--seconds S] [--check] [--build-dir DIR] [--no-build]
#
# Without --seconds it runs until Ctrl-C and then stops all three programs.
# --check (with --seconds) ends with exit code 1 unless the client printed
# the scripted motion and key presses. JOBS sets the build's parallelism.
set -euo pipefail
cd "$(dirname "$0")/.."

SECONDS_TO_RUN=0
IS_CHECK=0
IS_BUILD=1
BUILD_DIR=build
while (($#)); do
  case "$1" in
    --seconds) SECONDS_TO_RUN="$2"; shift 2 ;;
    --check) IS_CHECK=1; shift ;;
    --build-dir) BUILD_DIR="$2"; shift 2 ;;
    --no-build) IS_BUILD=0; shift ;;
    *) echo "usage: $0 [--seconds S] [--check] [--build-dir DIR] [--no-build]" >&2; exit 2 ;;
  esac
done

if ((IS_BUILD)); then
  PKGS=(cmake ninja-build g++ libgtest-dev libgmock-dev libbenchmark-dev)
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
  cmake --build "$BUILD_DIR" -j"${JOBS:-$(nproc)}" --target zv_daemon_program zv_devsim zv_monitor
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

# The cap pushed right and back, then keys 2 and 3 pressed and released, over
# and over. Keys without a function in the default set: key 1 would start the
# control panel, a program of its own that outlives the demo.
SCRIPT="$PROFILE/device.script"
{
  echo "wait-open 30000"
  echo "sleep 2000"
  for _ in $(seq 1 500); do
    echo "motion 12000 8192 8192 8192 8192 8192"
    echo "sleep 200"
    echo "motion 8192 8192 4000 8192 8192 8192"
    echo "sleep 200"
    echo "motion 8192 8192 8192 8192 8192 8192"
    echo "keys 2"
    echo "sleep 150"
    echo "keys 0"
    echo "keys 4"
    echo "sleep 150"
    echo "keys 0"
    echo "sleep 200"
  done
} >"$SCRIPT"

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

"$PROFILE/bin/zv_daemon" -i >"$PROFILE/daemon.out" 2>&1 &
PIDS+=($!)
"$SIM" --serial ZV000001 --line-speed 0 --script "$SCRIPT" --log "$PROFILE/device.log" &
PIDS+=($!)
for _ in $(seq 1 100); do
  grep -q "Accepting TCP/IP clients" "$PROFILE/Zelvapad/zv_daemon_log.txt" 2>/dev/null && break
  sleep 0.1
done

MONITOR_OUT="$PROFILE/monitor.out"
if ((SECONDS_TO_RUN > 0)); then
  "$MONITOR" --seconds "$SECONDS_TO_RUN" | tee "$MONITOR_OUT"
else
  echo "Ctrl-C stops the device, the daemon and the monitor."
  "$MONITOR" | tee "$MONITOR_OUT" &
  PIDS+=($!)
  wait "${PIDS[-1]}" || true
fi

if ((IS_CHECK)); then
  grep -Eq '^dev 0 axes .*[1-9]' "$MONITOR_OUT" || { echo "demo: no motion seen" >&2; exit 1; }
  grep -q '^dev 0 keys 0x2$' "$MONITOR_OUT" || { echo "demo: key 2 not seen" >&2; exit 1; }
  grep -q '^dev 0 keys 0x4$' "$MONITOR_OUT" || { echo "demo: key 3 not seen" >&2; exit 1; }
  echo "demo: motion and keys seen"
fi
