#!/usr/bin/env python3
"""Run the Brelk benchmarks side by side with CPython and Lua.

Each benchmark exists as bench/brelk/NAME.brelk, bench/python/NAME.py and
bench/lua/NAME.lua. The programs run one process at a time, alternating:
every round runs each benchmark once in each language, so that a change in
the machine's load falls on all of them alike. CPU time (user + system)
comes from wait4, peak resident memory from GNU time's %M (the kernel's
ru_maxrss of the program itself), or from wait4 when /usr/bin/time is
missing. The outputs of the three languages must be the same bytes, and one
table of medians, ratios, peak memory and the targets of bench/README.md is
printed, with the geometric means of each group's ratios.

Standard library only, so that it runs wherever python3 does.
"""

import argparse
import hashlib
import math
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
# The core set, the learner programs, then the everyday programs: what
# learners and teachers write, tuned for by nobody.
CORE = ["fib", "loop", "lists", "strings", "calls", "bigint", "deep"]
LEARNER = ["hof", "popfront", "closures", "oneline", "cycles", "topline"]
EVERYDAY = ["mergesort", "quicksort", "sieve", "queens", "mandel", "matmul",
            "life", "hanoi", "text", "wordcount", "bsearch", "collatz", "bst",
            "trees", "pascal", "mapreduce"]
GROUPS = {"core": CORE, "learner": LEARNER, "everyday": EVERYDAY}
BENCHMARKS = CORE + LEARNER + EVERYDAY
# Targets on a group's geometric means: (label, kind, limit), kind "py" or
# "lua" for the CPU-time ratio to CPython or to Lua.
GROUP_TARGETS = {"everyday": [("time/CPython", "py", 0.8),
                              ("time/Lua", "lua", 2.0)]}
LANGS = ["brelk", "python", "lua"]
EXT = {"brelk": ".brelk", "python": ".py", "lua": ".lua"}
# Debian's interpreter: a version manager's python3 earlier on PATH would be
# another build, and its shim would add its own start-up to every timing.
SYSTEM_PYTHON = "/usr/bin/python3"


def targets(name):
    """The targets of bench/README.md for one benchmark, as
    (label, kind, limit): kind is "py" or "lua" for a time ratio, "mempy"
    for a peak-memory ratio to CPython, "mb" for an absolute peak."""
    if name in LEARNER or name in EVERYDAY:
        return [("time/CPython", "py", 1.5), ("mem/CPython", "mempy", 1.5)]
    out = [("time/CPython", "py", 0.7)]
    if name in ("fib", "loop", "calls", "lists"):
        out.append(("time/Lua", "lua", 2.0))
    if name == "lists":
        out.append(("mem/CPython", "mempy", 1.0))
    if name == "deep":
        out.append(("peak MB", "mb", 40))
    if name == "calls":
        out.append(("peak MB", "mb", 16))
    return out


class Run:
    def __init__(self, seconds, cpu, peak_kb, returncode, stdout, stderr,
                 killed):
        self.seconds = seconds  # wall time
        self.cpu = cpu  # user + system time of the program
        self.peak_kb = peak_kb
        self.returncode = returncode
        self.stdout = stdout
        self.stderr = stderr
        self.killed = killed  # None, or why the watcher stopped the process

    @property
    def ok(self):
        return self.killed is None and self.returncode == 0


GNU_TIME = "/usr/bin/time"


def tree_rss_kb(pid):
    """Resident memory of pid and its descendants (the time wrapper's child)."""
    total, todo = 0, [pid]
    while todo:
        p = todo.pop()
        try:
            with open("/proc/%d/status" % p) as f:
                for line in f:
                    if line.startswith("VmRSS:"):
                        total += int(line.split()[1])
                        break
            with open("/proc/%d/task/%d/children" % (p, p)) as f:
                todo.extend(int(c) for c in f.read().split())
        except (OSError, ValueError):
            pass
    return total


