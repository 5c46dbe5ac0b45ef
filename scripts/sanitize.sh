#!/usr/bin/env bash
# Builds the core, its tests and the fuzz targets with AddressSanitizer and UndefinedBehaviorSanitizer
# (clang 14, no GUI), runs every test with CTest, then runs each fuzz target once over its seeds and
# regression inputs (no open-ended fuzzing). Installs clang 14 and its runtimes when they are
# missing (as root, like scripts/setup.sh). Ends with "sanitize: N passed, M failed"; the exit
# status is not 0 when anything failed.
#   usage: scripts/sanitize.sh [BUILD_DIR]     (default: build-asan)
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build-asan}
start=$(date +%s)

packages=(clang-14 libclang-rt-14-dev llvm-14 cmake ninja-build python3 libgtest-dev libgmock-dev libcli11-dev nlohmann-json3-dev
          dosfstools mtools libdsk4-dev libdsk-utils libewf-dev ewf-tools libminizip-dev zlib1g-dev libssl-dev zip)
bash "$top/scripts/install-packages.sh" "${packages[@]}" || {
  echo "sanitize: 0 passed, 1 failed"
  exit 1
}

jobs=${DRAVINE_JOBS:-$(nproc)}
sanitizers="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
# Leaks count as failures; a sanitizer report ends the process with an error.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# The suppressions name functions, which LeakSanitizer can match only through the symbolizer of
# llvm-14 (clang-14 merely recommends it): name it, so that a machine without the unversioned
# llvm-symbolizer on its PATH matches them too.
symbolizer=/usr/lib/llvm-14/bin/llvm-symbolizer
if [ ! -x "$symbolizer" ]; then
  echo "sanitize: $symbolizer is missing; the leak suppressions could not be matched"
  echo "sanitize: 0 passed, 1 failed"
  exit 1
fi
export ASAN_SYMBOLIZER_PATH=$symbolizer
export LSAN_OPTIONS=suppressions=$top/scripts/lsan-suppressions.txt:external_symbolizer_path=$symbolizer
export QT_QPA_PLATFORM=offscreen

passed=0
failed=0
fail_names=()
summary() {
  local secs=$(($(date +%s) - start))
  echo
  if [ ${#fail_names[@]} -gt 0 ]; then echo "sanitize: failed: ${fail_names[*]}"; fi
  echo "sanitize: ${secs} s, ${skipped:-0} tests skipped"
  echo "sanitize: $passed passed, $failed failed"
}

echo "== build ($build, clang 14, ASan + UBSan)"
if ! cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DWITH_GUI=OFF -DBUILD_TESTING=ON \
     -DWITH_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_COMPILE_WARNING_AS_ERROR=ON \
     "-DCMAKE_CXX_FLAGS=-O1 -g $sanitizers" "-DCMAKE_EXE_LINKER_FLAGS=-fsanitize=address,undefined" >/dev/null ||
   ! cmake --build "$build" -j "$jobs"; then
  failed=$((failed + 1))
  fail_names+=(build)
  summary
  exit 1
fi

echo "== tests"
log=$build/sanitize-ctest.log
ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 600 2>&1 | tee "$log"
ctest_status=${PIPESTATUS[0]}
# "100% tests passed, 0 tests failed out of 312"
line=$(grep -E 'tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -1)
bad=0
if [ -n "$line" ]; then
  total=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$line")
  bad=$(sed -E 's/.*passed, ([0-9]+) tests? failed.*/\1/' <<<"$line")
  passed=$((passed + total - bad))
  failed=$((failed + bad))
fi
# CTest counts a skipped test (one that needs what this machine lacks) among the passed ones.
skipped=$(grep -cE '^[[:space:]]*[0-9]+ - .*\(Skipped\)$' "$log")
passed=$((passed - skipped))
# CTest failing without a failed test (a fixture, a crash of CTest itself) is a failure too.
if [ "$ctest_status" -ne 0 ] && [ "$bad" -eq 0 ]; then failed=$((failed + 1)); fi
if [ "$ctest_status" -ne 0 ]; then fail_names+=(ctest); fi

echo "== fuzz targets over their seed corpora"
for corpus in "$top"/fuzz/corpus/*/; do
  name=$(basename "$corpus")
  target=$build/fuzz/fuzz_$name
  inputs=$(find "$corpus" -type f | wc -l)
  if [ ! -x "$target" ]; then
    echo "fuzz_$name: missing"
    failed=$((failed + 1))
    fail_names+=("fuzz_$name")
    continue
  fi
  out=$build/sanitize-fuzz-$name.log
  if "$target" -runs=0 -timeout=30 -rss_limit_mb=2048 "$corpus" >"$out" 2>&1; then
    echo "fuzz_$name: $inputs inputs, ok"
    passed=$((passed + 1))
  else
    echo "fuzz_$name: FAILED ($inputs inputs), see $out"
    grep -E 'fuzz check failed|ERROR:|SUMMARY:|runtime error' "$out" | head -5
    failed=$((failed + 1))
    fail_names+=("fuzz_$name")
  fi
done

summary
[ "$failed" -eq 0 ]
