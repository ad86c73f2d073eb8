#!/usr/bin/env bash
# Builds the libFuzzer harnesses of fuzz/ with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer into build-libfuzzer/ and runs them all at once, each for the
# given number of seconds (default 60), starting from its seeds in fuzz/corpus/<harness>/.
#
#     tools/fuzz.sh [SECONDS] [HARNESS...]      e.g. tools/fuzz.sh 1800  (half an hour each)
#
# Inputs that reach new code collect in build-libfuzzer/corpus/<harness>/ and are used again
# by the next run; a crash, a sanitizer report, a timeout (1 s) or running out of memory
# (2 GiB) stops that harness, leaves the input in build-libfuzzer/findings/ and makes the
# script fail. Replay one with: build-libfuzzer/fuzz/<harness> build-libfuzzer/findings/<file>
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
harnesses=("$@")
[ ${#harnesses[@]} -gt 0 ] || harnesses=(fuzz_scan_lines fuzz_xml_reader fuzz_mxl fuzz_dictionary fuzz_word fuzz_pipeline)
dir=build-libfuzzer
jobs=$(nproc 2>/dev/null || echo 2)

cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=clang++ -DVARNELO_FUZZ=ON \
      -DVARNELO_TESTS=OFF -DVARNELO_BENCH=OFF -DVARNELO_WERROR=ON >/dev/null
cmake --build "$dir" -j "$jobs" --target varnelo_fuzzers

# Per harness: its seeds, its token dictionary and the longest input worth trying.
settings() {
    case "$1" in
        fuzz_scan_lines) echo "scan_lines musicxml.dict 20000" ;;
        fuzz_xml_reader) echo "xml_reader musicxml.dict 20000" ;;
        fuzz_mxl) echo "mxl mxl.dict 8192" ;;
        fuzz_dictionary) echo "dictionary phonemes.dict 12000" ;;
        fuzz_word) echo "word phonemes.dict 4096" ;;
        fuzz_pipeline) echo "pipeline musicxml.dict 20000" ;;
        *) echo "tools/fuzz.sh: no harness '$1'" >&2; return 1 ;;
    esac
}

mkdir -p "$dir/findings" "$dir/logs"
pids=()
for harness in "${harnesses[@]}"; do
    read -r seeds dict maxlen < <(settings "$harness")
    mkdir -p "$dir/corpus/$seeds"
    ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=0 LSAN_OPTIONS=suppressions=fuzz/lsan.supp \
        UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
        "$dir/fuzz/$harness" "$dir/corpus/$seeds" "fuzz/corpus/$seeds" -dict="fuzz/$dict" -max_len="$maxlen" \
        -max_total_time="$seconds" -timeout=1 -rss_limit_mb=2048 -malloc_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="$dir/findings/$harness-" >"$dir/logs/$harness.log" 2>&1 &
    pids+=($!)
done

failed=0
for i in "${!harnesses[@]}"; do
    harness=${harnesses[$i]}
    log="$dir/logs/$harness.log"
    if wait "${pids[$i]}"; then
        # The last status line holds the coverage reached; the final stats the executions.
        status=$(grep -E '^#[0-9]+' "$log" | tail -n 1 | grep -oE 'cov: [0-9]+ ft: [0-9]+ corp: [0-9]+/[^ ]+' || true)
        runs=$(grep -E '^stat::number_of_executed_units' "$log" | grep -oE '[0-9]+$' || echo '?')
        echo "$harness: $runs runs, $status"
    else
        failed=1
        echo "$harness FAILED; the end of $log:" >&2
        tail -n 40 "$log" >&2
    fi
done
[ "$failed" -eq 0 ] || { echo "A fuzzer found a fault; its input is in $dir/findings/." >&2; exit 1; }
echo "Every fuzzer ran $seconds s without a fault."
