#!/usr/bin/env bash
# The .deb CPack makes from the build, checked by lintian: no errors.
#   lintian.sh BUILD_DIR
set -euo pipefail
build=${1:?build folder}
command -v lintian >/dev/null || { echo "lintian is not installed (scripts/setup.sh --tests)"; exit 77; }
out=$(mktemp -d "${TMPDIR:-/tmp}/tagora-deb-XXXXXX")
trap 'rm -rf "$out"' EXIT
(cd "$build" && cpack -G DEB -B "$out" >/dev/null)
deb=$(ls "$out"/tagora_*.deb)
dpkg-deb -f "$deb" Depends
status=0
findings=$(lintian --fail-on error "$deb" 2>&1) || status=$?
# lintian warns that it runs as root; only its findings matter here.
grep -v 'root privileges' <<<"$findings" || true
exit $status
