#!/usr/bin/env bash
# Applies each one-line fault in turn, builds, runs the suites that can reach
# it and records which of them fail. A fault no suite catches is a hole.
#   tests/mutations/run.sh BUILD_DIR [FAULT_ID...]
# MUTATION_TIME caps each fault's test run (seconds, 170 by default) and
# MUTATION_JOBS sets how many suites run at once (2).
# FAULTS=FILE reads the faults and their suites from FILE instead of
# faults.tsv: to run again only the suites that caught each fault before.
# BUILD_DIR is a configured build of this tree (its own CUPS and PostgreSQL
# ports when another build runs tests beside it). The source tree must be
# clean: each fault is applied, tested and reverted. Results go to
# BUILD_DIR/mutations.tsv (fault, suites that failed, or "not caught").
set -u
here=$(cd "$(dirname "$0")" && pwd)
top=$(git -C "$here" rev-parse --show-toplevel)
build=${1:?usage: run.sh BUILD_DIR [FAULT_ID...]}
shift
build=$(cd "$build" && pwd)
out=$build/mutations.tsv
: > "$out"
applied=
revert() { [ -n "$applied" ] && git -C "$top" apply -R "$here/$applied.patch"; applied=; }
trap 'revert; exit 130' INT TERM
if [ -n "$(git -C "$top" status --porcelain -- src app)" ]; then
  echo "src/ or app/ has changes: commit or stash them first" >&2
  exit 2
fi
while IFS=$'\t' read -r id suites what; do
  if [ $# -gt 0 ] && ! printf '%s\n' "$@" | grep -qx "$id"; then continue; fi
  if ! git -C "$top" apply "$here/$id.patch"; then
    printf '%s\tpatch does not apply\n' "$id" | tee -a "$out"; continue
  fi
  applied=$id
  # Only what the suites run: the test targets bring the hosts they drive.
  targets=$(for s in ${suites//|/ }; do case $s in package_*) echo tagora tagora-cli;; *) echo "$s";; esac; done | sort -u)
  # shellcheck disable=SC2086
  if ! cmake --build "$build" --parallel 2 --target $targets > "$build/mutation-build.log" 2>&1; then
    revert; printf '%s\tdoes not build\n' "$id" | tee -a "$out"; continue
  fi
  # A suite that hangs has caught the fault as surely as one that fails, so
  # the run is cut after a few minutes rather than at each suite's own limit.
  timeout -s TERM "${MUTATION_TIME:-170}" \
    ctest --test-dir "$build" -R "^($suites)\$" -j"${MUTATION_JOBS:-2}" > "$build/mutation-$id.log" 2>&1
  if [ $? -eq 124 ]; then
    bash "$top/scripts/cups-test-server.sh" stop "$build/cups-test-server" > /dev/null 2>&1
    bash "$top/scripts/pg-test-server.sh" stop "$build/pg-test-server" > /dev/null 2>&1
  fi
  # Every suite asked for that did not pass. One the cap cut off before it
  # ended is marked so: a slow suite on a busy machine is not a catch.
  failed=$(for s in ${suites//|/ }; do
             if ! grep -q -E "Test +#[0-9]+: $s \.+" "$build/mutation-$id.log"; then echo "$s(cut off)"
             elif ! grep -q -E "Test +#[0-9]+: $s \.+ +Passed" "$build/mutation-$id.log"; then echo "$s"; fi
           done | sort | paste -sd' ')
  revert
  printf '%s\t%s\n' "$id" "${failed:-not caught}" | tee -a "$out"
done < <(grep -v '^#' "${FAULTS:-$here/faults.tsv}")
# The tree as it was, built again, so the next run starts from it.
cmake --build "$build" --parallel 2 > "$build/mutation-build.log" 2>&1
