#!/usr/bin/env bash
# The package's files, installed into a scratch root as the package would put
# them under /usr: both hosts run from there with no display, the window host
# opens on a demo company, and the README's first label prints from there
# into the private CUPS server's queue.
#   installed.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=${1:?build folder}
source=${2:?source folder}
root=$(mktemp -d "${TMPDIR:-/tmp}/tagora-installed-XXXXXX")
trap 'rm -rf "$root"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

DESTDIR=$root cmake --install "$build" --prefix /usr >/dev/null
for f in bin/tagora bin/tagora-cli share/tagora/labels/demo-item.glabels share/tagora/labels/demo-item.zpl \
         share/applications/tagora.desktop share/icons/hicolor/scalable/apps/tagora.svg \
         share/man/man1/tagora.1.gz share/man/man1/tagora-cli.1.gz share/doc/tagora/copyright \
         lib/systemd/user/tagora-watch.service; do
    [[ -e "$root/usr/$f" ]] || fail "not installed: /usr/$f"
done
bin=$root/usr/bin
home=$root/home
mkdir -p "$home"

# No display, no ERP, no settings: help and version still answer.
for host in tagora tagora-cli; do
    for option in --help --version; do
        out=$(env -i PATH=/usr/bin:/bin HOME="$home" "$bin/$host" "$option" 2>&1) \
            || fail "$host $option ended with $?: $out"
        [[ -n "$out" ]] || fail "$host $option printed nothing"
    done
done
env -i PATH=/usr/bin:/bin HOME="$home" "$bin/tagora" --version | grep -q "$(sed -n 's/^project(Tagora VERSION \([0-9.]*\).*/\1/p' "$source/CMakeLists.txt")" \
    || fail "tagora --version does not name the project's version"
if env -i PATH=/usr/bin:/bin HOME="$home" "$bin/tagora" >/dev/null 2>&1; then
    fail "the window host without a display did not end with a failure"
fi

# The first label, as the README tells it, from the installed headless host.
export HOME=$home ODBCINI=$home/odbc.ini QT_QPA_PLATFORM=offscreen
queue=tagora-pdf
rm -f "$TAGORA_CUPS_OUT/$queue"
confirmation=$(bash "$source/acceptance/first-label.sh" "$bin/tagora-cli" "$root/demo" "$queue") \
    || fail "the first label did not print: $confirmation"
echo "$confirmation"
job=$(sed -n 's/.*(עבודה \([0-9]*\)).*/\1/p' <<<"$confirmation")
[[ -n "$job" ]] || fail "the confirmation names no CUPS job: $confirmation"
for _ in $(seq 1 300); do
    [[ -s "$TAGORA_CUPS_OUT/$queue" && -z "$(lpstat -o "$queue")" ]] && break
    sleep 0.1
done
lpstat -W completed -o "$queue" | grep -q "^$queue-$job " || fail "CUPS has no job $job on $queue"
labels=$(sed -n 's/^הודפסו \([0-9]*\) מדבקות.*/\1/p' <<<"$confirmation")
pages=$(pdfinfo "$TAGORA_CUPS_OUT/$queue" | sed -n 's/^Pages: *//p')
[[ -n "$labels" && "$pages" == "$labels" ]] || fail "the queue holds $pages pages for $labels labels"

# The window host opens on that demo company and stays up until closed.
"$bin/tagora" --settings "$root/demo/tagora.ini" >"$root/window.log" 2>&1 &
window=$!
sleep 3
kill -0 "$window" 2>/dev/null || fail "the window host ended at once: $(cat "$root/window.log")"
kill "$window"
wait "$window" 2>/dev/null || true
echo "installed package: both hosts run, the first label printed"
