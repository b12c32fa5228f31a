#!/usr/bin/env bash
# The main job: set up, build, and run the control on its built-in defaults: the new control's
# symbol as JSON, its picture saved as out/barcode.bmp, and the same with the caption.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
mkdir -p out
build/bin/tarvik encode
build/bin/tarvik save -o out/barcode.bmp
build/bin/tarvik save --caption -o out/barcode-caption.bmp
echo "wrote out/barcode.bmp and out/barcode-caption.bmp"
