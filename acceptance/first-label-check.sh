#!/usr/bin/env bash
# Acceptance: a new user's first label, as the README tells it. Starts a CUPS
# server of its own on the loopback with a file queue as the default printer,
# a fresh home and settings file, follows the README's steps through the
# headless host (acceptance/first-label.sh), and expects the confirmation
# line, that job in the queue, and a PDF of as many pages (one label a page)
# as the line counts, whose barcodes read as the marked items' barcodes.
#   acceptance/first-label-check.sh [BUILD_DIR] [PORT]
# Exit status 0 when all holds, 1 otherwise. Run by hand, not by CTest (the
# suite's package_installed runs the same steps on its own server).
set -uo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$root/build}
port=${2:-63161}
work=$(mktemp -d "${TMPDIR:-/tmp}/tagora-first-label-XXXXXX")
cleanup() { bash "$root/scripts/cups-test-server.sh" stop "$work/cups" >/dev/null 2>&1; rm -rf "$work"; }
[[ -n "${KEEP:-}" ]] && echo "kept: $work" || trap cleanup EXIT
fail() { echo "FAILED: $*"; exit 1; }

# cupsd runs the queue's filter as lp, which must reach the server's folder;
# the user's own home below stays private.
chmod 755 "$work"
bash "$root/scripts/cups-test-server.sh" start "$work/cups" "$port" >/dev/null || fail "no CUPS server"
export CUPS_SERVER=127.0.0.1:$port HOME=$work/home ODBCINI=$work/home/odbc.ini QT_QPA_PLATFORM=offscreen
mkdir -m 700 "$HOME"
queue=tagora-pdf
lpadmin -d "$queue" || fail "cannot make $queue the default printer"

line=$(bash "$root/acceptance/first-label.sh" "$build/app/tagora-cli" "$work/demo") || fail "the steps failed: $line"
echo "confirmation: $line"
[[ "$line" =~ ^הודפסו\ ([0-9]+)\ מדבקות\ מתוך\ ([0-9]+)\ רשומות\ למדפסת\ .*$queue.*\(עבודה\ ([0-9]+)\)$ ]] \
    || fail "not the confirmation line"
labels=${BASH_REMATCH[1]} records=${BASH_REMATCH[2]} job=${BASH_REMATCH[3]}
for _ in $(seq 1 300); do
    [[ -s "$work/cups/out/$queue" && -z "$(lpstat -o "$queue")" ]] && break
    sleep 0.1
done
lpstat -W completed -o "$queue" | grep -q "^$queue-$job " || fail "CUPS holds no job $job"
pdf=$work/cups/out/$queue
pages=$(pdfinfo "$pdf" 2>/dev/null | sed -n 's/^Pages: *//p')
[[ "$pages" == "$labels" ]] || fail "$pages pages for $labels labels"
marked=$(sqlite3 "$work/demo/data/tgrmitm.tdb" "SELECT count(*) FROM tItems WHERE PrintLabel <> 0")
[[ "$records" -le "$marked" && "$records" -gt 0 ]] || fail "$records records of $marked marked items"
# Every barcode on paper is one of the marked items' barcodes.
pdftoppm -r 300 -png "$pdf" "$work/page"
read_codes=$(zbarimg -q "$work"/page*.png 2>/dev/null | sed 's/^[^:]*://' | sort -u)
[[ -n "$read_codes" ]] || fail "no barcode read on paper"
known=$(sqlite3 "$work/demo/data/tgrmitm.tdb" "SELECT BarCode FROM tItems WHERE PrintLabel <> 0" | sort -u)
stray=$(comm -23 <(echo "$read_codes") <(echo "$known"))
[[ -z "$stray" ]] || fail "barcodes not of marked items: $stray"
echo "first label: $labels labels of $records records, CUPS job $job, $(wc -l <<<"$read_codes") barcodes read, all of marked items"
