// The hosts the fuzz targets (and the differential test) run programs
// with: output kept in a bounded prefix, input lines served from a fixed
// text, and a few fixed script files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/basic.h"

namespace brelk::fuzz {

// Evaluation steps per run: small enough that a runaway loop ends in well
// under a second, large enough for the seed programs to get somewhere.
constexpr uint64_t kStepBudget = 20000;

// Keeps what a run writes (a bounded prefix of it, and the total count) and
// serves `input` line by line; reset() readies it for the next run.
class KeepingHost : public Host {
public:
    static constexpr size_t kOutputKept = 64 << 10;

    std::string input;  // standard input, read afresh by every run

    void write(std::string_view text) override {
        // Keep a bounded prefix only; the rest is counted and dropped.
        if (output_.size() < kOutputKept)
            output_.append(text.substr(0, kOutputKept - output_.size()));
        written_ += text.size();
    }
    std::optional<std::string> read_line() override {
        if (read_ >= input.size()) return std::nullopt;
        size_t end = input.find('\n', read_);
        if (end == std::string::npos) end = input.size();
        std::string line = input.substr(read_, end - read_);
        read_ = end + 1;
        return line;
    }
    void clear_console() override {}

    void reset() {
        output_.clear();
        written_ = 0;
        read_ = 0;
    }
    const std::string& output() const { return output_; }
    size_t written() const { return written_; }

private:
    std::string output_;
    size_t written_ = 0;
    size_t read_ = 0;
};

// Sees no real files: the fuzzed text itself is "self.brelk", and a few
// fixed scripts stand beside it.
class FuzzHost : public KeepingHost {
public:
    std::string program;  // served as "self.brelk"

    bool read_file(const std::string& path, std::string& bytes, std::string& error) override {
        if (path == "self.brelk") {
            bytes = program;
            return true;
        }
        // A library, one that runs itself, bytes that are not UTF-8, and a
        // NUL byte.
        static const std::map<std::string, std::string> files = {
            {"lib.brelk", "FUN twice(x) -> x * 2\nVAR lib_value = [1, \"two\", 3.0]\n"},
            {"loop.brelk", "RUN(\"loop.brelk\")\n"},
            {"bad.brelk", std::string("PRINT(\"\xff\xfe\")\n")},
            {"nul.brelk", std::string("PRINT(1)\n\0\n", 11)},
            {"error.brelk", "PRINT(1 / 0)\n"},
        };
        auto it = files.find(path);
        if (it == files.end()) {
            error = "No such file or directory";
            return false;
        }
        bytes = it->second;
        return true;
    }
};

}  // namespace brelk::fuzz
