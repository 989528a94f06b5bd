#!/usr/bin/env python3
"""The brelk command and the runner as processes: the interactive session
through a pseudo-terminal, interrupts, output that cannot be written, memory
and stack limits, and names that are not files or not UTF-8.

    python3 cli_cases.py BRELK RUNNER|- CASE

runs one case; it prints what went wrong and exits 1 on a failure.
"""
import os
import pty
import resource
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import termios
import time

BRELK, RUNNER, CASE = os.path.abspath(sys.argv[1]), sys.argv[2], sys.argv[3]
if RUNNER != "-":
    RUNNER = os.path.abspath(RUNNER)
CLEAR = b"\x1b[H\x1b[2J\x1b[3J"
END_MARK = "\u200b\u200b\u200b".encode()
TMP = tempfile.mkdtemp(prefix="brelk-cli-")


def check(cond, what):
    if not cond:
        raise AssertionError(what)


def write_file(name, text):
    path = os.path.join(TMP, name)
    with open(path, "wb") as f:
        f.write(text.encode() if isinstance(text, str) else text)
    return path


def run(args, stdin=b"", limit=None, stdout=subprocess.PIPE, env=None):
    def setup():
        if limit:
            resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
    return subprocess.run(args, input=stdin, stdout=stdout, stderr=subprocess.PIPE, timeout=120,
                          cwd=TMP, preexec_fn=setup, env=env)


# ---------------------------------------------------------------- the session

class Session:
    """brelk on a pseudo-terminal, in a UTF-8 locale unless told otherwise."""

    def __init__(self, env=None, limit=None):
        self.env = dict(os.environ, HOME=TMP, TERM="xterm", LC_ALL="C.UTF-8")
        self.env.pop("LANG", None)
        self.env.update(env or {})
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            if limit:
                resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
            os.chdir(TMP)
            os.execve(BRELK, [BRELK], self.env)
        self.seen = b""
        self.expect(b"brelk > ")

    def read_some(self, timeout):
        r, _, _ = select.select([self.fd], [], [], timeout)
        if not r:
            return False
        try:
            data = os.read(self.fd, 65536)
        except OSError:
            return False
        self.seen += data
        return bool(data)

    def expect(self, what, timeout=30):
        """Waits until `what` has been shown since the last expect."""
        end = time.time() + timeout
        while what not in self.seen:
            left = end - time.time()
            check(left > 0, "waited for %r, saw %r" % (what, self.seen[-2000:]))
            if not self.read_some(left) and what not in self.seen:
                check(time.time() < end, "waited for %r, saw %r" % (what, self.seen[-2000:]))
        at = self.seen.index(what) + len(what)
        before, self.seen = self.seen[:at], self.seen[at:]
        return before

    def send(self, text):
        os.write(self.fd, text.encode() if isinstance(text, str) else text)

    def send_all(self, data):
        """Sends much text, reading what is shown meanwhile, so neither side
        waits for the other."""
        data = data.encode() if isinstance(data, str) else data
        while data:
            r, w, _ = select.select([self.fd], [self.fd], [], 30)
            check(r or w, "the session stopped reading")
            if r:
                self.read_some(0)
            if w:
                data = data[os.write(self.fd, data[:4096]):]

    def wait(self, timeout=30):
        """Waits for the session to end; gives its status."""
        end = time.time() + timeout
        while time.time() < end:
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid:
                return status
            self.read_some(0.1)
        os.kill(self.pid, signal.SIGKILL)
        os.waitpid(self.pid, 0)
        raise AssertionError("the session did not end; saw %r" % self.seen[-500:])

    def entry(self, line):
        """Types a line and gives what was shown up to the next main prompt."""
        self.send(line + "\r")
        return self.expect(b"brelk > ").decode("utf-8", "replace")

    def editing(self):
        """Waits until the line editor has the terminal: a Ctrl+D that
        comes before is the terminal's own end of line, which is lost."""
        end = time.time() + 30
        while termios.tcgetattr(self.fd)[3] & termios.ICANON:
            check(time.time() < end, "the line editor never took the terminal")
            time.sleep(0.01)

    def end(self):
        self.editing()
        self.send(b"\x04")
        self.read_some(1)
        _, status = os.waitpid(self.pid, 0)
        return status


