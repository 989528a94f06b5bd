#!/usr/bin/env python3
"""Peak memory of RUN over one large script under many names.

Writes a script of about 100 KB and a program that RUNs it under 500
spellings of its path ("./x.brelk", "././x.brelk", ...): the same text each
time, but a new name, so each run is a new parse. The parses the cache of
parsed programs keeps are bounded, so the peak stays flat however many names
run. Prints the peak resident memory (GNU time's %M), the CPU time and the
target of bench/README.md.

Standard library only, like run.py.
"""

import argparse
import os
import subprocess
import sys
import tempfile

TARGET_MB = 100


def script(size):
    """Dense code: assignments, operators and one-line functions."""
    lines, total, i = [], 0, 0
    while total < size:
        line = f"VAR v{i % 50} = {i} + {i % 7} * ({i % 13} - 2)"
        if i % 10 == 0:
            line += f"\nFUN f{i % 20}(a, b) -> IF a < b THEN a + b ELSE [a, b, \"s{i}\"]"
        lines.append(line)
        total += len(line) + 1
        i += 1
    return "\n".join(lines) + "\n"


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("brelk", nargs="?", default="build/bin/brelk",
                    help="the brelk binary (default: build/bin/brelk)")
    ap.add_argument("--names", type=int, default=500, help="spellings of the path")
    ap.add_argument("--kb", type=int, default=100, help="size of the script in KB")
    args = ap.parse_args()
    brelk = os.path.abspath(args.brelk)

    with tempfile.TemporaryDirectory() as tmp:
        with open(os.path.join(tmp, "x.brelk"), "w") as f:
            f.write(script(args.kb * 1024))
        with open(os.path.join(tmp, "main.brelk"), "w") as f:
            f.write(f'VAR p = "x.brelk"\nFOR i = 0 TO {args.names} THEN\n'
                    '    VAR p = "./" + p\n    RUN(p)\nEND\nPRINT("done")\n')
        timing = os.path.join(tmp, "time")
        run = subprocess.run(["/usr/bin/time", "-o", timing, "-f", "%M %U %S", brelk,
                              "main.brelk"], cwd=tmp, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True)
        if run.returncode != 0 or run.stdout != "done\n":
            sys.exit(f"brelk failed ({run.returncode}):\n{run.stdout}{run.stderr}")
        with open(timing) as f:
            peak_kb, user, system = f.read().split()[-3:]
    peak_mb = int(peak_kb) / 1024
    verdict = "ok" if peak_mb < TARGET_MB else f"MISSES the target of {TARGET_MB} MB"
    print(f"RUN of a {args.kb} KB script under {args.names} names: "
          f"peak {peak_mb:.1f} MB, CPU {float(user) + float(system):.2f} s: {verdict}")
    return 0 if peak_mb < TARGET_MB else 1


if __name__ == "__main__":
    sys.exit(main())
