#!/usr/bin/env python3
"""Runs the long-run bus test as the environment says over a grid of seeds, in parallel, and
sums its figures up by the course of the slot's link. CI runs a few seeds of it on its own build;
a wide sweep takes a build of its own, without sanitizers, for speed:

  cmake -S . -B build/sweep -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \\
      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
  ninja -C build/sweep lossy_bus_tests
  tests/signalling/lossy/sweep.py --seeds 9001-9040 --jobs 6 --out build/sweep/runs

Each seed runs on every course, with both numberings and both TEI-check variants; the seed's
place in the list picks its loss and its phones in turn, so that each course meets each of them
(from --sizes where given). --full runs each seed at every loss with every number of phones too,
144 runs a seed. --long adds runs of --long-minutes on the spiky course. The output of each run is
kept in --out, by its name.

The sweep fails where a run fails, or where the misroutes counted on a course, per 1,000 phone
calls judged over all its runs, exceed that course's bound, or where no run of a course whose TEI
checks free only phones alone, of more than two phones, freed a TEI in an answered call.
"""

import argparse
import concurrent.futures
import os
import re
import subprocess
import sys
import time
from collections import defaultdict

COURSES = ["at once", "1-20 ms", "20-150 ms", "spiky"]
LOSSES = [0.0, 0.03, 0.05]
PHONES = [2, 4, 8]
NUMBERINGS = ["lowest", "turn"]
FILTER = "LongRunOnBusAsTheEnvironmentSays*"
# Misroutes counted per 1,000 phone calls judged over a sweep, by course. On every course a run
# counts only answers alike to the phones, of questions up within a millisecond or as the slot gave
# the offer up; the slower the link, the more of those the slot reads around its give-up.
RATE_BOUNDS = {"at once": 0.05, "1-20 ms": 0.05, "20-150 ms": 0.2, "spiky": 1.5}

FIGURES = {
    "offered": r"Offered (\d+) calls",
    "placed": r"Phones placed (\d+)",
    "judged": r"(\d+) phone calls judged by Q\.931's bounds",
    "late": r"judged by Q\.931's bounds, (\d+) ended late or never",
    "left_by_reset": r"(\d+) offered left to the phone",
    "answers": r"(\d+) answers to one phone's message:",
    "elsewhere": r"(\d+) to another phone \(",
    "failing": r"\((\d+) failing, as the input decides",
    "counted": r"them; (\d+) counted, ",
    "unexcused": r"(\d+) to none unexcused",
    "none": r"reached it, \d+ another phone, (\d+) none \(",
    "none_left": r"(\d+) it left the bus first",
    "none_over": r"(\d+) it cleared the call first",
    "none_reset": r"(\d+) its link reset in the call",
    "none_lost": r"(\d+) lost on the bus",
    "none_released": r"(\d+) it had its RELEASE 26 just before",
    "none_removed": r"(\d+) its TEI removed",
    "none_displaced": r"(\d+) an alike answer reached it instead",
    "no_value_free": r"no value free on the bus (\d+) times",
    "peak_table": r"Peak table (\d+)",
    "peak_kept": r"peak kept (\d+)",
    "quiet": r"(\d+) quiet moments checked",
    "timer_ends": r"(\d+) calls its timers ended",
    "excused": r"timers ended, (\d+) excused",
    "teis_freed": r"(\d+) TEIs freed in an answered call",
}
PEAKS = {"peak_table", "peak_kept"}
KINDS = re.compile(r"per 1,000 phone calls judged(?:: (.*?))?\), \d+ to none unexcused")


def parse_range(text):
    seeds = []
    for part in text.split(","):
        low, _, high = part.partition("-")
        seeds.extend(range(int(low), int(high or low) + 1))
    return seeds


def parse_sizes(text):
    """Loss and phones, as "0.03:4,0.05:8"."""
    sizes = []
    for part in text.split(","):
        loss, _, phones = part.partition(":")
        sizes.append((float(loss), int(phones)))
    return sizes


