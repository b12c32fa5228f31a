#!/usr/bin/env bash
# Reads the dynamic section of every ELF program and shared library under the folders given
# (the build tree, an install prefix) and fails when a RUNPATH or RPATH holds an entry that is
# empty or relative without $ORIGIN: the dynamic linker takes such an entry from the folder the
# program runs in, so a library dropped there would be loaded.
#
# With --installed PREFIX (an installed tree, or a DESTDIR root holding it), each entry must also
# be one the file needs where it lies: $ORIGIN-relative or absolute, a folder inside PREFIX that
# holds one of the libraries the file links (DT_NEEDED). An entry left from the build tree's
# layout, or a folder of the build machine, fails.
set -uo pipefail
usage() { echo "usage: $0 [--installed PREFIX] FOLDER..." >&2; exit 2; }
prefix=
if [ "${1:-}" = "--installed" ]; then
  [ "$#" -ge 2 ] || usage
  prefix=$(realpath -e "$2") || exit 2
  shift 2
fi
[ "$#" -gt 0 ] || usage
checked=0 bad=0
while IFS= read -r -d '' file; do
  # ELF files only (the magic number), and of those the ones with a dynamic section.
  [ "$(head -c 4 "$file" | od -An -tx1 | tr -d ' \n')" = "7f454c46" ] || continue
  dynamic=$(LC_ALL=C readelf -d "$file" 2>/dev/null) || continue
  checked=$((checked + 1))
  mapfile -t needed < <(sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p' <<<"$dynamic")
  origin=$(dirname "$(realpath "$file")")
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
          continue
          ;;
      esac
      [ -n "$prefix" ] || continue
      folder=${entry/'${ORIGIN}'/$origin}
      folder=${folder/'$ORIGIN'/$origin}
      folder=$(realpath -m "$folder")
      case "$folder/" in
        "$prefix"/*) ;;
        *)
          echo "$file: run path entry '$entry' is $folder, outside the installed tree $prefix" >&2
          bad=$((bad + 1))
          continue
          ;;
      esac
      holds=
      for lib in "${needed[@]}"; do
        [ -e "$folder/$lib" ] && { holds=$lib; break; }
      done
      if [ -z "$holds" ]; then
        echo "$file: run path entry '$entry' ($folder) holds none of the libraries it links: ${needed[*]}" >&2
        bad=$((bad + 1))
      fi
    done
  done < <(grep -E '\((RUNPATH|RPATH)\)' <<<"$dynamic")
done < <(find "$@" -type f \( -perm -u+x -o -name '*.so' -o -name '*.so.*' \) -print0)
echo "run paths: $checked ELF files checked, $bad bad entries"
[ "$checked" -gt 0 ] && [ "$bad" -eq 0 ]
