#!/usr/bin/env bash
# Removes the queues of scripts/cups-start.sh and stops the scheduler it started (one that was
# already running is left running).
set -uo pipefail

state_dir=${TARVIK_CUPS_STATE:-/tmp/tarvik-cups}
export PATH="$PATH:/usr/sbin"

if lpstat -r 2>/dev/null | grep -q "scheduler is running"; then
  for queue in TarvikPDF TarvikReject Tarvik203; do
    lpadmin -x "$queue" 2>/dev/null || true
  done
fi
rm -f /etc/cups/cups-pdf-tarvik.conf "$state_dir/Tarvik203.ppd"

pid_file="$state_dir/cupsd.pid"
if [ -f "$pid_file" ]; then
  pid=$(cat "$pid_file")
  if kill -0 "$pid" 2>/dev/null; then
    kill -TERM "$pid"
    for _ in $(seq 1 40); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.25
    done
    if kill -0 "$pid" 2>/dev/null; then
      echo "cups-stop: cupsd ($pid) did not stop; killing it" >&2
      kill -KILL "$pid" 2>/dev/null || true
    fi
  fi
  rm -f "$pid_file"
  echo "cups-stop: cupsd stopped"
else
  echo "cups-stop: no scheduler of cups-start.sh is running"
fi
