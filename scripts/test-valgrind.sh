#!/usr/bin/env bash
# A hundred thousand assignments of random content to one small control under valgrind's
# memcheck (the normal build, build/): an invalid access or a lost block fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --build --preset default --target tarvik-assign-many >/dev/null
start=$SECONDS
valgrind --tool=memcheck --error-exitcode=1 --leak-check=full --errors-for-leak-kinds=definite,indirect,possible \
  --show-leak-kinds=definite,indirect,possible --quiet \
  build/bin/tarvik-assign-many 100000
echo "test-valgrind: a hundred thousand assignments under memcheck took $((SECONDS - start)) s, no error"