def case_session_non_ascii():
    s = Session()
    out = s.entry('PRINT("h\u00e9llo \u2713 \u65e5\u672c")')
    check("h\u00e9llo \u2713 \u65e5\u672c\r\n0\r\n" in out, out)
    out = s.entry('VAR w = "\u00e9\u00e9"')
    check('"\u00e9\u00e9"' in out, out)
    # Not a name the language allows, but it reaches the lexer whole.
    out = s.entry("VAR \u00e9 = 1")
    check("Illegal Character: '\u00e9'" in out, out)
    check(s.end() == 0, "status")


def case_session_non_ascii_in_c_locale():
    s = Session(env={"LC_ALL": "C"})
    out = s.entry('PRINT("\u00e9\u2713")')
    check("\u00e9\u2713\r\n0\r\n" in out, out)
    s.end()


def case_session_continuation():
    s = Session()
    s.send("IF 1 THEN\r")
    s.expect(b"  ... > ")
    s.send('PRINT("in")\r')
    s.expect(b"  ... > ")
    out = s.entry("END")
    check("in\r\n0\r\n" in out, out)
    for line in ["FUN twice(a)", "VAR b = a * 2", "RETURN b"]:
        s.send(line + "\r")
        s.expect(b"  ... > ")
    out = s.entry("END")
    check("<function twice>" in out, out)
    out = s.entry("twice(21)")
    check("42" in out, out)
    s.send('VAR t = "a\r')
    s.expect(b"  ... > ")
    out = s.entry('b"')
    check('"a\nb"' in out.replace("\r\n", "\n"), out)
    s.send("VAR l = [FUN ()\r")
    s.expect(b"  ... > ")
    s.send("RETURN 7\r")
    s.expect(b"  ... > ")
    out = s.entry("END, 2]")
    check("[<function <anonymous>>, 2]" in out, out)
    out = s.entry("(l / 0)()")
    check("7" in out, out)
    # A line no further line can complete is an error at once.
    out = s.entry("1 +")
    check("Invalid Syntax" in out and "..." not in out, out)
    # An empty line abandons the entry; so does Ctrl+C.
    s.send("IF 1 THEN\r")
    s.expect(b"  ... > ")
    s.entry("")
    s.send("WHILE 1 THEN\r")
    s.expect(b"  ... > ")
    s.editing()
    s.send("PRINT(1)")
    time.sleep(0.2)
    s.send(b"\x03")
    s.expect(b"brelk > ")
    out = s.entry('PRINT("after")')
    check("after\r\n0\r\n" in out and "Invalid" not in out, out)
    s.end()


def case_session_ctrl_c():
    s = Session()
    s.entry("VAR k = 3")
    # At the prompt, Ctrl+C clears the line.
    s.editing()
    s.send("PRINT(99)")
    time.sleep(0.2)
    s.send(b"\x03")
    s.expect(b"brelk > ")
    out = s.entry("k")
    check("99" not in out and "3" in out, out)
    # While an entry runs, it stops the entry, and while INPUT waits; the
    # names stay.
    for line, not_shown in [("WHILE 1 THEN VAR k = k + 1", "Runtime Error"),
                            ("VAR got = INPUT()", "No more input")]:
        s.send(line + "\r")
        time.sleep(0.4)
        s.send(b"\x03")
        out = s.expect(b"brelk > ").decode()
        check("Interrupted" in out and not_shown not in out, out)
        out = s.entry("PRINT(k > 3)")
        check("1\r\n0" in out, out)
    check(s.end() == 0, "status")


