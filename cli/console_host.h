// The host that connects the core to this process's standard streams, the
// file system and the terminal; shared by the brelk command and the runner.
#pragma once

#include <cstdio>
#include <string>

#include "core/basic.h"

namespace brelk {

class ConsoleHost : public Host {
public:
    void write(std::string_view text) override;
    std::optional<std::string> read_line() override;
    bool read_file(const std::string& path, std::string& bytes, std::string& error) override;
    void clear_console() override;
};

// The most bytes taken as one script, program or input line: far beyond
// real programs, and it keeps an endless source such as /dev/zero from
// taking all memory and character positions within 32 bits.
inline constexpr size_t kMaxReadBytes = size_t{1} << 30;

// Reads a whole file; on failure gives the system's description.
bool read_whole_file(const std::string& path, std::string& bytes, std::string& error);

// For a process that exits right after its one run: the run does not end
// with a last cycle collection, since exiting frees everything sooner. Leak
// checking builds keep it, or the checker would report the cycles.
inline void leave_cleanup_to_exit() {
#if !defined(__SANITIZE_ADDRESS__)
    set_collect_after_run(false);
#endif
}

}  // namespace brelk
