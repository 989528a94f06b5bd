// A host for in-process tests: no real files and no console. Output is
// kept, input lines come from `lines`, scripts from `files`.
#pragma once

#include <deque>
#include <map>
#include <string>

#include "core/basic.h"

namespace brelk {

class FakeHost : public Host {
public:
    void write(std::string_view text) override { out += text; }
    std::optional<std::string> read_line() override {
        if (lines.empty()) return std::nullopt;
        std::string line = lines.front();
        lines.pop_front();
        return line;
    }
    bool read_file(const std::string& path, std::string& bytes, std::string& error) override {
        auto it = files.find(path);
        if (it == files.end()) {
            error = "No such file or directory";
            return false;
        }
        bytes = it->second;
        return true;
    }
    void clear_console() override { ++clears; }

    std::string out;
    std::deque<std::string> lines;
    std::map<std::string, std::string> files;
    int clears = 0;
};

}  // namespace brelk