def case_session_keys():
    # Keys sent the moment the prompt shows are read, however soon they
    # come: a Ctrl+D ends the session, a long line arrives whole.
    for _ in range(30):
        s = Session()
        s.send(b"\x04")
        check(s.wait() == 0, "Ctrl+D right after the prompt")
    for _ in range(10):
        s = Session()
        s.send_all("VAR l = [%s1]\r" % ("1," * 10000))
        s.expect(b"brelk > ")
        out = s.entry("LEN(l)")
        check("\r\n10001\r\n" in out, out[-300:])
        s.end()
    s = Session()
    # Ctrl+D on a continuation line abandons the entry, not the session.
    s.send("IF 1 THEN\r")
    s.expect(b"  ... > ")
    s.send(b"\x04")
    s.expect(b"brelk > ")
    out = s.entry('PRINT("still here")')
    check("still here\r\n" in out and "Invalid" not in out, out)
    # Ctrl+D while INPUT waits: the report starts a line of its own.
    s.send("VAR x = INPUT()\r")
    time.sleep(0.3)
    s.send(b"\x04")
    out = s.expect(b"brelk > ").decode()
    check("\r\nTraceback" in out and "No more input" in out, out)
    # Ctrl+C stops a long value being shown.
    s.send('VAR big = "y" * 5000000\r')
    s.expect(b"yyyy")
    s.send(b"\x03")
    out = s.expect(b"brelk > ").decode()
    check("Interrupted" in out and out.count("y") < 1000000, (out.count("y"), out[-200:]))
    out = s.entry("IS_STR(big)")
    check("1" in out, out)
    check(s.end() == 0, "status")


def case_session_paste():
    # Lines pasted at once: INPUT reads the next pasted line, and a block
    # with an empty line in it runs as from a file.
    s = Session()
    s.send('VAR x = INPUT()\rhello\rPRINT(x)\rPRINT(2)\r'
           'FUN f()\rVAR a = 1\r\rRETURN a + 1\rEND\rPRINT(f())\rPRINT("done")\r')
    shown = s.expect(b"done\r\n0\r\n").decode()
    lines = [l for l in shown.split("\r\n")]
    for want in ['"hello"', "hello", "2", "<function f>", "2"]:
        check(want in lines, "%r not in %r" % (want, lines))
    check("Error" not in shown and "Invalid" not in shown, shown)
    s.end()


def case_session_clear():
    s = Session()
    out = s.entry("CLEAR()")
    check(CLEAR.decode() in out, repr(out))
    s.end()


def case_session_out_of_memory():
    s = Session(limit=600 << 20)
    s.entry("VAR k = 5")
    out = s.entry('IS_STR(VAR s = "ab" * 500000000)')
    check("out of memory" in out, out)
    s.entry("IS_NUM(VAR x = 3 ^ 20000000)")
    s.entry("VAR l = []")
    out = s.entry("IS_LIST(WHILE 1 THEN APPEND(l, x + 1))")
    check("out of memory" in out, out)
    s.entry("VAR l = 0")
    out = s.entry("k + 1")
    check("6" in out, out)
    # The entry ran and bound its name; only showing the value failed.
    out = s.entry('VAR big = "y" * 100000000')
    check("the entry ran, but showing its value needed more memory" in out, out)
    out = s.entry("IS_STR(big)")
    check("1" in out, out)
    check(s.end() == 0, "status")


