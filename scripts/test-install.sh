#!/usr/bin/env bash
# Installs the build into a temporary prefix and builds another project against it, once with
# find_package(Tarvik) and once with pkg-config; the programs' pictures must scan.
set -euo pipefail
cd "$(dirname "$0")/.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake --install "${TARVIK_BUILD_DIR:-build}" --prefix "$work/prefix" >/dev/null
cmake -S tests/install/consumer -B "$work/consumer" -G Ninja -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
cmake --build "$work/consumer" >/dev/null
"$work/consumer/consumer" "$work/cmake.bmp"
PKG_CONFIG_PATH="$work/prefix/lib/pkgconfig" \
  g++ -std=c++20 tests/install/consumer/main.cpp -o "$work/pc-consumer" $(PKG_CONFIG_PATH="$work/prefix/lib/pkgconfig" pkg-config --cflags --libs tarvik5)
LD_LIBRARY_PATH="$work/prefix/lib" "$work/pc-consumer" "$work/pkgconfig.bmp"
passed=0 failed=0
# No run path entry of an installed file resolves against the current folder.
if bash tests/install/check-runpath.sh "$work/prefix" >/dev/null; then
  passed=$((passed + 1))
else
  bash tests/install/check-runpath.sh "$work/prefix" >&2 || true
  failed=$((failed + 1))
fi
for f in cmake pkgconfig; do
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
"${TARVIK_BUILD_DIR:-build}/bin/tarvik" "${font_args[@]}" -o "$work/built-font.bmp"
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
