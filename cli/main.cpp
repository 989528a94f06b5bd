// brelk: runs a program file, standard input, or an interactive session.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <new>
#include <string>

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
    "terminal, starts an interactive session: each line runs as a program, and\n"
    "its value is shown.\n"
    "\n"
    "options:\n"
    "  -h, --help     show this help and exit\n"
    "  -V, --version  show the version and exit\n"
    "\n"
    "Exit status: 0 when the program ran to its end, 1 when it stopped with an\n"
    "error (reported on standard error), 2 when the file could not be read.\n";

// Runs one program text and reports its error; true when it ended without one.
bool run_program(const std::string& fn, const std::string& bytes, brelk::Host& host) {
    bool ok = true;
    brelk::run_with_large_stack([&] {
        brelk::RunResult result = brelk::run(fn, brelk::normalize_newlines(bytes), host);
        std::fflush(stdout);
        if (result.error) {
            std::string report = result.error->as_string() + "\n";
            std::fwrite(report.data(), 1, report.size(), stderr);
            ok = false;
        }
    });
    return ok;
}

std::string history_path() {
    const char* home = std::getenv("HOME");
    if (!home || !*home) return "";
    return std::string(home) + "/.brelk_history";
}

// The interactive session: every line runs as a program in the one shared
// global table, and its value is shown in quoted form.
int repl(brelk::ConsoleHost& host) {
    std::printf("Brelk %s. Type a statement and press Enter; Ctrl+D ends the session.\n",
                BRELK_VERSION);
    const std::string history = history_path();
    using_history();
    if (!history.empty()) read_history(history.c_str());

    while (char* raw = readline("brelk > ")) {
        std::string line(raw);
        std::free(raw);
        if (line.find_first_not_of(" \t;") == std::string::npos) continue;
        add_history(line.c_str());
        if (!history.empty()) {
            write_history(history.c_str());
            history_truncate_file(history.c_str(), 1000);
        }
        brelk::run_with_large_stack([&] {
            brelk::RunResult result = brelk::run("<stdin>", line, host);
            std::fflush(stdout);
            if (result.error) {
                std::string report = result.error->as_string() + "\n";
                std::fwrite(report.data(), 1, report.size(), stderr);
                std::fflush(stderr);
            } else if (result.value) {
                // A line of one statement shows that statement's value.
                auto* list = static_cast<brelk::List*>(result.value.get());
                const auto& elems = list->elements->elements;
                std::string shown =
                    elems.size() == 1 ? elems[0]->quoted() : result.value->quoted();
                std::printf("%s\n", shown.c_str());
            }
        });
        std::fflush(stdout);
    }
    std::printf("\n");
    return 0;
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
                             arg.c_str());
                return 2;
            }
            std::string bytes, why;
            if (!brelk::read_whole_file(arg, bytes, why)) {
                std::fprintf(stderr, "brelk: cannot read '%s': %s\n", arg.c_str(), why.c_str());
                return 2;
            }
            if (!brelk::decode_utf8(bytes)) {
                std::fprintf(stderr, "brelk: cannot read '%s': not valid UTF-8 text\n", arg.c_str());
                return 2;
            }
            brelk::leave_cleanup_to_exit();
            return run_program(arg, bytes, host) ? 0 : 1;
        }
    }
    if (argc == 1 && isatty(STDIN_FILENO)) return repl(host);

    // The program is standard input itself, so INPUT finds nothing more to read.
    std::string bytes;
    if (read_stdin(bytes) != 0) {
        std::fprintf(stderr, "brelk: cannot read standard input\n");
        return 2;
    }
    if (!brelk::decode_utf8(bytes)) {
        std::fprintf(stderr, "brelk: cannot read standard input: not valid UTF-8 text\n");
        return 2;
    }
    brelk::leave_cleanup_to_exit();
    return run_program("<stdin>", bytes, host) ? 0 : 1;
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
