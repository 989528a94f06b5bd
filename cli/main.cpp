// brelk: runs a program file, standard input, or an interactive session.
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include <editline/readline.h>

#include "cli/console_host.h"
#include "core/basic.h"
#include "core/utf8.h"

namespace {

constexpr const char* kUsage =
    "usage: brelk [FILE | -]\n"
    "\n"
    "Runs the Brelk program in FILE. With '-', or when standard input is not a\n"
    "terminal, runs the program read from standard input. With no argument on a\n"
    "terminal, starts an interactive session: each entry runs as a program, and\n"
    "its value is shown. An entry that leaves a block or a string open goes on\n"
    "over the next lines; an empty line, Ctrl+C or Ctrl+D abandons it, and Ctrl+C\n"
    "stops an entry that runs or the showing of its value. Ctrl+D at the first\n"
    "prompt ends the session.\n"
    "\n"
    "options:\n"
    "  -h, --help     show this help and exit\n"
    "  -V, --version  show the version and exit\n"
    "\n"
    "Exit status: 0 when the program ran to its end, 1 when it stopped with an\n"
    "error (reported on standard error) or its output could not be written, 2\n"
    "when the file could not be read, 130 or 143 when an interrupt (SIGINT) or\n"
    "SIGTERM ended it, 129 when the terminal hung up (SIGHUP).\n";

// The signal that asked the run to end (SIGINT, SIGTERM or SIGHUP), or 0.
volatile sig_atomic_t g_signal = 0;
// Whether the session goes on after an interrupt; a run of a file ends.
volatile sig_atomic_t g_interactive = 0;

// Runs on the thread that evaluates (see run_with_large_stack), so the
// evaluator sees the stop request at its next step; a read it waits in
// fails with EINTR, since the handler does not restart it.
extern "C" void on_signal(int sig) {
    if (g_signal != 0 && !g_interactive) {
        // Asked twice: end at once, as the signal would have.
        std::signal(sig, SIG_DFL);
        std::raise(sig);
        return;
    }
    g_signal = sig;
    brelk::request_stop();
}

void catch_interrupts() {
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    // A hang-up ends the run as SIGTERM does: what was printed is kept.
    sigaction(SIGHUP, &sa, nullptr);
}

// 128 plus the signal's number: the status a shell shows for a process
// that a signal ended.
int signal_status(int sig) { return 128 + sig; }

const char* signal_message(int sig) {
    return sig == SIGINT ? "brelk: interrupted\n"
           : sig == SIGHUP ? "brelk: hung up\n"
                           : "brelk: terminated\n";
}

int write_failure(const brelk::ConsoleHost& host) {
    std::fprintf(stderr, "brelk: cannot write to standard output: %s\n",
                 std::strerror(host.write_error()));
    return 1;
}

// Runs one program text and reports its error; gives the exit status.
// The text is UTF-8 with its line ends normalized; the run takes it over.
int run_program(const std::string& fn, std::string text, brelk::ConsoleHost& host) {
    catch_interrupts();
    std::string report;  // made and let go of on the deep stack the run had
    brelk::run_with_large_stack([&] {
        brelk::RunResult result =
            brelk::run(fn, std::move(text), host, brelk::ProgramValue::Dropped);
        // Without its line feed: adding one could copy a report as long as
        // the program's longest line.
        if (result.error) report = result.error->as_string();
    });
    host.flush();
    if (g_signal) {
        std::fputs(signal_message(g_signal), stderr);
        return signal_status(g_signal);
    }
    if (host.write_error()) return write_failure(host);
    if (!report.empty()) {
        std::fwrite(report.data(), 1, report.size(), stderr);
        std::fputc('\n', stderr);
        return 1;
    }
    return 0;
}

// ---------------------------------------------------------------- history

// The session's history: the last kHistoryLines lines entered, kept in a
// file of one line each. Each line is appended as it is entered; the file
// is cut back to its last lines only at start, once it holds twice as many.
class History {
public:
    static constexpr size_t kHistoryLines = 1000;

