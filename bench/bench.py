#!/usr/bin/env python3
"""Builds the Release binaries and prints the benchmark figures, one line each.

The round-trip and memory runs start the daemon on the simulated board, so they run in the
tests' private namespaces (tests/isolate): the daemon's files land in a private /var and its
port is on a private loopback. Figures on a shared machine are noisy: every figure is the
median of alternated runs, and with --against the other commit's build takes turns with
this one's.
"""

import argparse
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
ECHO_PORT = 21001
DAEMON_PORT = 21002


def run(command, **kwargs):
    return subprocess.run(command, check=True, **kwargs)


def build(tree, folder, targets):
    run(["cmake", "-S", tree, "-B", folder, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
         "-DBUILD_TESTING=OFF"], stdout=subprocess.DEVNULL)
    run(["cmake", "--build", folder, "-j" + os.environ.get("BENCH_JOBS", "3"), "--target"]
        + targets, stdout=subprocess.DEVNULL)
    return build_paths(folder)


def build_other(commit, targets):
    """The commit's build, with this tree's benchmarks in it. Its work tree and build stay
    under build/, so that the next run only rebuilds what changed."""
    sha = run(["git", "-C", ROOT, "rev-parse", "--verify", commit + "^{commit}"],
              stdout=subprocess.PIPE, text=True).stdout.strip()
    tree = os.path.join(ROOT, "build", "bench-tree-" + sha[:12])
    if not os.path.exists(os.path.join(tree, "CMakeLists.txt")):
        run(["git", "-C", ROOT, "worktree", "add", "--detach", "--force", "--force", tree, sha],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        top = os.path.join(tree, "CMakeLists.txt")
        with open(top) as f:
            text = f.read()
        if " bench)" not in text:
            with open(top, "a") as f:
                f.write("add_subdirectory(bench)\n")
    shutil.copytree(os.path.join(ROOT, "bench"), os.path.join(tree, "bench"), dirs_exist_ok=True)
    folder = os.path.join(ROOT, "build", "bench-" + sha[:12])
    return folder, build(tree, folder, targets)


def show(figures, labels, unit, lower_is_better=True):
    """One line per figure: the median of each build, and this build's against the other."""
    for name in figures[labels[0]]:
        values = [statistics.median(figures[label][name]) for label in labels]
        line = "%-34s" % name + "".join("%12.2f %s" % (v, unit) for v in values)
        if len(values) == 2 and values[1] > 0:
            line += "   %.2f of %s" % (values[0] / values[1], labels[1])
        print(line, flush=True)


# Codec

def codec_once(binary, label):
    out = run([binary, label], stdout=subprocess.PIPE, text=True).stdout
    figures = {}
    for line in out.splitlines():
        words = line.split()
        figures["%s %s" % (words[1], words[2])] = float(words[3])
    return figures


def codec(builds, runs):
    figures = {label: {} for label in builds}
    for _ in range(runs):
        for label, binaries in builds.items():
            for name, value in codec_once(binaries["codec"], label).items():
                figures[label].setdefault(name, []).append(value)
    print("codec, ns per message, median of %d alternated runs (best of 25 bursts of 5000 each)"
          % runs)
    show(figures, list(builds), "ns")


# Daemon runs, inside the private namespaces

def cpus():
    allowed = sorted(os.sched_getaffinity(0))
    return allowed[-1], allowed[-2] if len(allowed) > 1 else allowed[-1]


def start(command, cpu):
    log = tempfile.TemporaryFile()
    return subprocess.Popen(["taskset", "-c", str(cpu)] + command, stdout=log, stderr=log)


def stop(process):
    process.send_signal(signal.SIGTERM)
    try:
        process.wait(5)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


def start_daemon(binary, cpu):
    daemon = start([binary, "--port", str(DAEMON_PORT)], cpu)
    time.sleep(1)
    return daemon


def rss_mib(process):
    with open("/proc/%d/status" % process.pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024.0
    return 0.0


def cpu_seconds(process):
    """The process's CPU time. The scheduler's own count, in nanoseconds, where the kernel
    keeps one: the tick-sampled times of /proc/<pid>/stat overcount a process that wakes on
    the same clock as the ticks, as a paced peer does."""
    try:
        with open("/proc/%d/schedstat" % process.pid) as f:
            return int(f.read().split()[0]) / 1e9
    except (OSError, ValueError, IndexError):
        with open("/proc/%d/stat" % process.pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def round_trip(binaries, rounds, ms):
    """Round trips per second of the echo server and of the daemon, alternated."""
    figures = {}
    server_cpu, client_cpu = cpus()
    for placement, cpu in (("one CPU", server_cpu), ("two CPUs", client_cpu)):
        echo = start([binaries["echo"], str(ECHO_PORT)], server_cpu)
        daemon = start_daemon(binaries["server"], server_cpu)
        try:
            out = run(["taskset", "-c", str(cpu), binaries["client"], "rate", str(ECHO_PORT),
                       str(DAEMON_PORT), str(rounds), str(ms)],
                      stdout=subprocess.PIPE, text=True).stdout
        finally:
            stop(daemon)
            stop(echo)
        pairs = [tuple(float(w) for w in line.split()) for line in out.splitlines()]
        figures["echo, %s" % placement] = [p[0] for p in pairs]
        figures["daemon, %s" % placement] = [p[1] for p in pairs]
        figures["daemon/echo, %s" % placement] = [p[1] / p[0] for p in pairs]
    return figures


def load(binaries, seconds):
    """The CPU use of the daemon and, for scale, of the echo server under 1,000 pings/s."""
    server_cpu, client_cpu = cpus()
    figures = {}
    for name, command, port in (
            ("echo", [binaries["echo"], str(ECHO_PORT)], ECHO_PORT),
            ("daemon", [binaries["server"], "--port", str(DAEMON_PORT)], DAEMON_PORT)):
        server = start(command, server_cpu)
        time.sleep(1)
        try:
            before, began = cpu_seconds(server), time.monotonic()
            run(["taskset", "-c", str(client_cpu), binaries["client"], "paced", str(port),
                 "1000", str(seconds)], stdout=subprocess.DEVNULL)
            used = (cpu_seconds(server) - before) / (time.monotonic() - began)
        finally:
            stop(server)
        figures["%s CPU %% at 1000 pings/s" % name] = [100.0 * used]
    return figures


def memory(binaries, seconds):
    server_cpu, client_cpu = cpus()
    client = ["taskset", "-c", str(client_cpu), binaries["client"]]
    daemon = start_daemon(binaries["server"], server_cpu)
    figures = {}
    try:
        figures["RSS idle"] = [rss_mib(daemon)]
        run(client + ["cycles", str(DAEMON_PORT), "1"], stdout=subprocess.DEVNULL)
        figures["RSS after a controller"] = [rss_mib(daemon)]
        pinger = subprocess.Popen(client + ["paced", str(DAEMON_PORT), "1000", str(seconds)],
                                  stdout=subprocess.DEVNULL)
        if seconds > 60:
            time.sleep(60)
            figures["RSS after 60 s of 1000 pings/s"] = [rss_mib(daemon)]
        if pinger.wait() != 0:
            raise RuntimeError("the pinging controller failed")
        figures["RSS after %d s of 1000 pings/s" % seconds] = [rss_mib(daemon)]
        run(client + ["cycles", str(DAEMON_PORT), "1000"], stdout=subprocess.DEVNULL)
        figures["RSS after 1000 connect-ping-close"] = [rss_mib(daemon)]
    finally:
        stop(daemon)
    return figures


def daemon_figures(kind, builds, runs, seconds):
    figures = {label: {} for label in builds}
    for _ in range(runs if kind != "memory" else 1):
        for label, binaries in builds.items():
            if kind == "roundtrip":
                got = round_trip(binaries, 5, 1000)
                got.update(load(binaries, 10))
            else:
                got = memory(binaries, seconds)
            for name, values in got.items():
                figures[label].setdefault(name, []).extend(values)
    if kind == "roundtrip":
        print("round trip, per second (ratios as fractions, CPU in %), median of alternated "
              "rounds of 1 s")
        show(figures, list(builds), "")
    else:
        print("memory, MiB")
        show(figures, list(builds), "MiB")


def main():
    parser = argparse.ArgumentParser(prog="scripts/bench")
    parser.add_argument("what", nargs="?", default="all",
                        choices=["all", "codec", "roundtrip", "memory"])
    parser.add_argument("--against", metavar="COMMIT",
                        help="also build COMMIT and show its figures beside this tree's")
    parser.add_argument("--runs", type=int, default=3, help="alternated runs (default 3)")
    parser.add_argument("--seconds", type=int, default=60,
                        help="seconds of 1000 pings/s for the memory figures (default 60)")
    parser.add_argument("--inside", action="store_true", help=argparse.SUPPRESS)
    parser.add_argument("--builds", nargs="*", help=argparse.SUPPRESS)
    args = parser.parse_args()

    if args.inside:
        builds = {}
        for entry in args.builds:
            label, folder = entry.split("=", 1)
            builds[label] = build_paths(folder)
        daemon_figures(args.what, builds, args.runs, args.seconds)
        return

    targets = ["codec_bench", "server", "echo_server", "ping_client"]
    folders = {"this": os.path.join(ROOT, "build", "bench")}
    builds = {"this": build(ROOT, folders["this"], targets)}
    if args.against:
        folders[args.against], builds[args.against] = build_other(args.against, targets)
    if args.what in ("all", "codec"):
        codec(builds, args.runs)
    for kind in ("roundtrip", "memory"):
        if args.what in ("all", kind):
            run([os.path.join(ROOT, "tests", "isolate"), sys.executable, os.path.abspath(__file__),
                 kind, "--inside", "--runs", str(args.runs), "--seconds", str(args.seconds),
                 "--builds"] + ["%s=%s" % item for item in folders.items()])


def build_paths(folder):
    return {
        "codec": os.path.join(folder, "bench", "codec_bench"),
        "server": os.path.join(folder, "server", "server"),
        "echo": os.path.join(folder, "bench", "echo_server"),
        "client": os.path.join(folder, "bench", "ping_client"),
    }


if __name__ == "__main__":
    main()
