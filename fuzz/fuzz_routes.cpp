// libFuzzer target: every input runs with the evaluator's fast routes on and
// then off; any difference in what the two runs show stops the fuzzer with
// both outcomes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fuzz/differential.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static brelk::fuzz::FuzzHost host;
    host.program.assign(reinterpret_cast<const char*>(data), size);
    const std::string report =
        brelk::fuzz::run_both_routes(host, "<fuzz>", host.program, brelk::fuzz::kStepBudget);
    if (!report.empty()) {
        std::fputs(report.c_str(), stderr);
        std::abort();
    }
    return 0;
}