def case_session_history():
    hist = os.path.join(TMP, ".brelk_history")
    with open(hist, "w") as f:
        f.write("".join("VAR old%d = %d\n" % (i, i) for i in range(2500)))
    s = Session()
    s.entry("VAR fresh = 1")
    s.send("IF 1 THEN\r")
    s.expect(b"  ... > ")
    s.entry("END")
    # Up arrow recalls the last line.
    s.send(b"\x1b[A\r")
    s.expect(b"brelk > ")
    s.end()
    with open(hist) as f:
        lines = f.read().split("\n")
    # Cut back to the last thousand at start, then appended to.
    check(lines[0] == "VAR old1500 = 1500", lines[:2])
    check(lines[-5:] == ["VAR fresh = 1", "IF 1 THEN", "END", "END", ""], lines[-6:])
    # A history that is a symbolic link stays one when it is cut back.
    os.unlink(hist)
    real = os.path.join(TMP, "real_history")
    with open(real, "w") as f:
        f.write("".join("VAR old%d = %d\n" % (i, i) for i in range(2500)))
    os.symlink(real, hist)
    s = Session()
    s.entry("VAR linked = 1")
    s.end()
    check(os.path.islink(hist), "the link was replaced")
    with open(real) as f:
        lines = f.read().split("\n")
    check(lines[0] == "VAR old1500 = 1500" and lines[-2] == "VAR linked = 1", lines[:1] + lines[-3:])
    # A FIFO as the history file does not hang the start.
    os.unlink(hist)
    os.mkfifo(hist)
    s = Session()
    out = s.entry("1 + 1")
    check("2" in out, out)
    s.end()


# ---------------------------------------------------------------- interrupts

def interrupted(sig, expected_status, message):
    # A loop of statements, and a counted loop that only computes numbers.
    for text in ('PRINT("before")\nVAR i = 0\nWHILE 1 THEN VAR i = i + 1\n',
                 'PRINT("before")\nVAR s = 0\nFOR i = 0 TO 10 ^ 15 THEN\n  VAR s = s + i\nEND\n'):
        prog = write_file("spin.brelk", text)
        out_path = os.path.join(TMP, "out.txt")
        with open(out_path, "wb") as out:
            p = subprocess.Popen([BRELK, prog], stdout=out, stderr=subprocess.PIPE, cwd=TMP)
            time.sleep(0.5)
            p.send_signal(sig)
            _, err = p.communicate(timeout=30)
        with open(out_path, "rb") as f:
            check(f.read() == b"before\n", ("output kept", text))
        check(err == message, (err, text))
        check(p.returncode == expected_status, (p.returncode, text))


def case_interrupt():
    interrupted(signal.SIGINT, 130, b"brelk: interrupted\n")


def case_terminate():
    interrupted(signal.SIGTERM, 143, b"brelk: terminated\n")


def case_hang_up():
    interrupted(signal.SIGHUP, 129, b"brelk: hung up\n")
    # Output to a pipe is kept too.
    prog = write_file("spin.brelk", 'PRINT("before")\nWHILE 1 THEN 1\n')
    p = subprocess.Popen([BRELK, prog], stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=TMP)
    time.sleep(0.5)
    p.send_signal(signal.SIGHUP)
    out, err = p.communicate(timeout=30)
    check((out, err, p.returncode) == (b"before\n", b"brelk: hung up\n", 129),
          (out, err, p.returncode))


def case_interrupt_while_reading():
    prog = write_file("read.brelk", 'PRINT("a")\nVAR x = INPUT()\n')
    r, w = os.pipe()
    p = subprocess.Popen([BRELK, prog], stdin=r, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                         cwd=TMP)
    time.sleep(0.5)
    p.send_signal(signal.SIGINT)
    out, err = p.communicate(timeout=30)
    os.close(w)
    os.close(r)
    check((out, err, p.returncode) == (b"a\n", b"brelk: interrupted\n", 130), (out, err, p.returncode))


# ---------------------------------------------------------------- output that cannot be written

def case_write_failures():
    loop = write_file("loop.brelk", 'WHILE 1 THEN PRINT("x")\n')
    once = write_file("once.brelk", 'PRINT("x")\n')
    for prog in (loop, once):
        with open("/dev/full", "wb") as full:
            r = run([BRELK, prog], stdout=full)
        check(r.returncode == 1, r.returncode)
        check(r.stderr == b"brelk: cannot write to standard output: No space left on device\n",
              r.stderr)
    r = subprocess.run(["sh", "-c", '"$0" "$1" >&-', BRELK, once], capture_output=True, timeout=60)
    check(r.returncode == 1 and b"cannot write to standard output" in r.stderr, r)
    # A closed pipe, with SIGPIPE ignored, ends the endless loop.
    p = subprocess.Popen([BRELK, loop], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                         preexec_fn=lambda: signal.signal(signal.SIGPIPE, signal.SIG_IGN))
    p.stdout.read(10)
    p.stdout.close()
    err = p.stderr.read()
    p.wait(timeout=30)
    check(p.returncode == 1, p.returncode)
    check(err == b"brelk: cannot write to standard output: Broken pipe\n", err)


