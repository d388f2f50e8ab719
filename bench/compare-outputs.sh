#!/usr/bin/env bash
# What two builds of tagora-cli print and store on the demo company, compared
# byte for byte: the journal of a label run of every item, the direct-label
# page with its barcode pictures, and every table of every local file after an
# item import (all options) and a document import (every type).
#
#   bench/compare-outputs.sh OLD_CLI NEW_CLI [ITEMS]
#
# ITEMS: the demo company's size (10,000 by default). Rows are compared in
# key order (sorted dumps); the order rows sit in a file is not required.
# Exit status 0 when everything is the same, 1 otherwise. A by-hand check.
# KEEP=1 keeps the two sides' folders and says where they are.
set -u
old=${1:?usage: compare-outputs.sh OLD_CLI NEW_CLI [ITEMS]}
new=${2:?usage: compare-outputs.sh OLD_CLI NEW_CLI [ITEMS]}
items=${3:-10000}
work=$(mktemp -d)
[[ -n "${KEEP:-}" ]] && echo "kept: $work" || trap 'rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=offscreen
status=0

run_side() {
    local side=$1 cli=$2 dir=$work/$1
    mkdir -p "$dir/home"
    export HOME=$dir/home ODBCINI=$dir/home/odbc.ini TMPDIR=$dir/tmp
    mkdir -p "$TMPDIR"
    local ini=$dir/tagora.ini
    "$cli" --settings "$ini" --demo-items "$items" --demo "$dir/demo" >/dev/null 2>&1
    printf '\n[Automation]\nJournalFile=%s\n' "$dir/journal.txt" >>"$ini"
    "$cli" --settings "$ini" set cmbPriceField 1 set ChkImportAlterKeys 1 set ChkImportAltKeySup 1 \
        set ChkImportAlterPrices 1 set chkReadPriceList 1 set chkReadItemParam 1 \
        click CmdImportItems >"$dir/cli.out" 2>"$dir/cli.err"
    # Every item imported is printed (the selection dialog marks a screenful).
    sqlite3 "$dir/demo/data/tgrmitm.tdb" "UPDATE tItems SET PrintLabel = 1"
    "$cli" --settings "$ini" set "OptOLE(0)" True click cmdPrintItmes \
        set "OptOLE(3)" True click cmdPrintItmes >>"$dir/cli.out" 2>>"$dir/cli.err"
    local page
    page=$(sed -n 's/^page: //p' "$dir/cli.out" | tail -1)
    if [[ -n "$page" ]]; then
        mkdir -p "$dir/page"
        cp "$(dirname "$page")"/* "$dir/page/"
    fi
    sqlite3 "$dir/demo/data/tagora.tdb" "UPDATE tDocTypes SET Include = 1"
    "$cli" --settings "$ini" set txtFromDate 01/01/1980 set txtToDate 31/12/2030 \
        click cmdImportDocs click cmdClose >>"$dir/cli.out" 2>>"$dir/cli.err"
    mkdir -p "$dir/dumps"
    # Paths inside the side's own folder are written the same way on both sides.
    sed -i "s#$dir#DIR#g" "$dir/journal.txt" "$dir"/page/*.htm
    for f in "$dir"/demo/data/*.tdb "$dir"/demo/data/*.tmp; do
        sqlite3 "$f" .dump | sed "s#$dir#DIR#g" | sort >"$dir/dumps/$(basename "$f").sql"
    done
}

run_side old "$old"
run_side new "$new"
same() {
    if cmp -s "$1" "$2"; then echo "same: $3"; else echo "DIFFERENT: $3"; status=1; fi
}
same "$work/old/journal.txt" "$work/new/journal.txt" "journal ($(wc -l <"$work/new/journal.txt") lines)"
for f in "$work"/new/page/*; do
    b=$(basename "$f")
    # The job folder's name is random; the page names its pictures by file name only.
    same "$work/old/page/$b" "$f" "page file $b" >/dev/null || true
done
pages=$(ls "$work/new/page" | wc -l)
diffpages=$(for f in "$work"/new/page/*; do cmp -s "$f" "$work/old/page/$(basename "$f")" || echo x; done | wc -l)
echo "page files: $pages, different: $diffpages"
((diffpages)) && status=1
for f in "$work"/new/dumps/*.sql; do
    same "$work/old/dumps/$(basename "$f")" "$f" "tables of $(basename "$f" .sql) ($(grep -c '^INSERT' "$f") rows)"
done
exit $status
