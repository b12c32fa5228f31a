#!/usr/bin/env bash
# Installs the build into a temporary prefix and builds another project against it, once with
# find_package(Tarvik) and once with pkg-config: the programs' pictures must scan, and what they
# read from the component's symbology table must be its facts. Every installed header compiles on
# its own in a consumer of either flavour; the prefix holds no object files; every run path of an
# installed file is one the file needs there (tests/install/check-runpath.sh --installed).
set -euo pipefail
cd "$(dirname "$0")/.."
build="${TARVIK_BUILD_DIR:-build}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
pcdir=$(dirname "$(find "$prefix" -name tarvik5.pc | head -n 1)")
cmake -S tests/install/consumer -B "$work/consumer" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/consumer" >"$work/build.log" 2>&1 || { cat "$work/build.log" >&2; exit 1; }
"$work/consumer/consumer" "$work/cmake.bmp" >"$work/cmake.txt"
g++ -std=c++20 tests/install/consumer/main.cpp -o "$work/pc-consumer" \
  $(PKG_CONFIG_PATH="$pcdir" pkg-config --cflags --libs tarvik5)
LD_LIBRARY_PATH="$prefix/lib" "$work/pc-consumer" "$work/pkgconfig.bmp" >"$work/pkgconfig.txt"
passed=0 failed=0
# No run path entry of an installed file resolves against the current folder, and each one is
# a folder of the prefix that holds a library the file links.
if bash tests/install/check-runpath.sh --installed "$prefix" "$prefix" >/dev/null; then
  passed=$((passed + 1))
else
  bash tests/install/check-runpath.sh --installed "$prefix" "$prefix" >&2 || true
  failed=$((failed + 1))
fi
# No object files: the package library holds the component.
objects=$(find "$prefix" -type f \( -name '*.o' -o -name '*.obj' -o -name '*.a' \) | sed "s|^$prefix/||")
if [ -z "$objects" ]; then
  passed=$((passed + 1))
else
  echo "install: object files under the prefix:" $objects >&2
  failed=$((failed + 1))
fi
# Each installed header of either flavour compiles alone, with the flags its pkg-config file
# gives: whatever it includes is installed too.
for flavour in 5 3; do
  cflags=$(PKG_CONFIG_PATH="$pcdir" pkg-config --cflags "tarvik$flavour")
  include="$prefix/include/tarvik$flavour"
  broken=$(cd "$include" && find . -name '*.h' | sed 's|^\./||' | sort |
    xargs -P 4 -I{} sh -c 'printf "#include \"%s\"\n" "$1" | g++ -std=c++20 -fsyntax-only $2 -x c++ - 2>/dev/null || echo "$1"' sh {} "$cflags")
  if [ -z "$broken" ] && [ -e "$include/Barcode.h" ]; then
    passed=$((passed + 1))
  else
    echo "install: installed headers of tarvik$flavour that do not compile alone:" $broken >&2
    failed=$((failed + 1))
  fi
done
for f in cmake pkgconfig; do
  if [ "$(cat "$work/$f.txt")" = "EAN-13 quiet zone 11/7" ]; then
    passed=$((passed + 1))
  else
    echo "install: the $f consumer read '$(cat "$work/$f.txt")' from the symbology table" >&2
    failed=$((failed + 1))
  fi
  convert "$work/$f.bmp" -scale 300% "$work/$f.png"
  if zbarimg --quiet "$work/$f.png" 2>/dev/null | grep -qx "EAN-13:5901234123457"; then
    passed=$((passed + 1))
  else
    echo "install: the $f consumer's picture does not scan" >&2
    failed=$((failed + 1))
  fi
done
# The installed command line finds its modules in the prefix: a named font is drawn by the
# FreeType module loaded from there, as the build tree's program draws it.
font_args=(save --type ean13 --font "DejaVu Sans" --font-size 8 --caption 590123412345)
LD_DEBUG=files "$work/prefix/bin/tarvik" "${font_args[@]}" -o "$work/installed-font.bmp" 2>"$work/ld.log"
"$build/bin/tarvik" "${font_args[@]}" -o "$work/built-font.bmp"
if grep -q "file=$work/prefix/.*/tarvik-modules/libtarvik-freetype.so" "$work/ld.log" &&
   cmp -s "$work/installed-font.bmp" "$work/built-font.bmp"; then
  passed=$((passed + 1))
else
  echo "install: the installed tarvik did not draw the named font with the installed FreeType module" >&2
  failed=$((failed + 1))
fi
# The installed command line copies through the installed clipboard module and its owner
# program: what another program pastes is the picture the installed tarvik saves, as BMP and as
# the PNG that the installed png module makes.
if [ -n "${DISPLAY:-}" ]; then
  "$work/prefix/bin/tarvik" save --type ean13 590123412345 -o "$work/installed-saved.bmp"
  if "$work/prefix/bin/tarvik" copy --type ean13 590123412345 &&
     xclip -selection clipboard -t image/bmp -o >"$work/installed-pasted.bmp" &&
     cmp -s "$work/installed-saved.bmp" "$work/installed-pasted.bmp" &&
     xclip -selection clipboard -t image/png -o >"$work/installed-pasted.png" &&
     [ "$(convert "$work/installed-pasted.png" -depth 8 rgb:- | md5sum)" = \
       "$(convert "$work/installed-saved.bmp" -depth 8 rgb:- | md5sum)" ]; then
    passed=$((passed + 1))
  else
    echo "install: the installed tarvik copy did not put its picture on the clipboard" >&2
    failed=$((failed + 1))
  fi
  echo text | xclip -selection clipboard -i >/dev/null 2>&1 || true
else
  echo "install: DISPLAY is not set: the copy through the installed clipboard module is not checked" >&2
fi
echo "install: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