def case_runner_write_failure():
    prog = write_file("loop.brelk", 'WHILE 1 THEN PRINT("x")\n')
    with open("/dev/full", "wb") as full:
        r = run([RUNNER, prog[:-len(".brelk")]], stdout=full)
    check(r.returncode == 1, r.returncode)


# ---------------------------------------------------------------- limits of the machine

def case_gmp_out_of_memory():
    prog = write_file("big.brelk", "VAR x = 3 ^ 20000000\nVAR l = []\nWHILE 1 THEN APPEND(l, x + 1)\n")
    r = run([BRELK, prog], limit=400 << 20)
    check(r.returncode == 1 and r.stderr == b"brelk: out of memory\n", r)
    if RUNNER != "-":
        r = run([RUNNER, prog[:-len(".brelk")]], limit=400 << 20)
        check(r.returncode == 0 and b"Out of memory" in r.stdout and r.stdout.endswith(END_MARK), r)


def case_recursion_with_unlimited_stack():
    prog = write_file("rec.brelk", "FUN f(n) -> f(n + 1)\nf(0)\n")
    r = subprocess.run(["sh", "-c", 'ulimit -s unlimited && ulimit -v 2000000 && exec "$0" "$1"',
                        BRELK, prog], capture_output=True, timeout=120)
    check(r.returncode == 1, r)
    check(b"Maximum recursion depth exceeded" in r.stderr and len(r.stderr) < 1000, r.stderr[:500])


# ---------------------------------------------------------------- names

