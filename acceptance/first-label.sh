#!/usr/bin/env bash
# The README's "your first label", step by step, through the headless host:
# the demo company from a fresh settings file, its items imported, all of
# them marked, printed through the demo's output (the gLabels bridge with the
# sample label) on the printer the demo chose (the CUPS default printer) or
# the one named here. Prints the host's last line, the job's confirmation;
# exit status 1 when a step failed.
#   first-label.sh TAGORA_CLI DEMO_DIR [PRINTER]
set -euo pipefail
cli=${1:?usage: first-label.sh TAGORA_CLI DEMO_DIR [PRINTER]}
demo=${2:?usage: first-label.sh TAGORA_CLI DEMO_DIR [PRINTER]}
printer=${3:-}
settings=$demo/tagora.ini
[[ -e "$settings" ]] && { echo "first-label: $settings exists; the steps start from a fresh one" >&2; exit 1; }
mkdir -p "$demo"
# 1. The demo company (scripts/run-main.sh does this before opening the window).
"$cli" --settings "$settings" --demo "$demo" >/dev/null
# 2. "סריקת פריטים" on the items import tab; 3. "בחירת פריטים להדפסה", mark
# them all, close; 4. the printer on the general tab; 5. "הדפסת מדבקות".
steps=(click CmdImportItems click cmdSelectItems click CmdAllItems click cmdClose)
[[ -n "$printer" ]] && steps+=(set cmbPrinter "$printer")
steps+=(click cmdPrintItmes)
out=$("$cli" --settings "$settings" "${steps[@]}")
tail -n 1 <<<"$out"