def run_once(cmd, timeout, mem_limit_mb, use_time):
    """Run cmd once; returns a Run. Never raises for a failing program."""
    # Output goes to files, not pipes: a program printing more than a pipe
    # buffer would otherwise block while we sit in wait4.
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err, \
            tempfile.NamedTemporaryFile("r") as tfile:
        # A child forked from this (large) Python process inherits its peak
        # RSS, so wait4's ru_maxrss is never below ours. GNU time forks the
        # program from a fresh small process, which makes its %M exact.
        full = ([GNU_TIME, "-o", tfile.name, "-f", "%M"] + cmd if use_time
                else cmd)
        start = time.perf_counter()
        proc = subprocess.Popen(full, stdin=subprocess.DEVNULL, stdout=out,
                                stderr=err, start_new_session=True)
        done = threading.Event()
        killed = []
        polled = [0]  # highest tree RSS seen; the peak of a run we kill

        # Polls instead of a single timer so that runaway memory is caught
        # too; the peak figures only arrive after the process has ended.
        def watch():
            while not done.wait(0.05):
                reason = None
                rss = tree_rss_kb(proc.pid)
                polled[0] = max(polled[0], rss)
                if time.perf_counter() - start > timeout:
                    reason = "timeout after %gs" % timeout
                elif rss > mem_limit_mb * 1024:
                    reason = "over %d MB" % mem_limit_mb
                if reason:
                    killed.append(reason)
                    try:
                        os.killpg(proc.pid, signal.SIGKILL)
                    except OSError:
                        pass
                    return

        watcher = threading.Thread(target=watch, daemon=True)
        watcher.start()
        _, status, usage = os.wait4(proc.pid, 0)
        seconds = time.perf_counter() - start
        done.set()
        watcher.join()
        proc.returncode = os.waitstatus_to_exitcode(status)
        peak_kb = usage.ru_maxrss
        if use_time:
            # Last line is %M; time may put "Command exited with ..." above it.
            lines = tfile.read().split()
            if lines and lines[-1].isdigit():
                peak_kb = int(lines[-1])
            if proc.returncode > 128:  # time reports a signal as 128 + N
                proc.returncode = -(proc.returncode - 128)
        if killed:
            peak_kb = polled[0]
        out.seek(0)
        err.seek(0)
        # wait4 counts the descendants that were waited for, so behind GNU
        # time this is the program's CPU time (plus time's own, negligible).
        cpu = usage.ru_utime + usage.ru_stime
        return Run(seconds, cpu, peak_kb, proc.returncode,
                   out.read(), err.read(), killed[0] if killed else None)


def gnu_time_works():
    try:
        r = subprocess.run([GNU_TIME, "-o", os.devnull, "-f", "%M", "true"],
                           capture_output=True)
        return r.returncode == 0
    except OSError:
        return False


def failure_text(run):
    if run.killed:
        return "stopped (%s)" % run.killed
    err = run.stderr.decode("utf-8", "replace").strip().splitlines()
    last = err[-1] if err else ""
    for known in ("RecursionError", "stack overflow", "MemoryError"):
        if known in last or known in "\n".join(err[-5:]):
            return "fails (%s)" % known
    if run.returncode < 0:
        return "fails (signal %d)" % -run.returncode
    return "fails (exit %d: %s)" % (run.returncode, last[:60])


def describe_output(data):
    text = data.decode("utf-8", "replace").strip()
    if len(text) <= 40 and "\n" not in text:
        return text
    text = text.replace("\n", " / ")
    digest = hashlib.sha256(data.strip()).hexdigest()[:12]
    return "%s... (%d chars, sha256 %s)" % (text[:20], len(text), digest)


def commands(args, name):
    path = lambda lang: os.path.join(HERE, lang, name + EXT[lang])
    return {
        "brelk": [args.brelk, path("brelk")],
        "python": [args.python, path("python")],
        "lua": [args.lua, path("lua")],
    }


def ok(runs):
    return bool(runs) and runs[-1].ok


def median_cpu(runs):
    return statistics.median(r.cpu for r in runs)


def peak_mb(runs):
    return max(r.peak_kb for r in runs) / 1024


def fmt_time(runs):
    if not ok(runs):
        return failure_text(runs[-1])
    return "%.3f" % median_cpu(runs)


def ratio(a, b, value):
    if not ok(a) or not ok(b):
        return None
    vb = value(b)
    return value(a) / vb if vb > 0 else None


def fmt_ratio(r):
    return "-" if r is None else "%.2f" % r


def fmt_mem(runs):
    peak = peak_mb(runs)
    return "%.1f" % peak if ok(runs) else "(%.1f)" % peak


