#!/usr/bin/env python3
"""Runs the golden-file cases against the brelk command.

usage: run_golden.py BRELK [--update] [NAME ...]

Each case NAME is a file in this folder: NAME.brelk (the program) or
NAME.args (the command-line arguments, one per line, for cases that are about
the command itself). Beside it:

  NAME.out   expected standard output, exact bytes (missing: empty)
  NAME.err   expected standard error, exact bytes (missing: empty)
  NAME.code  expected exit status (missing: 0)
  NAME.in    standard input fed to the program (missing: empty)

brelk runs with this folder as its working directory and the file name given
as "NAME.brelk", so reports read "File NAME.brelk, line ...". Without names,
every case runs. With --update, the actual results are written as the
expected ones (review them before committing).
"""

import difflib
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
TIMEOUT_SECONDS = 120


def case_names():
    names = set()
    for entry in os.listdir(HERE):
        stem, ext = os.path.splitext(entry)
        if ext in (".brelk", ".args"):
            names.add(stem)
    return sorted(names)


def read(name, ext, default=b""):
    path = os.path.join(HERE, name + ext)
    if not os.path.exists(path):
        return default
    with open(path, "rb") as f:
        return f.read()


def arguments(name):
    args = read(name, ".args", None)
    if args is None:
        return [name + ".brelk"]
    return [line for line in args.decode("utf-8").splitlines() if line]


def run_case(brelk, name):
    proc = subprocess.run(
        [brelk] + arguments(name),
        cwd=HERE,
        input=read(name, ".in"),
        stdout=subprocess.PIPE,
        stderr=subprocess.PIPE,
        timeout=TIMEOUT_SECONDS,
    )
    return proc.stdout, proc.stderr, proc.returncode


def diff(label, expected, actual):
    exp = expected.decode("utf-8", "replace").splitlines(keepends=True)
    act = actual.decode("utf-8", "replace").splitlines(keepends=True)
    lines = difflib.unified_diff(exp, act, "expected " + label, "actual " + label)
    text = "".join(line if line.endswith("\n") else line + "\n\\ No newline at end of line\n"
                   for line in lines)
    if not text:  # differing bytes that decode alike
        text = "expected %r\n  actual %r\n" % (expected, actual)
    return text


def write(name, ext, data, keep_when_empty):
    path = os.path.join(HERE, name + ext)
    if data or keep_when_empty:
        with open(path, "wb") as f:
            f.write(data)
    elif os.path.exists(path):
        os.remove(path)


def main(argv):
    if len(argv) < 2:
        sys.stderr.write(__doc__)
        return 2
    brelk = os.path.abspath(argv[1])
    rest = argv[2:]
    update = "--update" in rest
    names = [n for n in rest if n != "--update"] or case_names()

    passed = failed = 0
    for name in names:
        if not (os.path.exists(os.path.join(HERE, name + ".brelk"))
                or os.path.exists(os.path.join(HERE, name + ".args"))):
            print("FAIL %s: no such case" % name)
            failed += 1
            continue
        try:
            out, err, code = run_case(brelk, name)
        except subprocess.TimeoutExpired:
            print("FAIL %s: no result within %d seconds" % (name, TIMEOUT_SECONDS))
            failed += 1
            continue
        if update:
            write(name, ".out", out, True)
            write(name, ".err", err, False)
            write(name, ".code", b"" if code == 0 else b"%d\n" % code, False)
        problems = []
        want_out = read(name, ".out")
        want_err = read(name, ".err")
        want_code = int(read(name, ".code", b"0").strip() or b"0")
        if out != want_out:
            problems.append(diff("stdout", want_out, out))
        if err != want_err:
            problems.append(diff("stderr", want_err, err))
        if code != want_code:
            problems.append("exit status: expected %d, actual %d\n" % (want_code, code))
        if problems:
            print("FAIL %s" % name)
            sys.stdout.write("".join(problems))
            failed += 1
        else:
            print("ok   %s" % name)
            passed += 1
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
