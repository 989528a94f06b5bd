// libFuzzer target: a whole run of arbitrary text, as the command would do
// it, with a host that sees no real files and no input and keeps little output.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "core/basic.h"

namespace {

// Small enough that a runaway loop ends in well under a second, large enough
// for the seed programs to get somewhere.
constexpr uint64_t kStepBudget = 20000;
constexpr size_t kOutputKept = 64 << 10;

class FuzzHost : public brelk::Host {
public:
    std::string input;  // the fuzzed text itself, served as "self.brelk"

    void write(std::string_view text) override {
        // Keep a bounded prefix only; the rest is counted and dropped.
        if (output_.size() < kOutputKept)
            output_.append(text.substr(0, kOutputKept - output_.size()));
        written_ += text.size();
    }
    std::optional<std::string> read_line() override { return std::nullopt; }
    bool read_file(const std::string& path, std::string& bytes, std::string& error) override {
        if (path == "self.brelk") {
            bytes = input;
            return true;
        }
        // A few fixed scripts: a library, one that runs itself, bytes that
        // are not UTF-8, and a NUL byte.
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
    void clear_console() override {}

    void reset() {
        output_.clear();
        written_ = 0;
    }

private:
    std::string output_;
    size_t written_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    brelk::set_step_budget(kStepBudget);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FuzzHost host;
    host.reset();
    host.input.assign(reinterpret_cast<const char*>(data), size);
    brelk::reset_global_symbol_table();
    brelk::refill_step_budget();
    // The fuzzer's own thread: the stack checks in the parser and the
    // evaluator must stop deep programs on an ordinary 8 MB stack too.
    brelk::RunResult result = brelk::run("<fuzz>", brelk::normalize_newlines(host.input), host);
    if (result.error) (void)result.error->as_string();
    if (result.value) {
        (void)result.value->printed();
        (void)result.value->quoted();
    }
    return 0;
}
