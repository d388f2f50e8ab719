#!/bin/bash
# What two builds store, compared table by table: runs each program (a test
# binary, a benchmark child, tagora-cli with its script...) with the same
# arguments under a temporary folder of its own, keeps every database file the
# run makes there (its temporary folders are not removed), dumps each file's
# tables with the sqlite3 shell (every row, in its stored order, each value
# with its type) and compares the dumps. Prints the files compared and exits 0
# when every table of every file is the same, 1 when one differs (the
# differences are shown), 2 on a usage or set-up error.
#
#   bench/compare-stored.sh OUT BEFORE AFTER [ARGS...]
#
# OUT is a new folder for the runs and their dumps (OUT/before, OUT/after).
# Each program runs in OUT/before/tmp or OUT/after/tmp, with TMPDIR there too;
# the files of a folder named by COMPARE_SEED are copied in first (a
# benchmark child's ODBC set-up, say, for ARGS that name ".").
# The random part of a temporary folder's name (QTemporaryDir's XXXXXX) and
# the run's own folder are written the same way in both dumps, so paths
# stored in a file (the links of a documents file) compare too.
set -u
if [ $# -lt 3 ]; then
    sed -n '2,18p' "$0" | sed 's/^# \{0,1\}//' >&2
    exit 2
fi
out=$1 before=$2 after=$3
shift 3
for cmd in sqlite3 cc; do
    command -v "$cmd" >/dev/null || { echo "compare-stored: $cmd is needed" >&2; exit 2; }
done
if [ -e "$out" ]; then
    echo "compare-stored: $out exists; give a new folder" >&2
    exit 2
fi
mkdir -p "$out/before/tmp" "$out/after/tmp" || exit 2
out=$(cd "$out" && pwd -P)

# The files to keep: removing a database file or a folder under KEEP_ROOT
# reports success and does nothing. A journal or any other file goes as asked,
# so SQLite works as it always does.
cat >"$out/keep.c" <<'EOF'
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <limits.h>
#include <stdio.h>

// The path as an absolute one, for a program that removes by relative names.
static const char* absolute(const char* path, char* buf)
{
    char cwd[PATH_MAX];
    if (!path || path[0] == '/' || !getcwd(cwd, sizeof cwd))
        return path;
    snprintf(buf, PATH_MAX, "%s/%s", cwd, path);
    return buf;
}

static int kept(const char* given)
{
    char buf[PATH_MAX];
    const char* path = absolute(given, buf);
    const char* root = getenv("KEEP_ROOT");
    if (!root || !path || strncmp(path, root, strlen(root)) != 0)
        return 0;
    static const char* const ends[] = {".tdb", ".tmp", ".sqlite", ".db"};
    const size_t n = strlen(path);
    for (size_t i = 0; i < sizeof ends / sizeof *ends; ++i) {
        const size_t e = strlen(ends[i]);
        if (n > e && strcmp(path + n - e, ends[i]) == 0)
            return 1;
    }
    return 0;
}

static int under(const char* given)
{
    char buf[PATH_MAX];
    const char* path = absolute(given, buf);
    const char* root = getenv("KEEP_ROOT");
    return root && path && strncmp(path, root, strlen(root)) == 0;
}

int unlink(const char* path)
{
    static int (*real)(const char*);
    if (!real)
        real = (int (*)(const char*))dlsym(RTLD_NEXT, "unlink");
    return kept(path) ? 0 : real(path);
}

int unlinkat(int dir, const char* path, int flags)
{
    static int (*real)(int, const char*, int);
    if (!real)
        real = (int (*)(int, const char*, int))dlsym(RTLD_NEXT, "unlinkat");
    if (path && (path[0] == '/' || dir == AT_FDCWD) && ((flags & AT_REMOVEDIR) ? under(path) : kept(path)))
        return 0;
    return real(dir, path, flags);
}

int rmdir(const char* path)
{
    static int (*real)(const char*);
    if (!real)
        real = (int (*)(const char*))dlsym(RTLD_NEXT, "rmdir");
    return under(path) ? 0 : real(path);
}
EOF
cc -shared -fPIC -O2 -o "$out/keep.so" "$out/keep.c" -ldl || exit 2

run() {
    local side=$1 program=$2
    shift 2
    (
        cd "$out/$side/tmp" || exit 2
        if [ -n "${COMPARE_SEED:-}" ]; then cp -a "$COMPARE_SEED"/. . || exit 2; fi
        TMPDIR="$out/$side/tmp" KEEP_ROOT="$out/$side/tmp" LD_PRELOAD="$out/keep.so" \
            "$program" "$@" >"$out/$side/output.txt" 2>&1
    )
    echo "$side: $program exited $?"
}
run before "$before" "$@"
run after "$after" "$@"

# Every database file under a run's folder, named by its path with the random
# part of temporary folder names taken out, dumped with that folder's path
# written as <run>.
dumps() {
    local side=$1 root=$out/$1/tmp
    mkdir -p "$out/$side/dumps"
    find "$root" -type f \( -name '*.tdb' -o -name '*.tmp' -o -name '*.sqlite' -o -name '*.db' \) | sort |
        while IFS= read -r file; do
            head -c 16 "$file" 2>/dev/null | grep -q '^SQLite format 3' || continue
            local rel=${file#"$root"/}
            local name
            name=$(printf '%s' "$rel" | sed -E 's/-[A-Za-z0-9]{6}(\/|$)/-XXXXXX\1/g; s/\//__/g')
            sqlite3 -readonly "$file" .dump 2>&1 |
                sed -E "s#$root#<run>#g; s#-[A-Za-z0-9]{6}/#-XXXXXX/#g" >"$out/$side/dumps/$name.sql"
        done
}
dumps before
dumps after

status=0
files=0
for f in "$out"/before/dumps/*.sql "$out"/after/dumps/*.sql; do
    [ -e "$f" ] || continue
    name=$(basename "$f")
    [ "$f" = "$out/after/dumps/$name" ] && [ -e "$out/before/dumps/$name" ] && continue
    files=$((files + 1))
    if ! cmp -s "$out/before/dumps/$name" "$out/after/dumps/$name"; then
        echo "DIFFERS: ${name%.sql}"
        diff "$out/before/dumps/$name" "$out/after/dumps/$name" | head -20
        status=1
    fi
done
echo "$files database files compared; $( [ $status = 0 ] && echo 'every table the same' || echo 'some differ')"
exit $status
