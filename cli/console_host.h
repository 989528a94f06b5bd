// The host that connects the core to this process's standard streams, the
// file system and the terminal; shared by the brelk command and the runner.
#pragma once

#include <cstdio>
#include <string>

#include "core/basic.h"
#include "core/sanitizer.h"

namespace brelk {

// What clears a terminal and its scroll-back, cursor to the top left.
inline constexpr const char kClearSequence[] = "\x1b[H\x1b[2J\x1b[3J";

class ConsoleHost : public Host {
public:
    // A failed write stops the run (see write_error).
    void write(std::string_view text) override;
    std::optional<std::string> read_line() override;
    bool read_file(const std::string& path, std::string& bytes, std::string& error) override;
    // Writes the clearing sequence when standard output is a terminal;
    // files and pipes get nothing.
    void clear_console() override;

    // Flushes standard output; false once any write to it has failed.
    bool flush();
    // The system's error number of the first failed write, or 0.
    int write_error() const { return write_error_; }

private:
    int write_error_ = 0;
};

// The most bytes taken as one script, program or input line: far beyond
// real programs, and it keeps an endless source such as /dev/zero from
// taking all memory and character positions within 32 bits.
inline constexpr size_t kMaxReadBytes = size_t{1} << 30;

// Reads a whole file; on failure gives the system's description. With
// `files_only`, a FIFO or socket fails at once ("Not a regular file")
// instead of waiting for a writer; devices are still read.
bool read_whole_file(const std::string& path, std::string& bytes, std::string& error,
                     bool files_only = false);

// For a process that exits right after its one run: the run does not end
// with a last cycle collection, since exiting frees everything sooner. Leak
// checking builds keep it, or the checker would report the cycles.
inline void leave_cleanup_to_exit() {
#if !defined(BRELK_ASAN)
    set_collect_after_run(false);
#endif
}

}  // namespace brelk
