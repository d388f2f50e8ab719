#!/usr/bin/env bash
# Acceptance: new documents printed by themselves, each exactly once. Starts a
# CUPS server of its own with a queue that keeps every job's bytes in a file
# of its own, makes a demo company (an ERP of its own), and runs
# `tagora-cli --watch` while it adds orders to the ERP and kills the watch
# with SIGKILL at random moments (from outside, and at the moments the
# program names, chosen at random), starting it again each time. At the end
# it counts, in the jobs the queue received, the labels of each order it
# added: its header label and one for each line, exactly once.
#   acceptance/watch-check.sh [BUILD_DIR] [PORT] [SECONDS] [SEED]
# Exit status 0 when all holds, 1 otherwise. Run by hand, not by CTest.
set -uo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$root/build}
port=${2:-63162}
seconds=${3:-40}
RANDOM=${4:-$$}
cli=$build/app/tagora-cli
work=$(mktemp -d "${TMPDIR:-/tmp}/tagora-watch-XXXXXX")
watch_pid=
cleanup() {
    # A child killed before it became the watch is still this shell: only
    # the check itself cleans up.
    [[ $BASHPID == "$$" ]] || return
    [[ -n "$watch_pid" ]] && kill -9 "$watch_pid" 2>/dev/null
    bash "$root/scripts/cups-test-server.sh" stop "$work/cups" >/dev/null 2>&1
    rm -rf "$work"
}
[[ -n "${KEEP:-}" ]] && echo "kept: $work" || trap cleanup EXIT
fail() { echo "FAILED: $*"; exit 1; }

chmod 755 "$work"
bash "$root/scripts/cups-test-server.sh" start "$work/cups" "$port" >/dev/null || fail "no CUPS server"
export CUPS_SERVER=127.0.0.1:$port HOME=$work/home ODBCINI=$work/home/odbc.ini QT_QPA_PLATFORM=offscreen
mkdir -m 700 "$HOME"

# A queue whose filter keeps each job as the file jobs/JOB-ID, written by lp.
jobs=$work/jobs
mkdir -m 1777 "$jobs"
cat >"$work/keepjob" <<SH
#!/bin/sh
# filter arguments: job user title copies options [file]
if [ -n "\$6" ]; then cat "\$6"; else cat; fi >"$jobs/\$1"
SH
chmod 755 "$work/keepjob"
sed "s|$work/cups/conf/passthru|$work/keepjob|" "$work/cups/conf/passthru.ppd" >"$work/keepjob.ppd"
queue=tagora-watch
lpadmin -p "$queue" -E -v file:///dev/null -P "$work/keepjob.ppd" || fail "cannot make $queue"

# The demo company, printing the documents tab's labels as ZPL to the queue:
# a header label for each order, one label for each line, each label
# naming its order's number and its item.
settings=$work/watch.ini
"$cli" --settings "$settings" --demo "$work/demo" >/dev/null || fail "no demo company"
label=$work/order.zpl
printf '^XA\n^FDorder ${Reference1} item ${ItemKey}^FS\n^XZ\n' >"$label"
cat >>"$settings" <<INI

[Automation]
Bridge=zpl
[LabelByDocs]
PrintHeadLabel=1
[ImportDocs]
QtyFrom=4
QtyFactor=1
INI
"$cli" --settings "$settings" set txtLabelName2 "$label" set txtLabelNameHead "$label" set cmbPrinter "$queue" \
    click cmdSaveDef1 set "ChkFldSend(10)" 1 set "ChkFldSend(0)" 1 set "ChkFldSend(1)" 0 set "ChkFldSend(4)" 0 \
    set "ChkFldSend(6)" 0 click CmdSaveFields \
    click CmdImportItems click cmdImportDocs >/dev/null 2>&1 || fail "the settings or the first scan failed"

