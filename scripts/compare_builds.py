#!/usr/bin/env python3
"""Runs the same programs through an earlier commit's brelk and this tree's,
and reports every difference in standard output, standard error or exit
status.

usage: compare_builds.py [REV] [--old-brelk PATH] [--new-brelk PATH]
                         [--timeout S] [--jobs N] [--run-jobs N] [--keep] [--quiet]

REV (default: the merge base with main, or HEAD~1 on main itself) is
exported with `git archive` into a temporary folder and built there; this
tree, uncommitted changes included, is built in another temporary folder.
Both are plain Release builds of the `brelk` target only (no editor, no
profile-guided step, nothing downloaded). --old-brelk / --new-brelk use a
binary already built instead.

The programs: every golden case (tests/golden, with its .args and .in files,
run in that folder as the golden runner does), examples/, bench/brelk/,
pgo/train/, and the fuzzing corpora and findings when the folder has them
(fuzz/corpus-*/, fuzz/artifacts/; kept out of git). Each program gets the
same standard input in both runs and at most --timeout seconds (default 60);
a program that times out in both counts as the same.

Exit status: 0 when every program behaves alike, 1 on any difference, 2 when
a build fails.
"""

import argparse
import concurrent.futures
import difflib
import os
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def git(*args):
    return subprocess.run(["git", "-C", ROOT] + list(args), check=True,
                          stdout=subprocess.PIPE, text=True).stdout.strip()


def default_rev():
    head = git("rev-parse", "HEAD")
    try:
        base = git("merge-base", "HEAD", "main")
    except subprocess.CalledProcessError:
        base = head
    return "HEAD~1" if base == head else base


def build(source, build_dir, jobs, log):
    configure = ["cmake", "-S", source, "-B", build_dir, "-DCMAKE_BUILD_TYPE=Release",
                 "-DBRELK_EDITOR=OFF", "-DBRELK_PGO=OFF"]
    make = ["cmake", "--build", build_dir, "-j", str(jobs), "--target", "brelk"]
    with open(log, "wb") as out:
        for cmd in (configure, make):
            if subprocess.run(cmd, stdout=out, stderr=subprocess.STDOUT).returncode != 0:
                return None
    return os.path.join(build_dir, "bin", "brelk")


def read(path, default=b""):
    if not os.path.exists(path):
        return default
    with open(path, "rb") as f:
        return f.read()


def programs():
    """(label, working directory, arguments, standard input) of each program."""
    golden = os.path.join(ROOT, "tests", "golden")
    names = sorted({os.path.splitext(e)[0] for e in os.listdir(golden)
                    if os.path.splitext(e)[1] in (".brelk", ".args")})
    for name in names:
        args = read(os.path.join(golden, name + ".args"), None)
        args = ([line for line in args.decode("utf-8").splitlines() if line]
                if args is not None else [name + ".brelk"])
        yield ("golden/" + name, golden, args, read(os.path.join(golden, name + ".in")))
    for folder in ("examples", "bench/brelk", "pgo/train"):
        path = os.path.join(ROOT, folder)
        for entry in sorted(os.listdir(path)):
            if entry.endswith(".brelk"):
                yield (folder + "/" + entry, path, [entry], b"")
    fuzz = os.path.join(ROOT, "fuzz")
    for folder in sorted(os.listdir(fuzz)):
        path = os.path.join(fuzz, folder)
        if not os.path.isdir(path) or not (folder.startswith("corpus-") or folder == "artifacts"):
            continue
        for entry in sorted(os.listdir(path)):
            if os.path.isfile(os.path.join(path, entry)):
                yield ("fuzz/%s/%s" % (folder, entry), path, [entry], b"")


def run(brelk, cwd, args, stdin, timeout):
    try:
        p = subprocess.run([brelk] + args, cwd=cwd, input=stdin, stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, timeout=timeout)
        return p.stdout, p.stderr, p.returncode
    except subprocess.TimeoutExpired:
        return None


