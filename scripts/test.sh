#!/usr/bin/env bash
# The whole test suite: set up, build, start the services the tests need (an X server and a
# print queue), run every test, and stop the services again.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh

services_started=()
stop_services() {
  for s in "${services_started[@]}"; do
    case "$s" in
      xvfb) kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true ;;
      cups) bash scripts/cups-stop.sh || true ;;
    esac
  done
}
trap stop_services EXIT

# An X server of our own for the clipboard and window tests.
display=99
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
# -noreset: the server stays up between clients (one resetting refuses whoever connects then).
Xvfb ":$display" -noreset -screen 0 1280x1024x24 -nolisten tcp >/tmp/tarvik-xvfb.log 2>&1 &
xvfb_pid=$!
services_started+=(xvfb)
for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done
export DISPLAY=":$display"

# A print queue that writes PDF files, for the printing tests.
if [ -f scripts/cups-start.sh ]; then
  bash scripts/cups-start.sh
  services_started+=(cups)
fi

ctest --preset default
for extra in scripts/test-*.sh; do
  [ -e "$extra" ] && bash "$extra"
done
