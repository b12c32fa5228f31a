#!/usr/bin/env bash
# Starts a CUPS scheduler for the printing tests, with three PDF-writing queues (cups-pdf):
#   TarvikPDF     takes jobs and writes each as a PDF file into $TARVIK_CUPS_PDF_DIR
#   TarvikReject  the same printer, set to reject every job
#   Tarvik203     the same as TarvikPDF, its PPD's default resolution 203 dpi (a label printer's)
# A scheduler that is already running is used as it is (only the queues are added). One that
# this script starts is recorded in $TARVIK_CUPS_STATE/cupsd.pid for scripts/cups-stop.sh.
# Needs root and the packages cups, cups-client, cups-bsd and printer-driver-cups-pdf.
set -euo pipefail

out_dir=${TARVIK_CUPS_PDF_DIR:-/var/spool/cups-pdf/tarvik}
state_dir=${TARVIK_CUPS_STATE:-/tmp/tarvik-cups}
instance=tarvik

for tool in cupsd lpadmin lpstat cupsaccept cupsreject cupsenable; do
  if ! command -v "$tool" >/dev/null 2>&1 && [ ! -x "/usr/sbin/$tool" ]; then
    echo "cups-start: $tool is missing (install cups, cups-client and cups-bsd)" >&2
    exit 1
  fi
done
if [ ! -x /usr/lib/cups/backend/cups-pdf ]; then
  echo "cups-start: the cups-pdf backend is missing (install printer-driver-cups-pdf)" >&2
  exit 1
fi
export PATH="$PATH:/usr/sbin"

# The output folder of this instance of cups-pdf: a configuration of its own, so that the
# machine's cups-pdf.conf stays as it is.
mkdir -p "$out_dir"
chmod 0755 "$out_dir"
cat > "/etc/cups/cups-pdf-${instance}.conf" <<CONF
# Written by scripts/cups-start.sh for the printing tests.
Out ${out_dir}
AnonDirName ${out_dir}
Label 1
TitlePref 1
UserUMask 0022
Grp lp
CONF

running() { lpstat -r 2>/dev/null | grep -q "scheduler is running"; }

mkdir -p "$state_dir"
if running; then
  echo "cups-start: using the scheduler that is running"
else
  mkdir -p /run/cups /var/spool/cups /var/cache/cups /var/log/cups
  # In the foreground and detached from this shell (setsid): the pid recorded is the scheduler's.
  setsid /usr/sbin/cupsd -f </dev/null >>"$state_dir/cupsd.log" 2>&1 &
  echo $! > "$state_dir/cupsd.pid"
  for _ in $(seq 1 60); do
    running && break
    if ! kill -0 "$(cat "$state_dir/cupsd.pid")" 2>/dev/null; then
      echo "cups-start: cupsd ended at once; its output:" >&2
      cat "$state_dir/cupsd.log" >&2
      rm -f "$state_dir/cupsd.pid"
      exit 1
    fi
    sleep 0.5
  done
  if ! running; then
    echo "cups-start: cupsd does not answer" >&2
    exit 1
  fi
  echo "cups-start: cupsd started (pid $(cat "$state_dir/cupsd.pid"))"
fi

ppd=/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd
[ -f "$ppd" ] || ppd=/usr/share/ppd/cups-pdf/CUPS-PDF_noopt.ppd
for queue in TarvikPDF TarvikReject; do
  lpadmin -p "$queue" -E -v "cups-pdf:/${instance}" -P "$ppd" -o printer-error-policy=abort-job
  cupsenable "$queue"
done
# A label printer's resolution: the same PPD with 203 dpi as its default.
label_ppd="$state_dir/Tarvik203.ppd"
sed -e 's|^\*DefaultResolution:.*|*DefaultResolution: 203dpi|' \
    -e 's|^\(\*Resolution 150dpi/.*\)$|*Resolution 203dpi/203 DPI: "<</HWResolution[203 203]>>setpagedevice"\n\1|' \
    "$ppd" > "$label_ppd"
lpadmin -p Tarvik203 -E -v "cups-pdf:/${instance}" -P "$label_ppd" -o printer-error-policy=abort-job
cupsenable Tarvik203
cupsaccept TarvikPDF Tarvik203
cupsreject -r "set up to reject jobs" TarvikReject
echo "cups-start: queues TarvikPDF (PDF files in ${out_dir}), TarvikReject (rejects jobs) and Tarvik203 (203 dpi)"
