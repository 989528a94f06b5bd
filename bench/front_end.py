#!/usr/bin/env python3
"""Memory and time of the lexer and parser on large program files.

Writes each file below, runs `brelk FILE` under GNU time and prints the peak
resident memory per character of the file (%M) and the CPU time, against
the targets of bench/README.md. A file that fails at its last character is
lexed or parsed whole, and nothing of it runs.

Standard library only, like run.py.
"""

import argparse
import os
import subprocess
import sys
import tempfile

MB = 1 << 20
HERE = os.path.dirname(os.path.abspath(__file__))


def ordinary(n):
    """The benchmark programs, over and over, ending in a syntax error."""
    names = sorted(f for f in os.listdir(os.path.join(HERE, "brelk")) if f.endswith(".brelk"))
    text = "".join(open(os.path.join(HERE, "brelk", f)).read() + "\n" for f in names)
    return text * (n // len(text) + 1) + ")\n"


# name, what it is, the text for a size in bytes, bytes per character at
# most, CPU seconds at most
CASES = [
    ("illegal_at_end", "`1 + 1 + ...` ending in an illegal character (lexed only)",
     lambda n: "1" + " + 1" * (n // 4) + " $\n", 4, None),
    ("string_literal", "one string literal, run",
     lambda n: 'VAR s = "' + "a" * n + '"\n', 5, None),
    ("chain_parsed", "`1 + 1 + ...` ending in a syntax error (lexed and parsed)",
     lambda n: "1" + " + 1" * (n // 4) + ")\n", 20, None),
    ("names_parsed", "`a + a + ...` ending in a syntax error (lexed and parsed)",
     lambda n: "a" + " + a" * (n // 4) + ")\n", 20, None),
    ("ordinary_parsed", "the benchmark programs over and over, ending in a syntax error",
     ordinary, 11, None),
    ("chain_run", "`1 + 1 + ...` run to its end, one chain of one operator",
     lambda n: "1" + " + 1" * (n // 4) + "\n", 30, None),
    ("parameters", "a function of 100,000 parameters, run",
     lambda n: "FUN f(" + ", ".join("a%d" % i for i in range(100000)) + ") -> 1\n", None, 1.0),
]


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("brelk", nargs="?", default="build/bin/brelk",
                    help="the brelk binary (default: build/bin/brelk)")
    ap.add_argument("--mb", type=int, default=8, help="size of each file in MB")
    args = ap.parse_args()
    brelk = os.path.abspath(args.brelk)
    missed = 0
    with tempfile.TemporaryDirectory() as tmp:
        for name, what, text, per_char, seconds in CASES:
            path = os.path.join(tmp, name + ".brelk")
            with open(path, "w") as f:
                f.write(text(args.mb * MB))
            size = os.path.getsize(path)
            timing = os.path.join(tmp, "time")
            subprocess.run(["/usr/bin/time", "-o", timing, "-f", "%M %U %S", brelk, path],
                           cwd=tmp, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            with open(timing) as f:
                peak_kb, user, system = f.read().split()[-3:]
            ratio = int(peak_kb) * 1024 / size
            cpu = float(user) + float(system)
            misses = []
            if per_char is not None and ratio > per_char:
                misses.append(f"MISSES {per_char} bytes per character")
            if seconds is not None and cpu > seconds:
                misses.append(f"MISSES {seconds} s")
            missed += bool(misses)
            print(f"{what}: {size / MB:.1f} MB, peak {int(peak_kb) / 1024:.0f} MB "
                  f"({ratio:.1f} per character), CPU {cpu:.2f} s: {'; '.join(misses) or 'ok'}")
    return 1 if missed else 0


if __name__ == "__main__":
    sys.exit(main())
