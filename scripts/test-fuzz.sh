#!/usr/bin/env bash
# Builds the libFuzzer targets (the "fuzz" preset, clang) and runs each for a bounded time on its
# seed corpus in tests/data/fuzz/<name>/. A crash, a leak, a broken invariant, a hang or running
# out of memory fails the run; the input that did it is kept in build-fuzz/fuzz-findings/ and
# belongs in the seed corpus once the fault is fixed.
#
# FUZZ_TIME (seconds per target, default 60) and FUZZ_JOBS (targets run at once, default: half
# the processors, at least 1) tune the run.
set -euo pipefail
cd "$(dirname "$0")/.."

fuzz_time=${FUZZ_TIME:-60}
jobs=${FUZZ_JOBS:-$(( $(nproc) / 2 ))}
[ "$jobs" -ge 1 ] || jobs=1

# name of the program, its seed corpus, its dictionary (or -), the longest input it gets
targets=(
  "fuzz_properties5 fuzz_properties - 1024"
  "fuzz_properties3 fuzz_properties - 1024"
  "fuzz_cli5 fuzz_cli fuzz_cli.dict 1024"
  "fuzz_cli3 fuzz_cli fuzz_cli.dict 1024"
  "fuzz_batch5 fuzz_batch fuzz_batch.dict 16384"
  "fuzz_formfile5 fuzz_formfile fuzz_formfile.dict 4096"
  "fuzz_formfile3 fuzz_formfile fuzz_formfile.dict 4096"
  "fuzz_linear5 fuzz_linear fuzz_linear.dict 512"
)

names=()
for t in "${targets[@]}"; do names+=("${t%% *}"); done
cmake --preset fuzz >/dev/null
# The targets, and the font module the property fuzzer loads for system faces.
cmake --build build-fuzz -j "$(nproc)" --target "${names[@]}" tarvik-freetype

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
out=build-fuzz/fuzz-findings
rm -rf "$out" build-fuzz/fuzz-corpus
mkdir -p "$out"

run_one() {
  local name=$1 seeds=$2 dict=$3 maxlen=$4
  local corpus=build-fuzz/fuzz-corpus/$name
  mkdir -p "$corpus" "$out/$name"
  local args=(-max_total_time="$fuzz_time" -rss_limit_mb=4096 -timeout=30 -max_len="$maxlen"
              -print_final_stats=1 -artifact_prefix="$out/$name/")
  [ "$dict" = - ] || args+=(-dict="tests/data/fuzz/$dict")
  local start=$SECONDS status=0
  # New inputs go to the first folder; the seed corpus is only read.
  "build-fuzz/fuzz/$name" "${args[@]}" "$corpus" "tests/data/fuzz/$seeds" >"$out/$name.log" 2>&1 || status=$?
  local runs
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$out/$name.log" | grep -o '[0-9]*$' || echo "?")
  if [ "$status" -ne 0 ]; then
    echo "test-fuzz: $name FAILED (exit $status) after $((SECONDS - start)) s; log and input in $out/" >&2
    grep -m1 -A25 -E '^==[0-9]+==ERROR|invariant broken|^fuzz_[a-z]+:|runtime error|Test unit written' "$out/$name.log" >&2 || tail -n 40 "$out/$name.log" >&2
    return 1
  fi
  echo "test-fuzz: $name: $runs runs in $((SECONDS - start)) s, no finding"
}

failed=0
pids=()
for t in "${targets[@]}"; do
  # shellcheck disable=SC2086
  run_one $t &
  pids+=($!)
  if [ "${#pids[@]}" -ge "$jobs" ]; then
    wait "${pids[0]}" || failed=1
    pids=("${pids[@]:1}")
  fi
done
for p in "${pids[@]}"; do wait "$p" || failed=1; done
if [ "$failed" -ne 0 ]; then
  echo "test-fuzz: a fuzzer found a fault" >&2
  exit 1
fi
echo "test-fuzz: every fuzzer ran ${fuzz_time} s without a finding"