    explicit History(std::string path) : path_(std::move(path)) {
        stifle_history(static_cast<int>(kHistoryLines));
        if (path_.empty()) return;
        std::vector<std::string> lines;
        bool rewrite = false;
        if (!load(lines, rewrite)) return;  // not a file we may use
        const size_t keep = std::min(lines.size(), kHistoryLines);
        for (size_t i = lines.size() - keep; i < lines.size(); ++i) add_history(lines[i].c_str());
        if (rewrite || lines.size() > 2 * kHistoryLines)
            save(std::vector<std::string>(lines.end() - static_cast<std::ptrdiff_t>(keep), lines.end()));
        fd_ = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0600);
        struct stat st;
        if (fd_ >= 0 && (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode))) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~History() {
        if (fd_ >= 0) ::close(fd_);
    }
    History(const History&) = delete;
    History& operator=(const History&) = delete;

    void add(const std::string& line) {
        add_history(line.c_str());
        if (fd_ < 0) return;
        const std::string record = line + "\n";
        if (::write(fd_, record.data(), record.size()) != static_cast<ssize_t>(record.size())) {
            ::close(fd_);  // a history that cannot be kept is not worth a message per line
            fd_ = -1;
        }
    }

private:
    // Reads the file's lines; false when it is not a regular file. A file
    // written by the line editor's own format is read too, and rewritten.
    bool load(std::vector<std::string>& lines, bool& rewrite) {
        // A FIFO or device named as the history must not hang the start.
        int fd = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return errno == ENOENT;
        struct stat st;
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            return false;
        }
        // Only the end of an oversized file matters.
        constexpr off_t kMaxRead = off_t{16} << 20;
        if (st.st_size > kMaxRead) ::lseek(fd, st.st_size - kMaxRead, SEEK_SET);
        std::string bytes;
        char buf[1 << 16];
        ssize_t n;
        while ((n = ::read(fd, buf, sizeof buf)) > 0) bytes.append(buf, static_cast<size_t>(n));
        ::close(fd);
        size_t pos = 0;
        if (st.st_size > kMaxRead) {
            pos = bytes.find('\n');  // the first line read is likely cut
            pos = pos == std::string::npos ? bytes.size() : pos + 1;
            rewrite = true;
        }
        bool first = true;
        bool escaped_format = false;
        while (pos < bytes.size()) {
            size_t end = bytes.find('\n', pos);
            if (end == std::string::npos) end = bytes.size();
            std::string line = bytes.substr(pos, end - pos);
            pos = end + 1;
            if (first && line == "_HiStOrY_V2_") {
                escaped_format = rewrite = true;
                first = false;
                continue;
            }
            first = false;
            if (escaped_format) line = unescape(line);
            if (!line.empty()) lines.push_back(std::move(line));
        }
        return true;
    }

    static bool is_octal(char c) { return c >= '0' && c <= '7'; }
    // The line editor writes characters such as spaces as octal escapes.
    static std::string unescape(const std::string& line) {
        std::string out;
        for (size_t i = 0; i < line.size(); ++i) {
            if (line[i] == '\\' && i + 3 < line.size() && is_octal(line[i + 1]) &&
                is_octal(line[i + 2]) && is_octal(line[i + 3])) {
                out.push_back(static_cast<char>(std::stoi(line.substr(i + 1, 3), nullptr, 8)));
                i += 3;
            } else if (line[i] == '\\' && i + 1 < line.size()) {
                out.push_back(line[++i]);
            } else {
                out.push_back(line[i]);
            }
        }
        return out;
    }

    // Replaces the file by a new one, whole or not at all. A history that
    // is a symbolic link stays one: the file it points to is replaced.
    void save(const std::vector<std::string>& lines) {
        char* real = ::realpath(path_.c_str(), nullptr);
        const std::string target = real ? real : path_;
        std::free(real);
        const std::string tmp = target + ".new";
        int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0) return;
        std::string bytes;
        for (const std::string& l : lines) bytes += l + "\n";
        const bool ok = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
        ::close(fd);
        if (!ok || ::rename(tmp.c_str(), target.c_str()) != 0) ::unlink(tmp.c_str());
    }

    std::string path_;
    int fd_ = -1;
};

std::string history_path() {
    const char* home = std::getenv("HOME");
    if (!home || !*home) return "";
    return std::string(home) + "/.brelk_history";
}

// ---------------------------------------------------------------- the session

