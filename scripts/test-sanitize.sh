#!/usr/bin/env bash
# The whole test suite again, built with AddressSanitizer and UndefinedBehaviorSanitizer (the
# "sanitize" preset, build-sanitize/): any invalid memory access, leak or undefined behaviour
# fails the test it happens in. Then a million assignments of random content to one control
# under LeakSanitizer. Runs after the normal suite (scripts/test.sh), with its X server and
# print queue.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --preset sanitize >/dev/null
cmake --build --preset sanitize -j "$(nproc)"

export ASAN_OPTIONS=detect_leaks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

# Left out here: the test that the resident size of the process does not grow over a million
# assignments. Under AddressSanitizer the process grows by design (freed blocks wait in a
# quarantine, the allocator keeps shadow and bookkeeping pages), so it would measure the
# sanitizer; it takes over a minute, and the million assignments below check for leaks instead.
excluded='^memory_test\.Memory\.AMillionAssignmentsDoNotGrowTheProcess$'

start=$SECONDS
ctest --preset sanitize -j "$(nproc)" -E "$excluded"
echo "test-sanitize: the suite took $((SECONDS - start)) s"

start=$SECONDS
build-sanitize/bin/tarvik-assign-many 1000000
echo "test-sanitize: a million assignments under LeakSanitizer took $((SECONDS - start)) s, no leak"
