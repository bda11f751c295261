#!/usr/bin/env bash
# Builds the libFuzzer targets with Clang into build-fuzz/ and runs each for
# a bounded time (FUZZ_SECONDS, 12 by default) from its seed corpus in
# fuzz/corpus/TARGET/. New inputs go to a scratch corpus, never into the
# repository; a finding stops the script with the input that shows it,
# saved as build-fuzz/findings/TARGET-*. Turn a finding into a regular test
# beside the code it concerns.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${FUZZ_SECONDS:-12}
targets=(log_grammar_fuzzer text_reader_fuzzer config_fuzzer scan_fuzzer parallel_scan_fuzzer run_fuzzer trim_fuzzer bltview_fuzzer)

CXX=clang++ cmake -S . -B build-fuzz -DCTV_FUZZ=ON -DBUILD_TESTING=OFF -DCTV_WERROR=ON \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-fuzz -j"$(nproc)" --target "${targets[@]}" >/dev/null

scratch=$(mktemp -d)
# The targets' files go to a small tmpfs of their own where one can be
# mounted (as root): in memory, and in a directory with few neighbours (the
# programs list every directory of a path).
mkdir "$scratch/files"
if [ "$(id -u)" -eq 0 ] && mount -t tmpfs -o size=512m ctv-fuzz "$scratch/files" 2>/dev/null; then
  trap 'umount "$scratch/files"; rm -rf "$scratch"' EXIT
else
  trap 'rm -rf "$scratch"' EXIT
fi
export CTV_FUZZ_DIR=$scratch/files
mkdir -p build-fuzz/findings
passed=0
failed=0
for t in "${targets[@]}"; do
  mkdir -p "$scratch/$t" "$scratch/files"
  if ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
      "build-fuzz/fuzz/$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -artifact_prefix="$PWD/build-fuzz/findings/$t-" -print_final_stats=1 -print_funcs=0 \
        "$scratch/$t" "fuzz/corpus/$t" >"$scratch/$t.out" 2>&1; then
    echo "$t: $(grep -E '^stat::number_of_executed_units' "$scratch/$t.out" | awk '{print $2}') inputs, no finding"
    passed=$((passed + 1))
  else
    echo "$t: FINDING"
    grep -E 'ERROR|check failed|SUMMARY|Test unit written' "$scratch/$t.out" | head -20
    failed=$((failed + 1))
  fi
done
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
