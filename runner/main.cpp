// RUN.exe: the editor's runner. Runs one document and writes everything the
// user should see to standard output, for the editor's run window.
//
// Usage: RUN.exe STRIPPED_PATH, the document's path without its extension.
// The document is STRIPPED_PATH.Brelk, else STRIPPED_PATH.brelk, else
// STRIPPED_PATH itself. The output is the program's output, then its error
// report if it failed, then the end mark, which the editor removes; the
// status is 0. Only when the output itself cannot be written does the
// runner end with status 1, since the editor would show a truncated run.
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <thread>

#include "cli/console_host.h"
#include "core/basic.h"
#include "core/utf8.h"

namespace {

// Three zero-width spaces: the editor drops the last three characters of
// the output, and should they ever be shown elsewhere they are invisible.
constexpr const char kEndMark[] = "\u200B\u200B\u200B";

// The run window is cleared by the clearing sequence, wherever the output
// goes: the editor reads it from a pipe and clears the window when it sees it.
class RunnerHost : public brelk::ConsoleHost {
public:
    void clear_console() override { write(brelk::kClearSequence); }
};

bool is_regular_file(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string find_document(const std::string& stripped) {
    for (const char* ext : {".Brelk", ".brelk"})
        if (is_regular_file(stripped + ext)) return stripped + ext;
    return stripped;
}

// The editor shows the output as it arrives: whatever the program printed
// reaches it within a twentieth of a second, even while the program goes on
// computing, and a program that prints a lot still writes in large blocks.
void flush_output_regularly() {
    std::thread([] {
        for (;;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            std::fflush(stdout);
        }
    }).detach();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: RUN.exe STRIPPED_PATH\n");
        return 2;
    }
    const std::string path = find_document(argv[1]);
    std::string bytes, why;
    if (!brelk::read_whole_file(path, bytes, why, /*files_only=*/true)) {
        std::fprintf(stderr, "RUN.exe: cannot read '%s': %s\n", brelk::shown_name(path).c_str(),
                     why.c_str());
        return 2;
    }
    std::string text = brelk::program_file_text(std::move(bytes));
    if (!brelk::valid_utf8(text)) {
        std::fprintf(stderr, "RUN.exe: cannot read '%s': not valid UTF-8 text\n",
                     brelk::shown_name(path).c_str());
        return 2;
    }

    RunnerHost host;
    brelk::leave_cleanup_to_exit();
    flush_output_regularly();
    try {
        brelk::run_with_large_stack([&] {
            brelk::RunResult result =
                brelk::run(path, std::move(text), host, brelk::ProgramValue::Dropped);
            if (result.error && !host.write_error()) host.write(result.error->as_string() + "\n");
        });
    } catch (const std::bad_alloc&) {
        // The user sees why the program stopped in the run window.
        host.write("\nOut of memory: the program needed more memory than the system could give\n");
    }
    host.write(kEndMark);
    if (!host.flush()) {
        std::fprintf(stderr, "RUN.exe: cannot write the output: %s\n",
                     std::strerror(host.write_error()));
        return 1;
    }
    return 0;
}