// In the session, INPUT reads through the line editor, so lines pasted
// after the one that calls it are read in order.
class SessionHost : public brelk::ConsoleHost {
public:
    std::optional<std::string> read_line() override {
        flush();
        if (brelk::stop_requested()) return std::nullopt;
        char* raw = readline("");
        if (!raw) {
            // Ctrl+D left the cursor on the line typed; what follows (the
            // report of the ended input) starts a line of its own.
            write("\n");
            return std::nullopt;
        }
        std::string line(raw);
        std::free(raw);
        return line;
    }
};

// Typed text reaches the program whole only when the line editor decodes
// it; programs are UTF-8, so a locale that is not becomes one that is.
void use_utf8_input() {
    const char* set = std::setlocale(LC_CTYPE, "");
    if (!set || std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) std::setlocale(LC_CTYPE, "C.UTF-8");
}

bool blank(const std::string& line) { return line.find_first_not_of(" \t") == std::string::npos; }

// Whether more typed or pasted text is already waiting.
bool input_waiting() {
    struct pollfd p {STDIN_FILENO, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0;
}

enum class Entry { Run, Abandoned, End };

// Reads one entry: a line, and continuation lines while the text so far
// fails only because it ends too early. An empty line typed (not pasted)
// or Ctrl+C abandons it.
Entry read_entry(History& history, std::string& entry) {
    entry.clear();
    bool first = true;
    while (true) {
        char* raw = readline(first ? "brelk > " : "  ... > ");
        if (!raw) {
            // Ctrl+C, or Ctrl+D on a continuation line, abandons the entry;
            // Ctrl+D at the first prompt ends the session.
            if (g_signal == SIGINT || !first) {
                std::fputs("\n", stdout);
                return Entry::Abandoned;
            }
            return Entry::End;
        }
        std::string line(raw);
        std::free(raw);
        // Ctrl+C came just before the line editor took the terminal.
        if (g_signal == SIGINT) return Entry::Abandoned;
        if (first && line.find_first_not_of(" \t;") == std::string::npos) continue;
        if (!first && blank(line) && !input_waiting()) return Entry::Abandoned;
        history.add(line);
        if (!first) entry += '\n';
        entry += line;
        first = false;
        if (!brelk::ends_too_early(entry)) return Entry::Run;
    }
}

// Runs one entry and shows its value or its error.
void run_entry(const std::string& entry, SessionHost& host) {
    bool showing = false;  // the entry has run; its value is being shown
    try {
        brelk::run_with_large_stack([&] {
            brelk::RunResult result = brelk::run("<stdin>", entry, host);
            host.flush();
            if (brelk::stop_requested()) return;
            if (result.error) {
                std::string report = result.error->as_string() + "\n";
                std::fwrite(report.data(), 1, report.size(), stderr);
                std::fflush(stderr);
            } else if (result.value) {
                showing = true;
                // An entry of one statement shows that statement's value.
                auto* list = static_cast<brelk::List*>(result.value.get());
                const auto& elems = list->elements()->elements;
                auto shown = elems.size() == 1 ? elems[0]->quoted_within_cap()
                                               : result.value->quoted_within_cap();
                if (shown) {
                    shown->push_back('\n');
                    host.write(*shown);
                } else {
                    std::fputs("brelk: the value is too long to show\n", stderr);
                }
            }
        });
    } catch (const std::bad_alloc&) {
        host.flush();
        std::fputs(showing ? "brelk: out of memory: the entry ran, but showing its value needed "
                             "more memory than the system could give\n"
                           : "brelk: out of memory: the entry needed more memory than the system "
                             "could give\n",
                   stderr);
    }
    host.flush();
}

// Keys typed at any moment reach the line editor as typed. On its own the
// line editor takes the terminal out of line mode only while it edits, and
// shows its prompt first: keys that came meanwhile went through the
// terminal's own line editing, where Ctrl+D ends a line and is lost, and a
// long line is cut. So the terminal stays out of line mode, and does not
// echo, for the whole session (signal keys still work: Ctrl+C interrupts);
// the line editor echoes what it reads. The mode found is restored at the end.
class SessionTerminal {
public:
    SessionTerminal() {
        saved_ = ::tcgetattr(STDIN_FILENO, &found_) == 0;
        // The line editor decides whether to edit from the mode it finds
        // first, which must still echo.
        rl_initialize();
        // The mode it puts the terminal in between edits.
        rl_parse_and_bind("setty -x -icanon -echo");
    }
    ~SessionTerminal() {
        if (saved_) ::tcsetattr(STDIN_FILENO, TCSADRAIN, &found_);
    }
    SessionTerminal(const SessionTerminal&) = delete;
    SessionTerminal& operator=(const SessionTerminal&) = delete;

private:
    struct termios found_ {};
    bool saved_ = false;
};

// The interactive session: every entry runs as a program in the one shared
// global table, and its value is shown in quoted form.
int repl() {
    SessionHost host;
    use_utf8_input();
    std::printf("Brelk %s. Type a statement and press Enter; Ctrl+D ends the session.\n",
                BRELK_VERSION);
    std::fflush(stdout);
    rl_catch_signals = 0;  // ours (below) stop the entry that runs
    SessionTerminal terminal;
    g_interactive = 1;
    catch_interrupts();
    History history(history_path());

    std::string entry;
    while (true) {
        const Entry what = read_entry(history, entry);
        if (what == Entry::Run) run_entry(entry, host);
        if (host.write_error()) return write_failure(host);
        if (g_signal == SIGTERM || g_signal == SIGHUP) {
            const int sig = g_signal;
            host.flush();
            std::fputs(signal_message(sig), stderr);
            return signal_status(sig);
        }
        if (what == Entry::Run && g_signal == SIGINT) std::fputs("\nInterrupted\n", stderr);
        g_signal = 0;
        brelk::clear_stop_request();
        if (what == Entry::End) break;
    }
    std::printf("\n");
    return host.flush() ? 0 : write_failure(host);
}

int read_stdin(std::string& bytes) {
    char buf[1 << 16];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, stdin)) > 0) {
        bytes.append(buf, n);
        if (bytes.size() > brelk::kMaxReadBytes) return -1;
    }
    return std::ferror(stdin) ? -1 : 0;
}

}  // namespace

