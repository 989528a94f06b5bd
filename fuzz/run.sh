#!/bin/sh
# Builds the libFuzzer targets with clang and runs each in turn for
# FUZZ_SECONDS (default 300). Corpora live in fuzz/corpus-TARGET (seeded from
# the project's own programs, kept between runs, ignored by git); whatever a
# target finds lands in fuzz/artifacts/.
#   FUZZ_TARGETS  which targets (default: fuzz_lexer fuzz_parser fuzz_run
#                 fuzz_routes); fuzz_routes runs each input with the fast
#                 routes on and off and stops at the first difference
#   FUZZ_BUILD    build directory (default: build-fuzz)
#   FUZZ_JOBS     build jobs (default: 2)
set -eu
cd "$(dirname "$0")/.."
root=$(pwd)
seconds=${FUZZ_SECONDS:-300}
targets=${FUZZ_TARGETS:-"fuzz_lexer fuzz_parser fuzz_run fuzz_routes"}
build=${FUZZ_BUILD:-build-fuzz}
jobs=${FUZZ_JOBS:-2}

cmake -S . -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DBRELK_FUZZ=ON -DBRELK_EDITOR=OFF
cmake --build "$build" -j "$jobs" --target $targets

mkdir -p fuzz/artifacts
status=0
for target in $targets; do
    corpus="fuzz/corpus-${target#fuzz_}"
    mkdir -p "$corpus"
    for seed in tests/golden/*.brelk examples/*.brelk bench/brelk/*.brelk; do
        [ -f "$seed" ] || continue
        name=seed-$(basename "$seed")
        [ -f "$corpus/$name" ] || cp "$seed" "$corpus/$name"
    done
    # A single operation near the integer size limit (911^99999999, or
    # printing a number of a hundred million digits) takes seconds to
    # minutes: slow but finite. For whole runs such timeouts, and memory
    # spent legitimately, are recorded in fuzz/artifacts without ending the
    # session; crashes and sanitizer reports still end it.
    extra=""
    case $target in
        fuzz_run|fuzz_routes) extra="-fork=1 -ignore_timeouts=1 -ignore_ooms=1" ;;
    esac
    echo "== $target for ${seconds}s"
    # Inputs stay small: size is what the limit tests cover, and short ones
    # keep the run target fast. The run target's host bounds work with a
    # step budget; -rss_limit_mb catches runaway memory.
    # shellcheck disable=SC2086
    "$build/bin/$target" "$corpus" $extra \
        -dict=fuzz/brelk.dict \
        -max_total_time="$seconds" \
        -max_len=4096 \
        -timeout=20 \
        -rss_limit_mb=2048 \
        -print_final_stats=1 \
        -artifact_prefix="$root/fuzz/artifacts/$target-" || status=1
done
exit $status
