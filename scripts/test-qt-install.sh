#!/usr/bin/env bash
# Installs the build into a temporary prefix and builds a Qt program of another project against
# it with find_package(Tarvik COMPONENTS Qt): its uic-compiled form, the same form loaded by
# QUiLoader through the installed Designer plugin and the build tree's widget must show the same
# picture, and it must scan.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${TARVIK_BUILD_DIR:-build}"
if [ ! -e "$build/lib/libtarvik-qt.so" ]; then
  echo "qt install: the Qt layer is not built (TARVIK_BUILD_QT=OFF): nothing to check" >&2
  exit 0
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake --install "$build" --prefix "$work/prefix" >/dev/null
plugin=$(find "$work/prefix" -path '*/designer/libtarvikbarcodeplugin.so' | head -n 1)
cmake -S tests/qt/consumer -B "$work/consumer" -G Ninja -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
cmake --build "$work/consumer" >/dev/null
export QT_QPA_PLATFORM=offscreen
QT_PLUGIN_PATH="$(dirname "$(dirname "$plugin")")" "$work/consumer/qt-consumer" "$work/uic.png" "$work/loader.png"
TARVIK_QT_FORM_GRAB="$work/tree.png" "$build/bin/qt_widget_test" --gtest_filter=Forms.UiLoaderMakesTheWidgetThroughThePlugin >/dev/null
passed=0 failed=0
check() {
  if "$@"; then passed=$((passed + 1)); else failed=$((failed + 1)); fi
}
same() {
  local diff
  diff=$(compare -metric AE "$1" "$2" null: 2>&1 || true)
  [ "$diff" = "0" ] || { echo "qt install: $1 and $2 differ in $diff pixels" >&2; return 1; }
}
scans() {
  convert "$1" -bordercolor white -border 40 -scale 300% "$work/scan.png"
  zbarimg --quiet "$work/scan.png" 2>/dev/null | grep -qx "EAN-13:5901234123457" ||
    { echo "qt install: $1 does not scan" >&2; return 1; }
}
check same "$work/uic.png" "$work/loader.png"
check same "$work/uic.png" "$work/tree.png"
check scans "$work/uic.png"
check test "$(identify -format %wx%h "$work/uic.png")" = "123x86"
echo "qt install: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