def describe(label, old, new):
    lines = ["DIFF %s" % label]
    if old is None or new is None:
        lines.append("  %s timed out, %s did not" % (("old", "new") if old is None else ("new", "old")))
        return "\n".join(lines)
    for stream, a, b in (("stdout", old[0], new[0]), ("stderr", old[1], new[1])):
        if a != b:
            diff = difflib.unified_diff(a.decode("utf-8", "replace").splitlines(),
                                        b.decode("utf-8", "replace").splitlines(),
                                        "old " + stream, "new " + stream, lineterm="", n=1)
            text = list(diff)[:20] or ["  same text, different bytes: %r / %r" % (a[:80], b[:80])]
            lines += ["  " + t for t in text]
    if old[2] != new[2]:
        lines.append("  exit status: old %d, new %d" % (old[2], new[2]))
    return "\n".join(lines)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("rev", nargs="?", help="earlier commit (default: merge base with main)")
    ap.add_argument("--old-brelk", help="use this binary for the earlier commit")
    ap.add_argument("--new-brelk", help="use this binary for this tree")
    ap.add_argument("--timeout", type=float, default=60, help="seconds per program run")
    ap.add_argument("--jobs", type=int, default=2, help="build jobs")
    ap.add_argument("--run-jobs", type=int, default=1,
                    help="programs run at once (each through both builds in turn)")
    ap.add_argument("--keep", action="store_true", help="keep the temporary builds")
    ap.add_argument("--quiet", action="store_true", help="print differences and the summary only")
    opts = ap.parse_args()

    tmp = tempfile.mkdtemp(prefix="brelk-compare-")
    try:
        old = opts.old_brelk
        rev = opts.rev or default_rev()
        if not old:
            rev_name = git("rev-parse", "--short", rev)
            print("building %s (%s) in %s" % (rev, rev_name, tmp), flush=True)
            src = os.path.join(tmp, "old-src")
            os.mkdir(src)
            archive = subprocess.Popen(["git", "-C", ROOT, "archive", rev],
                                       stdout=subprocess.PIPE)
            subprocess.run(["tar", "-x", "-C", src], stdin=archive.stdout, check=True)
            if archive.wait() != 0:
                print("cannot export %s" % rev)
                return 2
            old = build(src, os.path.join(tmp, "old-build"), opts.jobs,
                        os.path.join(tmp, "old-build.log"))
            if not old:
                print("building %s failed; see %s" % (rev, os.path.join(tmp, "old-build.log")))
                opts.keep = True
                return 2
        new = opts.new_brelk
        if not new:
            print("building this tree", flush=True)
            new = build(ROOT, os.path.join(tmp, "new-build"), opts.jobs,
                        os.path.join(tmp, "new-build.log"))
            if not new:
                print("building this tree failed; see %s" % os.path.join(tmp, "new-build.log"))
                opts.keep = True
                return 2
        old, new = os.path.abspath(old), os.path.abspath(new)

        total = same = both_timed_out = 0
        differ = []

        def both(program):
            label, cwd, args, stdin = program
            return (label, run(old, cwd, args, stdin, opts.timeout),
                    run(new, cwd, args, stdin, opts.timeout))

        with concurrent.futures.ThreadPoolExecutor(max(1, opts.run_jobs)) as pool:
            outcomes = pool.map(both, programs())
        for label, a, b in outcomes:
            total += 1
            if a == b:
                same += 1
                both_timed_out += a is None
                if not opts.quiet:
                    print("same %s" % label, flush=True)
            else:
                differ.append(label)
                print(describe(label, a, b), flush=True)
        print("%d programs: %d the same (%d timed out in both), %d different"
              % (total, same, both_timed_out, len(differ)))
        for label in differ:
            print("  different: %s" % label)
        return 1 if differ else 0
    finally:
        if opts.keep:
            print("builds kept in %s" % tmp)
        else:
            shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