def grid(seeds, minutes, long_seeds, long_minutes, full=False, given=None):
    runs = []
    for k, seed in enumerate(seeds):
        # The seed's loss and phones in turn, or every loss with every number of phones.
        if full:
            sizes = [(loss, phones) for loss in LOSSES for phones in PHONES]
        elif given:
            sizes = [given[k % len(given)]]
        else:
            sizes = [(LOSSES[k % 3], PHONES[k // 3 % 3])]
        for loss, phones in sizes:
            for course in COURSES:
                for numbering in NUMBERINGS:
                    for free_alone in (0, 1):
                        runs.append({
                            "seed": seed,
                            "course": course,
                            "loss": loss,
                            "phones": phones,
                            "numbering": numbering,
                            "free_alone": free_alone,
                            "minutes": minutes,
                        })
    for k, seed in enumerate(long_seeds):
        runs.append({
            "seed": seed,
            "course": "spiky",
            "loss": LOSSES[(k + 1) % 3],
            "phones": 4 if k % 2 == 0 else 8,
            "numbering": NUMBERINGS[k % 2],
            "free_alone": k % 2,
            "minutes": long_minutes,
        })
    return runs


def name_of(run):
    return "seed{seed}-{course}-{phones}p-{loss:g}-{numbering}-alone{free_alone}-{minutes}m".format(
        **run).replace(" ", "_")


def run_one(binary, out, run):
    env = dict(os.environ)
    env.update({
        "LONG_RUN_SEED": str(run["seed"]),
        "LONG_RUN_PHONES": str(run["phones"]),
        "LONG_RUN_MINUTES": str(run["minutes"]),
        "LONG_RUN_LOSS": str(run["loss"]),
        "LONG_RUN_DELAY": run["course"],
        "LONG_RUN_NUMBERING": run["numbering"],
        "LONG_RUN_FREE_ALONE": str(run["free_alone"]),
    })
    started = time.monotonic()
    done = subprocess.run([binary, "--gtest_filter=" + FILTER], env=env, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, text=True, errors="replace")
    took = time.monotonic() - started
    path = os.path.join(out, name_of(run) + ".log")
    with open(path, "w") as log:
        log.write(done.stdout)
    result = dict(run, took=took, log=path, passed=done.returncode == 0 and
                  "[  PASSED  ] 1 test" in done.stdout)
    line = next((l for l in done.stdout.splitlines() if l.startswith("Environment, seed ")), "")
    result["figures"] = {}
    for key, pattern in FIGURES.items():
        found = re.search(pattern, line)
        if found:
            result["figures"][key] = int(found.group(1))
    kinds = {}
    found = KINDS.search(line)
    if found and found.group(1):
        for part in found.group(1).split("; "):
            kind, _, n = part.rpartition(" ")
            kinds[kind] = int(n)
    result["kinds"] = kinds
    result["printed"] = bool(line)
    return result


def failure_of(result):
    """The first expectations a failed run's output tells, on one line."""
    with open(result["log"]) as log:
        lines = log.read().splitlines()
    told = []
    for k, line in enumerate(lines):
        if "Failure" in line:
            expectation = []
            for l in lines[k + 1:k + 6]:
                if l.startswith(("[", "..", "/")) or (expectation and not l.startswith(" ")):
                    break
                expectation.append(l.strip())
            told.append(" ".join(expectation)[:300])
        elif line.startswith(("unexcused:", "late end:", "TEI ", "  answer #")):
            told.append(line.strip()[:300])
    unique = list(dict.fromkeys(told))
    return " | ".join(unique[:4]) or "no expectation told (crashed?)"


def summarise(results, by, names=True):
    groups = defaultdict(list)
    for r in results:
        groups[by(r)].append(r)
    lines = []
    for group in sorted(groups, key=str):
        rs = groups[group]
        total = defaultdict(int)
        kinds = defaultdict(int)
        for r in rs:
            for key, value in r["figures"].items():
                total[key] = max(total[key], value) if key in PEAKS else total[key] + value
            for kind, n in r["kinds"].items():
                kinds[kind] += n
        failed = [r for r in rs if not r["passed"]]
        judged = total["judged"]
        rate = 1000.0 * total["counted"] / judged if judged else 0.0
        lines.append("{}: {} runs, {} failed{}".format(
            group, len(rs), len(failed),
            " (" + ", ".join(name_of(r) for r in failed) + ")" if failed and names else ""))
        lines.append(
            "  calls {} ({} offered, {} placed); phone calls judged {}; late ends {}; offered left "
            "to the phone by a reset of its link {}; timer ends {} ({} excused)".format(
                total["offered"] + total["placed"], total["offered"], total["placed"], judged,
                total["late"], total["left_by_reset"], total["timer_ends"], total["excused"]))
        bound = RATE_BOUNDS.get(group)
        lines.append(
            "  answers {}: to another phone {} ({} failing, {} counted: {:.2f} per 1,000 phone "
            "calls judged{})".format(total["answers"], total["elsewhere"], total["failing"],
                                     total["counted"], rate,
                                     "" if bound is None else ", bound {:g}".format(bound)))
        for kind, n in sorted(kinds.items(), key=lambda kv: -kv[1]):
            lines.append("    {} {} ({:.2f} per 1,000)".format(kind, n,
                                                              1000.0 * n / judged if judged else 0))
        lines.append(
            "  answers to no phone {}: {} unexcused; {} the phone left the bus first, {} it "
            "cleared the call first, {} its link reset in the call, {} lost on the bus, {} its "
            "RELEASE 26 just before, {} its TEI removed, {} an alike answer reached it "
            "instead".format(
                total["none"], total["unexcused"], total["none_left"], total["none_over"],
                total["none_reset"], total["none_lost"], total["none_released"],
                total["none_removed"], total["none_displaced"]))
        lines.append("  quiet moments {}; peak table {}; peak kept {}; no value free {}".format(
            total["quiet"], total["peak_table"], total["peak_kept"], total["no_value_free"]))
        unprinted = [r for r in rs if not r["printed"]]
        if unprinted:
            lines.append("  printed no figures: " + ", ".join(name_of(r) for r in unprinted))
    return lines


def over_bounds(results):
    """Each course whose misroutes counted, over all its runs, exceed its bound, told."""
    told = []
    for course, bound in RATE_BOUNDS.items():
        rs = [r for r in results if r["course"] == course]
        judged = sum(r["figures"].get("judged", 0) for r in rs)
        counted = sum(r["figures"].get("counted", 0) for r in rs)
        rate = 1000.0 * counted / judged if judged else 0.0
        if rate > bound:
            told.append("{}: {} misroutes counted in {} phone calls judged, {:.2f} per 1,000, over "
                        "the rate bound of {:g}".format(course, counted, judged, rate, bound))
    return told


def unfreed(results):
    """Each course none of whose runs freeing only phones alone, of more than two phones, freed a
    TEI in an answered call, told: a single run may meet no phone alone at its checks."""
    told = []
    for course in COURSES:
        rs = [r for r in results
              if r["course"] == course and r["free_alone"] and r["phones"] > 2]
        if rs and sum(r["figures"].get("teis_freed", 0) for r in rs) == 0:
            told.append("{}: no TEI freed in an answered call in {} runs freeing only phones "
                        "alone".format(course, len(rs)))
    return told


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--binary", default="build/sweep/tests/signalling/lossy/lossy_bus_tests")
    parser.add_argument("--seeds", default="9001-9040", help="e.g. 9001-9040,9100")
    parser.add_argument("--full", action="store_true",
                        help="every loss with every number of phones for each seed")
    parser.add_argument("--sizes",
                        help="losses and phones the seeds take in turn, e.g. 0.03:4,0.05:8")
    parser.add_argument("--minutes", type=int, default=60)
    parser.add_argument("--long", default="9901-9902", help="seeds of the long spiky runs")
    parser.add_argument("--long-minutes", type=int, default=600)
    parser.add_argument("--jobs", type=int, default=6)
    parser.add_argument("--out", default="build/sweep/runs")
    parser.add_argument("--dry-run", action="store_true", help="list the runs only")
    args = parser.parse_args()

    runs = grid(parse_range(args.seeds), args.minutes,
                parse_range(args.long) if args.long else [], args.long_minutes, args.full,
                parse_sizes(args.sizes) if args.sizes else None)
    # The longest first, so they do not trail the rest.
    runs.sort(key=lambda r: (-r["minutes"], -r["phones"]))
    if args.dry_run:
        for r in runs:
            print(name_of(r))
        print(len(runs), "runs")
        return 0
    os.makedirs(args.out, exist_ok=True)
    started = time.monotonic()
    results = []
    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        futures = [pool.submit(run_one, args.binary, args.out, r) for r in runs]
        for future in concurrent.futures.as_completed(futures):
            r = future.result()
            results.append(r)
            print("{:4d}/{} {} {} in {:.0f} s".format(len(results), len(runs),
                                                      "passed" if r["passed"] else "FAILED",
                                                      name_of(r), r["took"]), flush=True)
    print()
    print("Sweep of {} runs in {:.0f} s of wall time on {} jobs ({:.0f} s of runs)".format(
        len(results), time.monotonic() - started, args.jobs, sum(r["took"] for r in results)))
    print("\n".join(summarise(results, lambda r: r["course"])))
    print("\n".join(summarise(results, lambda r: "all", names=False)))
    for r in sorted(results, key=name_of):
        if not r["passed"]:
            print("FAILED {}: {}".format(name_of(r), failure_of(r)))
    over = over_bounds(results)
    for line in over:
        print("FAILED rate bound, " + line)
    never = unfreed(results)
    for line in never:
        print("FAILED episodes, " + line)
    return 0 if all(r["passed"] for r in results) and not over and not never else 1


if __name__ == "__main__":
    sys.exit(main())