def check_targets(name, res):
    """Text for the targets column: the ones missed, or "all met"."""
    b, p, l = res["brelk"], res["python"], res["lua"]
    if not ok(b):
        return "Brelk failed"
    missed, unknown = [], []
    for label, kind, limit in targets(name):
        if kind == "py":
            got = ratio(b, p, median_cpu)
        elif kind == "lua":
            got = ratio(b, l, median_cpu)
        elif kind == "mempy":
            got = ratio(b, p, peak_mb)
        else:
            got = peak_mb(b)
        if got is None:
            unknown.append(label)
        elif got > limit:
            missed.append("%s %.2f > %g" % (label, got, limit))
    text = "; ".join(missed) if missed else "met"
    if unknown:
        text += " (%s: no comparison)" % ", ".join(unknown)
    return text


def geomean(values):
    return math.exp(sum(math.log(v) for v in values) / len(values))


def group_summary(names, res):
    """Lines of geometric means of the ratios, one per group that has
    benchmarks among `names`, with the group's targets on them."""
    lines = []
    for group, members in GROUPS.items():
        chosen = [n for n in members if n in names]
        if not chosen:
            continue
        parts = []
        means = {}
        for label, kind, a, value in (
                ("time/CPython", "py", "python", median_cpu),
                ("time/Lua", "lua", "lua", median_cpu),
                ("mem/CPython", "mempy", "python", peak_mb)):
            got = [ratio(res[n]["brelk"], res[n][a], value) for n in chosen]
            got = [g for g in got if g]
            if got:
                means[kind] = geomean(got)
                parts.append("%s %.2f (%d)" % (label, means[kind], len(got)))
        missed = ["%s %.2f > %g" % (label, means[kind], limit)
                  for label, kind, limit in GROUP_TARGETS.get(group, [])
                  if kind in means and means[kind] > limit]
        verdict = ""
        if group in GROUP_TARGETS:
            verdict = "; targets: " + ("; ".join(missed) if missed else "met")
        lines.append("geometric mean, %s: %s%s" % (group, ", ".join(parts),
                                                   verdict))
    return lines


