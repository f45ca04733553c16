#!/usr/bin/env python3
"""The code a motion frame runs through: the daemon's reading thread beside
the bare forwarder, counted by callgrind.

Each reader is run under callgrind (`valgrind --tool=callgrind
--dump-instr=yes`) through `bench_tty_motion --profile-only`, one client,
and every instruction that ran at least once for most frames (0.7 times the
frame count or more) is counted as the frame's own: start-up, the checking
passes and other rare paths fall below that. Per program file the frame's
code is then given as 64-byte cache lines and 4 KiB pages, with the
instructions a frame.

On a machine where the reading thread wakes on another processor for most
frames, those lines and pages are fetched again for every frame: this is
the part of a frame's processor time that instruction counts alone do not
show.

With --data, each reader runs once more under valgrind's `lackey`
(`--trace-mem=yes`), and the data a frame touches is counted the same way:
the 64-byte lines and 4 KiB pages of memory (stack, heap, the programs'
own data and tables) that most frames load from or store to, a frame being
what lies between two sends to the one client. bench_cold_lines gives what
each such line costs a frame on the machine.

Run it sealed as the bench, on a quiet machine: under load a wake finds two
frames now and then, and the code of the waits falls below the count.

Usage: code_per_frame.py BENCH DAEMON [--frames N] [--keep DIR] [--data]
  BENCH   the bench_tty_motion program
  DAEMON  a daemon program (this tree's or another's)
"""
import argparse
import collections
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import threading
import time

SHARE_OF_FRAMES = 0.7


def position(token, last):
    if token.startswith("0x"):
        return int(token, 16)
    if token.startswith("+"):
        return last + int(token[1:])
    if token.startswith("-"):
        return last - int(token[1:])
    if token == "*":
        return last
    return None


def instruction_counts(path):
    """Executions of each instruction, keyed by (program file, address)."""
    names = {}
    counts = collections.Counter()

    def object_name(text):
        m = re.match(r"\((\d+)\)(?: (.*))?", text.strip())
        if not m:
            return text.strip()
        if m.group(2):
            names[m.group(1)] = m.group(2)
        return names.get(m.group(1), "?")

    obj = "?"
    last = 0
    is_call_cost = False
    with open(path) as f:
        for line in f:
            if line.startswith("ob="):
                obj = object_name(line[3:])
                continue
            if line.startswith("cob="):
                object_name(line[4:])
                continue
            if line.startswith("calls="):
                is_call_cost = True
                continue
            if not line or line[0] not in "0123456789+-*":
                continue
            parts = line.split()
            addr = position(parts[0], last)
            if addr is None:
                continue
            last = addr
            if is_call_cost:
                # The inclusive cost of the call above: not this line's own.
                is_call_cost = False
                continue
            if len(parts) >= 3:
                counts[(obj, addr)] += int(parts[2])
    return counts


def footprint(counts, frames):
    floor = int(frames * SHARE_OF_FRAMES)
    per_file = collections.defaultdict(lambda: [set(), set(), 0])
    for (obj, addr), n in counts.items():
        if n >= floor:
            entry = per_file[os.path.basename(obj)]
            entry[0].add(addr >> 6)
            entry[1].add(addr >> 12)
            entry[2] += n
    return {name: (len(lines), len(pages), ir / frames)
            for name, (lines, pages, ir) in per_file.items()}


