#!/usr/bin/env bash
# Reads the dynamic section of every ELF program and shared library under the folders given
# (the build tree, an install prefix) and fails when a RUNPATH or RPATH holds an entry that is
# empty or relative without $ORIGIN: the dynamic linker takes such an entry from the folder the
# program runs in, so a library dropped there would be loaded.
set -uo pipefail
if [ "$#" -eq 0 ]; then
  echo "usage: $0 FOLDER..." >&2
  exit 2
fi
checked=0 bad=0
while IFS= read -r -d '' file; do
  # ELF files only (the magic number), and of those the ones with a dynamic section.
  [ "$(head -c 4 "$file" | od -An -tx1 | tr -d ' \n')" = "7f454c46" ] || continue
  dynamic=$(LC_ALL=C readelf -d "$file" 2>/dev/null) || continue
  checked=$((checked + 1))
  while IFS= read -r line; do
    list=${line#*[}
    list=${list%]}
    # Every entry, the empty ones too (the colon added makes a last empty entry count).
    IFS=: read -r -a entries <<<"$list:"
    for entry in "${entries[@]}"; do
      case "$entry" in
        /*|'$ORIGIN'|'$ORIGIN/'*|'${ORIGIN}'|'${ORIGIN}/'*) ;;
        *)
          echo "$file: run path [$list] has the entry '$entry', which is the current folder or relative to it" >&2
          bad=$((bad + 1))
          ;;
      esac
    done
  done < <(grep -E '\((RUNPATH|RPATH)\)' <<<"$dynamic")
done < <(find "$@" -type f \( -perm -u+x -o -name '*.so' -o -name '*.so.*' \) -print0)
echo "run paths: $checked ELF files checked, $bad bad entries"
[ "$checked" -gt 0 ] && [ "$bad" -eq 0 ]