namespace {

int brelk_main(int argc, char** argv) {
    brelk::ConsoleHost host;

    if (argc > 2) {
        std::fprintf(stderr, "brelk: too many arguments (try 'brelk --help')\n");
        return 2;
    }
    if (argc == 2) {
        const std::string arg = argv[1];
        if (arg == "-h" || arg == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (arg == "-V" || arg == "--version") {
            std::printf("brelk %s\n", BRELK_VERSION);
            return 0;
        }
        if (arg != "-") {
            if (arg.size() > 1 && arg[0] == '-') {
                std::fprintf(stderr, "brelk: unknown option '%s' (try 'brelk --help')\n",
                             brelk::shown_name(arg).c_str());
                return 2;
            }
            std::string bytes, why;
            const std::string shown = brelk::shown_name(arg);
            if (!brelk::read_whole_file(arg, bytes, why)) {
                std::fprintf(stderr, "brelk: cannot read '%s': %s\n", shown.c_str(), why.c_str());
                return 2;
            }
            bytes = brelk::program_file_text(std::move(bytes));
            if (!brelk::valid_utf8(bytes)) {
                std::fprintf(stderr, "brelk: cannot read '%s': not valid UTF-8 text\n", shown.c_str());
                return 2;
            }
            brelk::leave_cleanup_to_exit();
            return run_program(arg, std::move(bytes), host);
        }
    }
    if (argc == 1 && isatty(STDIN_FILENO)) return repl();

    // The program is standard input itself, so INPUT finds nothing more to read.
    std::string bytes;
    if (read_stdin(bytes) != 0) {
        std::fprintf(stderr, "brelk: cannot read standard input\n");
        return 2;
    }
    if (!brelk::valid_utf8(bytes)) {
        std::fprintf(stderr, "brelk: cannot read standard input: not valid UTF-8 text\n");
        return 2;
    }
    brelk::leave_cleanup_to_exit();
    std::string text = brelk::normalize_newlines(bytes);
    std::string().swap(bytes);
    return run_program("<stdin>", std::move(text), host);
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return brelk_main(argc, argv);
    } catch (const std::bad_alloc&) {
        // A program that needs more memory than the system gives ends here
        // with a message instead of an abort.
        std::fflush(stdout);
        std::fputs("brelk: out of memory\n", stderr);
        return 1;
    }
}