def run_daemon(bench, daemon, frames, out_dir):
    """The daemon's reading thread: what runs inside its reading loop."""
    out = os.path.join(out_dir, "daemon.%p")
    wrapper = os.path.join(out_dir, "daemon_under_callgrind")
    with open(wrapper, "w") as f:
        f.write("#!/bin/sh\nexec valgrind --tool=callgrind --dump-instr=yes "
                "--toggle-collect='Device::readMessages()' "
                f"--callgrind-out-file={shlex.quote(out)} {shlex.quote(daemon)} \"$@\"\n")
    os.chmod(wrapper, 0o755)
    run = subprocess.Popen([bench, "--profile-only", wrapper, "--frames", str(frames)],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    # The bench ends the daemon with a signal that leaves callgrind no time
    # to write its file: the counts are taken while it runs, each dump
    # holding what came since the one before.
    while run.poll() is None:
        time.sleep(1)
        subprocess.run(["callgrind_control", "-d"], stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, check=False)
    return [os.path.join(out_dir, n) for n in os.listdir(out_dir) if n.startswith("daemon.")]


def run_forwarder(bench, frames, out_dir):
    """The bare forwarder's loop, in its own process."""
    out = os.path.join(out_dir, "forwarder.%p")
    subprocess.run(["valgrind", "--tool=callgrind", "--dump-instr=yes",
                    "--toggle-collect=(anonymous namespace)::ForwarderSide::ForwarderSide*", f"--callgrind-out-file={out}", bench,
                    "--profile-only", "forwarder", "--frames", str(frames)],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
    return [os.path.join(out_dir, n) for n in os.listdir(out_dir)
            if n.startswith("forwarder.")]


def summed(files, frames):
    """The frame code of the counts of all files together (one process's dumps)."""
    counts = collections.Counter()
    for path in files:
        counts.update(instruction_counts(path))
    return footprint(counts, frames)


def show(label, fp):
    print(label)
    total = [0, 0, 0.0]
    for name, (lines, pages, ir) in sorted(fp.items(), key=lambda kv: -kv[1][0]):
        print(f"  {name:32s} lines {lines:4d}  pages {pages:3d}  instructions {ir:6.0f}")
        total[0] += lines
        total[1] += pages
        total[2] += ir
    print(f"  {'all':32s} lines {total[0]:4d}  pages {total[1]:3d}  instructions {total[2]:6.0f}")


# Where valgrind loads a position-independent program.
VALGRIND_PIE_BASE = 0x108000


def send_site(program):
    """The address, as valgrind runs the program, of its call stub for send()."""
    dump = subprocess.run(["objdump", "-d", program], capture_output=True, text=True,
                          check=False).stdout
    m = re.search(r"^([0-9a-f]+) <send@plt>:", dump, re.M)
    if not m:
        sys.exit(f"no call stub for send() in {program}")
    header = subprocess.run(["readelf", "-h", program], capture_output=True, text=True,
                            check=False).stdout
    is_pie = re.search(r"Type:\s+DYN", header) is not None
    return int(m.group(1), 16) + (VALGRIND_PIE_BASE if is_pie else 0)


def data_footprint(trace, boundary):
    """Data lines and pages touched in most frames of a lackey trace, a frame
    ending where the boundary instruction runs."""
    prefix = "I  %08x," % boundary
    counts = collections.Counter()
    frame = set()
    frames = -1
    for line in trace:
        if line.startswith(prefix):
            if frames >= 0:
                counts.update(frame)
            frame = set()
            frames += 1
        elif frames >= 0 and line[:2] in (" L", " S", " M"):
            frame.add(int(line[3:line.index(",", 3)], 16) >> 6)
    if frames < 1:
        return None
    lines = [ln for ln, n in counts.items() if n >= frames * SHARE_OF_FRAMES]
    return len(lines), len({ln >> 6 for ln in lines}), frames


def daemon_data(bench, daemon, frames, out_dir):
    """The daemon's frames under lackey, its trace read through a pipe."""
    pipe = os.path.join(out_dir, "daemon_trace")
    # A folder kept from an earlier run (--keep) still holds its pipe.
    if os.path.lexists(pipe):
        os.remove(pipe)
    os.mkfifo(pipe)
    wrapper = os.path.join(out_dir, "daemon_under_lackey")
    with open(wrapper, "w") as f:
        f.write("#!/bin/sh\nexec valgrind --tool=lackey --trace-mem=yes "
                f"--log-file={shlex.quote(pipe)} {shlex.quote(daemon)} \"$@\"\n")
    os.chmod(wrapper, 0o755)
    result = {}
    boundary = send_site(daemon)

    def read_trace():
        with open(pipe, errors="replace") as trace:
            result["fp"] = data_footprint(trace, boundary)

    reader = threading.Thread(target=read_trace)
    reader.start()
    subprocess.run([bench, "--profile-only", wrapper, "--frames", str(frames)],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
    if reader.is_alive():
        # The daemon never started: nothing opened the pipe for writing.
        with open(pipe, "w"):
            pass
    reader.join()
    return result.get("fp")


def forwarder_data(bench, frames, out_dir):
    """The forwarder's frames under lackey: the trace of its own process,
    which the bench forks."""
    run = subprocess.Popen(["valgrind", "--tool=lackey", "--trace-mem=yes",
                            f"--log-file={os.path.join(out_dir, 'forwarder_trace.%p')}",
                            bench, "--profile-only", "forwarder", "--frames", str(frames)],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    run.wait()
    bench_trace = f"forwarder_trace.{run.pid}"
    boundary = send_site(bench)
    best = None
    for name in os.listdir(out_dir):
        path = os.path.join(out_dir, name)
        if name.startswith("forwarder_trace.") and name != bench_trace:
            with open(path, errors="replace") as trace:
                fp = data_footprint(trace, boundary)
            if fp and (best is None or fp[2] > best[2]):
                best = fp
        if name.startswith("forwarder_trace."):
            os.remove(path)
    return best


def show_data(label, fp):
    if fp is None:
        print(f"{label:34s} no frame counted")
        return
    lines, pages, frames = fp
    print(f"{label:34s} lines {lines:4d}  pages {pages:3d}  ({frames} frames)")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("bench")
    parser.add_argument("daemon")
    parser.add_argument("--frames", type=int, default=4000)
    parser.add_argument("--keep", help="keep the callgrind files in this folder")
    parser.add_argument("--data", action="store_true",
                        help="count the data a frame touches too (valgrind's lackey)")
    args = parser.parse_args()
    if shutil.which("valgrind") is None:
        sys.exit("valgrind is needed")
    for program in (args.bench, args.daemon):
        if not os.access(program, os.X_OK):
            sys.exit(f"not a program: {program}")
    out_dir = args.keep or tempfile.mkdtemp(prefix="code_per_frame_")
    os.makedirs(out_dir, exist_ok=True)
    try:
        daemon = summed(run_daemon(os.path.abspath(args.bench), os.path.abspath(args.daemon),
                                   args.frames, out_dir), args.frames)
        forwarder = summed(run_forwarder(os.path.abspath(args.bench), args.frames, out_dir),
                           args.frames)
        if not daemon or not forwarder:
            sys.exit("no frame was counted: did the bench run? (run it sealed, as the bench)")
        print(f"code run for most of {args.frames} frames, one client")
        show("bare forwarder", forwarder)
        show("daemon", daemon)
        if args.data:
            print("data touched by most frames (a frame: from one send to the next)")
            show_data("bare forwarder",
                      forwarder_data(os.path.abspath(args.bench), args.frames, out_dir))
            show_data("daemon", daemon_data(os.path.abspath(args.bench),
                                            os.path.abspath(args.daemon), args.frames, out_dir))
    finally:
        if not args.keep:
            shutil.rmtree(out_dir, ignore_errors=True)


if __name__ == "__main__":
    main()
