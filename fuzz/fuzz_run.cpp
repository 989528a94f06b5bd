// libFuzzer target: a whole run of arbitrary text, as the command would do
// it, with a host that sees no real files and no input and keeps little output.
#include <cstddef>
#include <cstdint>

#include "core/basic.h"
#include "fuzz/fuzz_host.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    brelk::set_step_budget(brelk::fuzz::kStepBudget);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static brelk::fuzz::FuzzHost host;
    host.reset();
    host.program.assign(reinterpret_cast<const char*>(data), size);
    brelk::reset_global_symbol_table();
    brelk::refill_step_budget();
    // The fuzzer's own thread: the stack checks in the parser and the
    // evaluator must stop deep programs on an ordinary 8 MB stack too.
    brelk::RunResult result = brelk::run("<fuzz>", brelk::normalize_newlines(host.program), host);
    if (result.error) (void)result.error->as_string();
    if (result.value) {
        (void)result.value->printed();
        (void)result.value->quoted();
    }
    return 0;
}