def table(rows, header):
    widths = [max(len(str(r[i])) for r in [header] + rows)
              for i in range(len(header))]
    line = lambda r: "| " + " | ".join(str(c).ljust(w) for c, w in
                                       zip(r, widths)) + " |"
    out = [line(header), "|" + "|".join("-" * (w + 2) for w in widths) + "|"]
    out += [line(r) for r in rows]
    return "\n".join(out)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("brelk", nargs="?", default="build/bin/brelk",
                    help="path of the brelk binary (default build/bin/brelk)")
    ap.add_argument("--runs", type=int, default=5,
                    help="rounds: runs per benchmark and language (default 5)")
    ap.add_argument("--only", action="append", choices=BENCHMARKS,
                    metavar="NAME", help="run only this benchmark "
                    "(repeatable); one of " + ", ".join(BENCHMARKS))
    ap.add_argument("--group", action="append", choices=sorted(GROUPS),
                    help="run only this group of benchmarks (repeatable)")
    ap.add_argument("--timeout", type=float, default=120,
                    help="seconds before a run is stopped (default 120)")
    ap.add_argument("--mem-limit", type=int, default=4096,
                    help="MB of resident memory before a run is stopped "
                    "(default 4096)")
    ap.add_argument("--python", default=SYSTEM_PYTHON
                    if os.access(SYSTEM_PYTHON, os.X_OK) else sys.executable,
                    help="CPython interpreter (default %s)" % SYSTEM_PYTHON)
    ap.add_argument("--lua", default=shutil.which("lua5.4") or "lua5.4",
                    help="Lua 5.4 interpreter (default lua5.4)")
    ap.add_argument("--cpu", default="last",
                    help="the processor every program runs on: a number, "
                    "'last' (default: the last one this process may use) "
                    "or 'any' (the system chooses for each run)")
    args = ap.parse_args()
    if args.runs < 1:
        ap.error("--runs must be at least 1")
    if not os.access(args.brelk, os.X_OK):
        ap.error("brelk binary not found or not executable: " + args.brelk)

    # The processors of a virtual machine can run at different speeds (on
    # the machine these figures come from, one of two ran every program at
    # about 0.6 times the other's speed), and a program lands on either.
    # Running them all on one keeps each table's ratios like for like.
    cpu = "any"
    if args.cpu != "any" and hasattr(os, "sched_setaffinity"):
        allowed = sorted(os.sched_getaffinity(0))
        try:
            chosen = allowed[-1] if args.cpu == "last" else int(args.cpu)
        except ValueError:
            ap.error("--cpu takes a number, 'last' or 'any'")
        if chosen not in allowed:
            ap.error("processor %d is not one this process may use (%s)"
                     % (chosen, ", ".join(map(str, allowed))))
        os.sched_setaffinity(0, {chosen})  # the programs inherit it
        cpu = str(chosen)

    args.use_time = gnu_time_works()
    if not args.use_time:
        print("note: %s not usable; peak memory comes from wait4 and is "
              "floored at this script's own size" % GNU_TIME, file=sys.stderr)

    version = subprocess.run([args.python, "--version"], capture_output=True,
                             text=True).stdout.strip()
    lua_version = subprocess.run([args.lua, "-v"], capture_output=True,
                                 text=True).stdout.strip()
    print("date: %s\nbrelk: %s\npython: %s (%s)\nlua: %s (%s)\n"
          "rounds: %d, alternating; timeout %gs, memory limit %d MB; "
          "processor: %s\n"
          % (time.strftime("%Y-%m-%d %H:%M UTC", time.gmtime()), args.brelk,
             args.python, version, args.lua, lua_version, args.runs,
             args.timeout, args.mem_limit, cpu), flush=True)

    names = list(args.only or [])
    for group in args.group or []:
        names += [n for n in GROUPS[group] if n not in names]
    names = names or BENCHMARKS
    res = {name: {lang: [] for lang in LANGS} for name in names}
    for round_no in range(args.runs):
        for name in names:
            for lang, cmd in commands(args, name).items():
                runs = res[name][lang]
                # A program that failed or was stopped will do so again; one
                # run of that is enough, and repeating a two-minute timeout
                # helps no one.
                if runs and not runs[-1].ok:
                    continue
                r = run_once(cmd, args.timeout, args.mem_limit, args.use_time)
                runs.append(r)
                state = "cpu %.3fs wall %.3fs %.1fMB" % (
                    r.cpu, r.seconds, r.peak_kb / 1024)
                if not r.ok:
                    state += " " + failure_text(r)
                print("  round %d/%d %-8s %-6s %s" % (
                    round_no + 1, args.runs, name, lang, state),
                    file=sys.stderr, flush=True)

    rows, notes, mismatch = [], [], False
    for name in names:
        # Byte for byte: a stray space or line ending is a difference too.
        outputs = {lang: res[name][lang][-1].stdout for lang in LANGS
                   if ok(res[name][lang])}
        if len(set(outputs.values())) > 1:
            mismatch = True
            for lang, out in outputs.items():
                notes.append("%s: OUTPUT MISMATCH %s: %s"
                             % (name, lang, describe_output(out)))
        elif outputs:
            notes.append("%s: output agrees (%s): %s"
                         % (name, ", ".join(outputs), describe_output(
                             next(iter(outputs.values())))))
        b, p, l = res[name]["brelk"], res[name]["python"], res[name]["lua"]
        rows.append([name, fmt_time(b), fmt_time(p), fmt_time(l),
                     fmt_ratio(ratio(b, p, median_cpu)),
                     fmt_ratio(ratio(b, l, median_cpu)),
                     fmt_mem(b), fmt_mem(p), fmt_mem(l),
                     fmt_ratio(ratio(b, p, peak_mb)),
                     fmt_ratio(ratio(b, l, peak_mb)),
                     check_targets(name, res[name])])

    header = ["benchmark", "Brelk s", "CPython s", "Lua s", "B/CPy",
              "B/Lua", "Brelk MB", "CPython MB", "Lua MB", "mem B/CPy",
              "mem B/Lua", "targets"]
    print("CPU seconds (user + system), median of %d alternating rounds; "
          "peak resident MB, highest of the rounds." % args.runs)
    print(table(rows, header))
    print()
    print("\n".join(group_summary(names, res)))
    print()
    print("\n".join(notes))
    return 1 if mismatch else 0


if __name__ == "__main__":
    sys.exit(main())
