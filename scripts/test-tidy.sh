#!/usr/bin/env bash
# The checks of .clang-tidy over every source of the project (not the tests), with the compile
# commands of the normal build: any warning fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."

[ -f build/compile_commands.json ] || { echo "test-tidy: build/compile_commands.json is missing" >&2; exit 1; }
start=$SECONDS
files=$(python3 - <<'PY'
import json, os
root = os.getcwd()
seen = set()
for entry in json.load(open("build/compile_commands.json")):
    path = os.path.relpath(os.path.join(entry["directory"], entry["file"]), root)
    if path.startswith(("tests/", "build", "..")) or path in seen:
        continue
    seen.add(path)
    print(path)
PY
)
count=$(echo "$files" | wc -l)
report=$(echo "$files" | xargs -P "$(nproc)" -n 2 clang-tidy -p build --quiet 2>/dev/null | grep -E '^[^ ].*: (warning|error):' | sort -u || true)
if [ -n "$report" ]; then
  echo "$report"
  echo "test-tidy: warnings in the sources above" >&2
  exit 1
fi
echo "test-tidy: $count sources pass .clang-tidy ($((SECONDS - start)) s)"
