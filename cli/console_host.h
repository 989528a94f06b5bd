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

// Reads a whole file; on failure gives the system's description.
bool read_whole_file(const std::string& path, std::string& bytes, std::string& error);

}  // namespace brelk
