#!/usr/bin/env bash
# Every local table the item import leaves, from two builds of tagora-cli:
# the demo company (both connection types, and the suite's variants of it),
# imported four times into one data folder with different options (see
# pass_ini), then a document import that reads the documents' items. After each step the two
# builds' files are compared table by table: the rows in key order must be the
# same; the order the rows sit in the file is reported, not required.
#
#   bench/compare-item-tables.sh OLD_CLI NEW_CLI [ITEMS]
#
# ITEMS: the demo company's size (2,000 by default); VARIANTS in the
# environment names the variants to run (all by default). Exit status 0 when
# every table holds the same rows, 1 otherwise. A by-hand check, not a test.
set -u
old=${1:?usage: compare-item-tables.sh OLD_CLI NEW_CLI [ITEMS]}
new=${2:?usage: compare-item-tables.sh OLD_CLI NEW_CLI [ITEMS]}
items=${3:-2000}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=offscreen
status=0

# The ERP variants of tests/erp/tst_itemimport.cpp, by name: SQL run on a copy of the demo.
variant_sql() {
    case $1 in
    plain) echo "" ;;
    morning) echo "UPDATE CUSTPARTPRICE SET FROMDATE = FROMDATE || ' 08:30:00', EXPIRYDATE = EXPIRYDATE || ' 08:30:00';" ;;
    widelists) echo "INSERT INTO PRICELIST (PLIST, PLNAME, PLDES) VALUES (40000, 'W40', 'Wide 40000'), (65537, 'W65', 'Wide 65537');
        INSERT INTO PARTPRICE (PART, PLIST, QUANT, PRICE, CURRENCY) SELECT PART, 40000, QUANT, max(PRICE) + 2000, CURRENCY FROM PARTPRICE WHERE PLIST = 1 AND PART % 2 = 0 GROUP BY PART;
        INSERT INTO PARTPRICE (PART, PLIST, QUANT, PRICE, CURRENCY) SELECT PART, 65537, QUANT, max(PRICE) + 1000, CURRENCY FROM PARTPRICE WHERE PLIST = 1 GROUP BY PART;" ;;
    breaksfirst) echo "CREATE TABLE PP AS SELECT * FROM PARTPRICE; DELETE FROM PARTPRICE; INSERT INTO PARTPRICE SELECT * FROM PP ORDER BY QUANT DESC; DROP TABLE PP;" ;;
    nobreaks) echo "DELETE FROM PARTPRICE WHERE QUANT > 0; ALTER TABLE PARTPRICE DROP COLUMN QUANT;" ;;
    longdes) echo "UPDATE PART SET PARTDES = substr(replace(hex(zeroblob(300000)), '00', 'תאור ארוך 12 '), 1, 3000000) WHERE PART = 7;" ;;
    # Keys that become one local key (case, blanks, a double quote), several
    # foreign names for one item, and items the item query leaves out (no
    # unit, no price in list 1) whose foreign names still reach tItems.
    collide) cat <<'SQL' ;;
INSERT INTO PART (PART, PARTNAME, PARTDES, FAMILY, FAMILYNAME, UNIT, BARCODE, TYPE)
  SELECT PART + 900000, lower(PARTNAME), PARTDES || ' b', FAMILY, FAMILYNAME, UNIT, BARCODE, TYPE FROM PART
  WHERE PART % 7 = 0 AND lower(PARTNAME) <> PARTNAME;
INSERT INTO PART (PART, PARTNAME, PARTDES, FAMILY, FAMILYNAME, UNIT, BARCODE, TYPE)
  SELECT PART + 800000, ' ' || PARTNAME || ' ', PARTDES || ' c', FAMILY, FAMILYNAME, NULL, BARCODE, TYPE FROM PART
  WHERE PART % 11 = 0 AND PART < 700000;