erp=$work/demo/erp/demo.sqlite
added=()
add_order() {
    local lines=$((1 + RANDOM % 3)) ord
    ord=$(sqlite3 -cmd ".timeout 20000" "$erp" "SELECT max(ORD) + 1 FROM ORDERS") || return 1
    local sql="BEGIN; INSERT INTO ORDERS (ORD, ORDNAME, CUST, CURDATE, REFERENCE)
        SELECT $ord, 'AC$ord', CUST, (SELECT max(CURDATE) FROM ORDERS), 'check' FROM ORDERS WHERE CUST IS NOT NULL LIMIT 1;"
    for ((l = 1; l <= lines; l++)); do
        sql+="INSERT INTO ORDERITEMS (ORDI, ORD, LINE, PART, QUANT, NUMPACK)
            SELECT max(ORDI) + 1, $ord, $l, (SELECT PART FROM ORDERITEMS WHERE ORD = 1001 AND LINE = 1), $l, 0 FROM ORDERITEMS;"
    done
    sqlite3 -cmd ".timeout 20000" "$erp" "$sql COMMIT;" || return 1
    added+=("AC$ord:$lines")
}

points=(imported logged accepted settled)
kills=0 named=0
start_watch() {
    local env=()
    # One start in three dies at a moment the program names, chosen at random.
    if ((RANDOM % 3 == 0)); then
        env=(TAGORA_TEST_KILL_AT="${points[RANDOM % 4]}:$((1 + RANDOM % 3))")
        named=$((named + 1))
    fi
    env "${env[@]}" "$cli" --settings "$settings" --watch --interval 1 >>"$work/out" 2>>"$work/err" &
    watch_pid=$!
}

start_watch
end=$((SECONDS + seconds))
while ((SECONDS < end)); do
    sleep "0.$((RANDOM % 10))"
    case $((RANDOM % 3)) in
        0) kill -9 "$watch_pid" 2>/dev/null && kills=$((kills + 1)); wait "$watch_pid" 2>/dev/null; start_watch ;;
        *) add_order || fail "cannot add an order" ;;
    esac
    # A watch that killed itself is started again.
    kill -0 "$watch_pid" 2>/dev/null || { wait "$watch_pid" 2>/dev/null; start_watch; }
done
kill -TERM "$watch_pid" 2>/dev/null
wait "$watch_pid" 2>/dev/null
watch_pid=
# Rounds until one prints nothing and reports nothing (a round that could
# not read the ERP, say, prints nothing either).
quiet=
for _ in $(seq 1 10); do
    out=$("$cli" --settings "$settings" --watch --once 2>"$work/last-err")
    rc=$?
    cat "$work/last-err" >>"$work/err"
    echo -n "$out" >>"$work/out"
    [[ -z "$out" && $rc == 0 ]] && { quiet=1; break; }
    sleep 1
done
[[ -n "$quiet" ]] || fail "the rounds did not end quiet: $(cat "$work/last-err")"
for _ in $(seq 1 300); do [[ -z "$(lpstat -o "$queue")" ]] && break; sleep 0.1; done

# Each order's labels, as the queue received them.
bad=0
for entry in "${added[@]}"; do
    ref=${entry%%:*} lines=${entry##*:}
    got=$(cat "$jobs"/* 2>/dev/null | grep -c "FDorder $ref item ")
    if ((got != lines + 1)); then
        echo "order $ref: $got labels, expected $((lines + 1))"
        bad=$((bad + 1))
    fi
done
stray=$(cat "$jobs"/* 2>/dev/null | grep 'FDorder ' | grep -vc 'FDorder AC')
# One copy of each label: a label sent with more would count once above.
copies=$(cat "$jobs"/* 2>/dev/null | grep -o '\^PQ[0-9]*' | sort -u | tr '\n' ' ')
[[ "$copies" == "^PQ1 " ]] || fail "labels with other copies than one: $copies"
uncertain=$(grep -c 'לא ידוע' "$work/err")
echo "orders added: ${#added[@]}; kills from outside: $kills; starts dying at a named moment: $named;" \
     "CUPS jobs: $(ls "$jobs" | wc -l); labels of other documents: $stray; reported uncertain: $uncertain"
((bad == 0 && stray == 0)) || fail "$bad orders not printed exactly once"
echo "every order printed exactly once"