def case_front_end_memory():
    # Large programs lex and parse in a few bytes for each of their
    # characters: the text kept as it was read, no token list, small nodes.
    mb = 1 << 20
    cases = [
        ("dense.brelk", "1" + " + 1" * (16 * mb // 4) + ")\n", 450, b"Invalid Syntax"),
        ("illegal.brelk", "1" + " + 1" * (80 * mb // 4) + " $\n", 480, b"Illegal Character: '$'"),
        ("string.brelk", 'VAR s = "' + "a" * (64 * mb) + '"\nPRINT(s - 1)\n', 500,
         b"Runtime Error: Illegal operation"),
    ]
    for name, text, limit_mb, report in cases:
        prog = write_file(name, text)
        r = run([BRELK, prog], limit=limit_mb * mb)
        os.remove(prog)
        check(r.returncode == 1 and report in r.stderr, (name, r.returncode, r.stderr[:200]))


def case_huge_file():
    # A file over the size bound is refused before any of it is read: under a
    # limit far below its size, and at once.
    huge = os.path.join(TMP, "huge.brelk")
    with open(huge, "wb") as f:
        f.truncate(2 << 30)
    r = run([BRELK, huge], limit=300 << 20)
    check(r.returncode == 2 and r.stderr.endswith(b"huge.brelk': File too large\n"), r)
    prog = write_file("runs_huge.brelk", 'RUN("huge.brelk")\n')
    r = run([BRELK, prog], limit=300 << 20)
    check(r.returncode == 1 and b'Failed to load script "huge.brelk"\nFile too large' in r.stderr, r)
    if RUNNER != "-":
        r = run([RUNNER, huge[:-len(".brelk")]], limit=300 << 20)
        check(r.returncode == 2 and b"File too large" in r.stderr, r)


def case_byte_order_mark():
    # A program file saved with a byte-order mark runs as without it, from
    # the command and from the runner: same output, same report, same carets.
    commands = [lambda path: [BRELK, path]]
    if RUNNER != "-":
        commands.append(lambda path: [RUNNER, path[:-len(".brelk")]])
    text = b'PRINT("a")\nPRINT(1 / 0)\n'
    for command in commands:
        shown = []
        for prefix in (b"\xef\xbb\xbf", b""):
            path = write_file("bom.brelk", prefix + text)
            r = run(command(path))
            shown.append((r.returncode, r.stdout, r.stderr))
        check(shown[0] == shown[1], shown)
        check(b"Illegal" not in shown[0][1] + shown[0][2] and b"Division by zero" in
              shown[0][1] + shown[0][2], shown[0])


def case_run_of_fifo():
    fifo = os.path.join(TMP, "fifo")
    os.mkfifo(fifo)
    prog = write_file("f.brelk", 'RUN("fifo")\n')
    r = run([BRELK, prog])
    check(r.returncode == 1 and b'Failed to load script "fifo"\nNot a regular file' in r.stderr, r)
    if RUNNER != "-":
        r = run([RUNNER, fifo])
        check(r.returncode == 2 and r.stdout == b"", r)


def case_name_not_utf8():
    raw = os.path.join(TMP.encode(), b"caf\xe9.brelk")
    with open(raw, "wb") as f:
        f.write(b"PRINT(1)\nPRINT(1 / 0)\n")
    r = run([BRELK, raw])
    check(r.returncode == 1, r)
    r.stderr.decode("utf-8")  # raises when the report is not UTF-8
    check("caf\ufffd.brelk, line 2".encode() in r.stderr, r.stderr)
    if RUNNER != "-":
        r = run([RUNNER, raw[:-len(b".brelk")]])
        text = r.stdout.decode("utf-8")
        check(r.returncode == 0 and text.startswith("1\nTraceback") and "caf\ufffd.brelk" in text, text)


def case_clear():
    prog = write_file("clear.brelk", "PRINT(1)\nCLEAR()\nCLS()\nPRINT(2)\n")
    r = run([BRELK, prog], env=dict(os.environ, PATH="/nonexistent"))
    check(r.stdout == b"1\n2\n" and r.returncode == 0, r)
    if RUNNER != "-":
        r = run([RUNNER, prog[:-len(".brelk")]], env=dict(os.environ, PATH="/nonexistent"))
        check(r.stdout == b"1\n" + CLEAR + CLEAR + b"2\n" + END_MARK and r.returncode == 0, r)


# ---------------------------------------------------------------- questions

def case_question_before_read():
    """A program's question reaches a pipe before the program waits for its
    answer; the answer comes through a pipe too, and is not echoed."""
    prog = write_file("ask.brelk", 'PRINT("Your name?")\nVAR n = INPUT()\nPRINT("Hi " + n)\n')
    commands = [[BRELK, prog]]
    if RUNNER != "-":
        commands.append([RUNNER, prog[:-len(".brelk")]])
    for command in commands:
        p = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             cwd=TMP)
        shown = b""
        deadline = time.monotonic() + 30
        while not shown.endswith(b"\n") and time.monotonic() < deadline:
            ready, _, _ = select.select([p.stdout], [], [], deadline - time.monotonic())
            if not ready:
                break
            piece = os.read(p.stdout.fileno(), 4096)
            if not piece:
                break
            shown += piece
        check(shown == b"Your name?\n", (command, shown))
        rest, _ = p.communicate(b"Bo\n", timeout=30)
        end = END_MARK if command[0] == RUNNER else b""
        check(rest == b"Hi Bo\n" + end and p.returncode == 0, (command, rest, p.returncode))

if __name__ == "__main__":
    try:
        globals()["case_" + CASE]()
    except AssertionError as e:
        print("FAIL %s: %s" % (CASE, e))
        sys.exit(1)
    finally:
        # Each case works in a directory of its own, which goes with it.
        shutil.rmtree(TMP, ignore_errors=True)
    print("ok", CASE)