INSERT INTO PART (PART, PARTNAME, PARTDES, FAMILY, FAMILYNAME, UNIT, BARCODE, TYPE)
  SELECT PART + 700000, replace(PARTNAME, '''', '"'), PARTDES || ' q', FAMILY, FAMILYNAME, UNIT, BARCODE, TYPE FROM PART
  WHERE PARTNAME LIKE '%''%' AND PART < 700000;
CREATE TABLE PD AS SELECT * FROM PARTDES;
DROP TABLE PARTDES;
CREATE TABLE PARTDES (PART INTEGER, EPARTDES VARCHAR(48));
INSERT INTO PARTDES SELECT * FROM PD;
INSERT INTO PARTDES SELECT PART, EPARTDES || ' 2' FROM PD WHERE PART % 5 = 0;
INSERT INTO PARTDES SELECT PART, 'F ' || PART FROM PART WHERE PART > 700000;
DROP TABLE PD;
CREATE INDEX IX_PARTDES ON PARTDES (PART);
INSERT INTO PARTPRICE (PART, PLIST, QUANT, PRICE, CURRENCY)
  SELECT PART + 900000, PLIST, QUANT, PRICE + 1, CURRENCY FROM PARTPRICE WHERE PART + 900000 IN (SELECT PART FROM PART);
INSERT INTO PARTPRICE (PART, PLIST, QUANT, PRICE, CURRENCY)
  SELECT PART + 700000, PLIST, QUANT, PRICE + 2, CURRENCY FROM PARTPRICE WHERE PART + 700000 IN (SELECT PART FROM PART);
INSERT INTO CUSTPART (CUST, PART, CUSTPARTNAME)
  SELECT CUST, PART + 900000, CUSTPARTNAME || '-b' FROM CUSTPART WHERE PART + 900000 IN (SELECT PART FROM PART);
SQL
    esac
}

# The import options of each pass, as the settings store keeps them: a new
# file; a second import with other options; the first one's again (most rows
# unchanged); one that cleans the items; a document import reading the
# documents' items.
pass_ini() {
    case $1 in
    1 | 3) printf '[ImportItems]\nPriceField=1\nCopies=2\nImportAlterKeys=1\nImportAltKeySup=1\nImportAlterPrices=1\nReadPriceList=1\nReadItemParam=1\nItemNameType=0\n' ;;
    2) printf '[ImportItems]\nPriceField=2\nCopies=3\nImportAlterKeys=1\nImportAltKeySup=1\nImportAlterPrices=1\nReadPriceList=1\nReadItemParam=0\nItemNameType=1\n' ;;
    4) printf '[ImportItems]\nPriceField=0\nCopies=1\nImportAlterKeys=1\nImportAltKeySup=0\nImportAlterPrices=1\nReadPriceList=1\nReadItemParam=1\nItemNameType=0\nCleanItems=1\n' ;;
    5) printf '[ImportItems]\nPriceField=1\nCopies=1\nImportAlterKeys=1\nImportAlterPrices=1\nReadPriceList=1\nReadItemParam=0\nItemNameType=0\n[LabelByDocs]\nFromDate=01/01/1980\nToDate=31/12/2035\nReadDocItems=1\n' ;;
    esac
}

# Every table of every file in the data folder: its rows in key order, and
# its rows as they sit in the file.
dump() {
    local folder=$1 out=$2
    : >"$out.rows"
    : >"$out.order"
    for f in "$folder"/*.tdb "$folder"/*.tmp; do
        [ -f "$f" ] || continue
        for t in $(sqlite3 "$f" "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY name"); do
            cols=$(sqlite3 "$f" "SELECT group_concat(char(34) || name || char(34), ', ') FROM pragma_table_info('$t')")
            { echo "== $(basename "$f") $t"; sqlite3 -cmd '.mode quote' "$f" "SELECT * FROM \"$t\" ORDER BY $cols"; } >>"$out.rows"
            { echo "== $(basename "$f") $t"; sqlite3 -cmd '.mode quote' "$f" "SELECT * FROM \"$t\""; } >>"$out.order"
        done
    done
}

# The tables whose rows (or their order) differ in the two dumps.
moved_tables() {
    python3 - "$1" "$2" <<'EOF'
import sys
def tables(path):
    out, cur = {}, None
    for line in open(path, encoding='utf-8', errors='replace'):
        if line.startswith('== '):
            cur = line[3:].strip()
            out[cur] = []
        else:
            out[cur].append(line)
    return out
a, b = tables(sys.argv[1]), tables(sys.argv[2])
print(', '.join(t for t in a if a[t] != b.get(t)))
EOF
}

for type in 2 1; do
    for v in ${VARIANTS:-plain morning widelists breaksfirst nobreaks longdes collide}; do
        [ "$type" = 1 ] && [ "$v" != plain ] && [ "$v" != collide ] && continue
        case_dir=$work/$type-$v
        mkdir -p "$case_dir/odbc"
        cp /etc/odbcinst.ini "$case_dir/odbc/"
        export ODBCSYSINI=$case_dir/odbc ODBCINI=$case_dir/odbc/odbc.ini
        "$new" --settings "$case_dir/base.ini" --demo-items "$items" --demo-type "$type" --demo "$case_dir/demo" >/dev/null 2>&1 ||
            { echo "$type-$v: no demo company"; status=1; continue; }
        sql=$(variant_sql "$v")
        [ -n "$sql" ] && sqlite3 "$case_dir/demo/erp/demo.sqlite" "$sql"
        echo "$type-$v: $(sqlite3 "$case_dir/demo/erp/demo.sqlite" "SELECT count(*) FROM PART") items, $(sqlite3 "$case_dir/demo/erp/demo.sqlite" "SELECT count(*) FROM PARTDES") foreign names in the ERP"
        data=$case_dir/demo/data
        for build in old new; do
            cli=${!build}
            rm -rf "$data" && mkdir -p "$data"
            for pass in 1 2 3 4 5; do
                { cat "$case_dir/base.ini"; pass_ini $pass; } >"$case_dir/pass.ini"
                if [ $pass = 5 ]; then
                    [ -f "$data/tagora.tdb" ] && sqlite3 "$data/tagora.tdb" "UPDATE tDocTypes SET Include = TRUE, IncludeDraft = TRUE"
                    "$cli" --settings "$case_dir/pass.ini" --answer yes click cmdImportDocs >"$case_dir/$build.$pass.out" 2>&1
                else
                    "$cli" --settings "$case_dir/pass.ini" --answer yes click CmdImportItems >"$case_dir/$build.$pass.out" 2>&1
                fi
                dump "$data" "$case_dir/$build.$pass"
            done
        done
        for pass in 1 2 3 4 5; do
            if ! cmp -s "$case_dir/old.$pass.rows" "$case_dir/new.$pass.rows"; then
                echo "$type-$v pass $pass: other rows in: $(moved_tables "$case_dir/old.$pass.rows" "$case_dir/new.$pass.rows")"
                status=1
            else
                rows=$(grep -vc '^==' "$case_dir/new.$pass.rows")
                order=$(moved_tables "$case_dir/old.$pass.order" "$case_dir/new.$pass.order")
                echo "$type-$v pass $pass: same rows ($rows); in another order in the file: ${order:-none}; messages $(cmp -s "$case_dir/old.$pass.out" "$case_dir/new.$pass.out" && echo same || echo differ)"
            fi
        done
    done
done
exit $status
