#!/usr/bin/env bash
# The Qt part of the install, as the README describes it, in two installs of the build:
#  - a throwaway prefix: a Qt program of another project built against it with
#    find_package(Tarvik COMPONENTS Qt), and the same program built with pkg-config (tarvik-qt.pc,
#    the form compiled by uic by hand). Each shows its form compiled by uic and the same form
#    loaded by QUiLoader through the installed Designer plugin, found on
#    QT_PLUGIN_PATH=PREFIX/<Qt's plugin folder>; all of them and the build tree's widget must show
#    the same picture, and it must scan.
#  - --prefix /usr into a DESTDIR-style staging root, as a package is made: the plugin lands in
#    the folder Qt Designer reads by itself (Qt's QT_INSTALL_PLUGINS/designer), and Qt Designer,
#    given that folder under the staging root, shows the widget from it.
# In both: no object files, and every run path of an installed file only what it needs there
# ($ORIGIN-relative folders of the install that hold a library it links); the plugin's resolves
# libtarvik-qt to the installed copy.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${TARVIK_BUILD_DIR:-build}"
if [ ! -e "$build/lib/libtarvik-qt.so" ]; then
  echo "qt install: the Qt layer is not built (TARVIK_BUILD_QT=OFF): nothing to check" >&2
  exit 0
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
passed=0 failed=0
check() {
  if "$@"; then passed=$((passed + 1)); else failed=$((failed + 1)); fi
}
quiet() {
  "$@" >"$work/step.log" 2>&1 || { echo "qt install: failed: $*" >&2; cat "$work/step.log" >&2; exit 1; }
}

# Qt's own plugin folder, and the same relative to Qt's prefix: the folder under any prefix.
qt_plugins=$(qtpaths6 --query QT_INSTALL_PLUGINS)
qt_prefix=$(qtpaths6 --query QT_INSTALL_PREFIX)
plugins_rel=${qt_plugins#"$qt_prefix"/}
plugin_name=libtarvikbarcodeplugin.so

prefix="$work/prefix"
quiet cmake --install "$build" --prefix "$prefix"
root="$work/root"
DESTDIR="$root" quiet cmake --install "$build" --prefix /usr

# The throwaway prefix: where the README says the plugin is, and tarvik-qt.pc names that folder.
pcdir=$(dirname "$(find "$prefix" -name tarvik-qt.pc | head -n 1)")
pc() { PKG_CONFIG_PATH="$pcdir" pkg-config "$@"; }
plugins="$prefix/$plugins_rel"
plugin_at() {
  [ -f "$1/designer/$plugin_name" ] || { echo "qt install: no $1/designer/$plugin_name" >&2; return 1; }
}
check plugin_at "$plugins"
check test "$(realpath "$(pc --variable=plugindir tarvik-qt)")" = "$(realpath "$plugins")"

quiet cmake -S tests/qt/consumer -B "$work/consumer" -G Ninja -DCMAKE_PREFIX_PATH="$prefix"
quiet cmake --build "$work/consumer"
# The same program through pkg-config alone: uic by hand, the flags from tarvik-qt.pc (and Qt's
# own files), the run path to the prefix's lib folder from its libdir.
mkdir -p "$work/pc"
quiet "$(qtpaths6 --query QT_HOST_LIBEXECS)/uic" tests/qt/consumer/LabelForm.ui -o "$work/pc/ui_LabelForm.h"
# shellcheck disable=SC2046
quiet g++ -std=c++17 -fPIC tests/qt/consumer/main.cpp -I"$work/pc" \
  -DFORM_FILE="\"$PWD/tests/qt/consumer/LabelForm.ui\"" -o "$work/pc-consumer" \
  $(pc --cflags --libs tarvik-qt Qt6UiTools) -Wl,-rpath,"$(pc --variable=libdir tarvik-qt)"

export QT_QPA_PLATFORM=offscreen
QT_PLUGIN_PATH="$plugins" "$work/consumer/qt-consumer" "$work/uic.png" "$work/loader.png"
QT_PLUGIN_PATH="$plugins" "$work/pc-consumer" "$work/pc-uic.png" "$work/pc-loader.png"
TARVIK_QT_FORM_GRAB="$work/tree.png" "$build/bin/qt_widget_test" --gtest_filter=Forms.UiLoaderMakesTheWidgetThroughThePlugin >/dev/null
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
check same "$work/uic.png" "$work/pc-uic.png"
check same "$work/uic.png" "$work/pc-loader.png"
check scans "$work/uic.png"
check test "$(identify -format %wx%h "$work/uic.png")" = "123x86"

# The plugin links libtarvik-qt from the install it lies in, whatever the current folder.
resolves_installed() {
  local lib
  lib=$(cd / && env -u LD_LIBRARY_PATH ldd "$1/designer/$plugin_name" | sed -n 's/.*libtarvik-qt\.so\.[0-9]* => \([^ ]*\).*/\1/p')
  [ "$(realpath -m "$lib")" = "$(realpath "$2/libtarvik-qt.so.1")" ] ||
    { echo "qt install: the plugin in $1 links libtarvik-qt from '$lib', not from $2" >&2; return 1; }
}
check resolves_installed "$plugins" "$prefix/lib"
no_objects() {
  local objects
  objects=$(find "$1" -type f \( -name '*.o' -o -name '*.obj' -o -name '*.a' \))
  [ -z "$objects" ] || { echo "qt install: object files installed:" $objects >&2; return 1; }
}
runpaths() {
  bash tests/install/check-runpath.sh --installed "$1" "$1" >"$work/runpath.log" 2>&1 ||
    { cat "$work/runpath.log" >&2; return 1; }
}
for tree in "$prefix" "$root"; do
  check no_objects "$tree"
  check runpaths "$tree"
done

# --prefix /usr: the plugin in Qt's own folder (staged under DESTDIR), its library beside the
# installed ones, and Qt Designer showing the widget from there.
check plugin_at "$root$qt_plugins"
check resolves_installed "$root$qt_plugins" "$root/usr/lib"
if TARVIK_QT_PLUGIN_PATH="$root$qt_plugins" "$build/bin/qt_xvfb_test" \
     --gtest_filter=Designer.QtDesignerShowsTheWidgetFromThePlugin >"$work/designer.log" 2>&1 &&
   grep -q '^\[  PASSED  \] 1 test' "$work/designer.log"; then
  passed=$((passed + 1))
else
  cat "$work/designer.log" >&2
  echo "qt install: Qt Designer did not show the widget from the plugin installed with --prefix /usr" >&2
  failed=$((failed + 1))
fi
echo "qt install: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
