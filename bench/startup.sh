#!/usr/bin/env bash
# The start-up of the command line: `tarvik save` as a whole process beside `zint` writing the
# same symbol to a BMP file, after checking that saving links and loads none of the libraries that
# only some calls need (fontconfig, FreeType, X11, cairo and the modules that wrap them).
#
#   bench/startup.sh [BUILD_DIR]      (default: build)
#
# Times the processes interleaved (bench/interleave.py), then with hyperfine when it is installed.
set -euo pipefail

build=${1:-build}
tarvik=$build/bin/tarvik
if [ ! -x "$tarvik" ]; then
  echo "startup: $tarvik not found; build first (cmake --preset default && cmake --build build -j8)" >&2
  exit 2
fi
command -v zint >/dev/null || { echo "startup: zint not found (apt-get install zint)" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/tarvik-startup.XXXXXX")
trap 'rm -rf -- "$work"' EXIT

optional='lib(fontconfig|freetype|X11|xcb|cairo|cups|png|ZXing)[.-]|libtarvik-(freetype|x11clip|print|xwindow|reader)'

# Linked: none of them.
if ldd "$tarvik" | grep -E "$optional"; then
  echo "startup: FAIL: $tarvik is linked with the libraries above" >&2
  exit 1
fi
echo "startup: ldd $tarvik: no fontconfig, FreeType, X11, cairo"

# Loaded while saving, with the caption (the built-in face) and without: none of them.
for caption in "" "--caption"; do
  LD_DEBUG=files "$tarvik" save $caption -o "$work/check.bmp" --type ean13 590123412345 2>"$work/ld.log"
  if grep -E "file=.*($optional)" "$work/ld.log"; then
    echo "startup: FAIL: tarvik save $caption loaded the libraries above" >&2
    exit 1
  fi
  echo "startup: tarvik save $caption: loads none of them"
done

# The same symbol: EAN-13 of 590123412345, one pixel per module, 70 rows, no text, no quiet zones.
ours=("$tarvik" save -o "$work/tarvik.bmp" --type ean13 590123412345)
theirs=(zint -b EANX --height=65 --scale=0.5 --notext --noquietzones -o "$work/zint.bmp" -d 590123412345)
# With the text: ours 123 x 70, zint 226 x 70 (it draws text at two pixels per module or more).
ours_caption=("$tarvik" save --caption -o "$work/tarvik_caption.bmp" --type ean13 590123412345)
theirs_caption=(zint -b EANX --height=27 --scale=1 -o "$work/zint_caption.bmp" -d 590123412345)

# Interleaved, so that both programs see the same machine: medians of 1000 runs each, into a
# folder on disk (replacing the file each time, as a loop making labels does) and into memory
# (/dev/shm: the start-up alone, without the file system).
shm=$(mktemp -d /dev/shm/tarvik-startup.XXXXXX)
trap 'rm -rf -- "$work" "$shm"' EXIT
for dir in "$work" "$shm"; do
  echo "startup: interleaved, files in $dir"
  python3 "$(dirname "$0")/interleave.py" 1000 \
    -- "$tarvik" save -o "$dir/tarvik.bmp" --type ean13 590123412345 \
    -- zint -b EANX --height=65 --scale=0.5 --notext --noquietzones -o "$dir/zint.bmp" -d 590123412345 \
    -- "$tarvik" save --caption -o "$dir/tarvik_caption.bmp" --type ean13 590123412345 \
    -- zint -b EANX --height=27 --scale=1 -o "$dir/zint_caption.bmp" -d 590123412345
done

if command -v hyperfine >/dev/null; then
  hyperfine -N --warmup 20 --min-runs 300 \
    -n "tarvik save ean13" "${ours[*]}" -n "zint ean13" "${theirs[*]}" \
    -n "tarvik save --caption ean13" "${ours_caption[*]}" -n "zint ean13 with text" "${theirs_caption[*]}"
fi
