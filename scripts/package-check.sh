#!/usr/bin/env bash
# The Debian package as the docs describe it: builds it in BUILD_DIR (a
# configured build; default build), then checks that every path under /usr
# the README and the manual page give is one the package installs (a
# /usr/local path, from `cmake --install`, as /usr), that the service's
# ExecStart= names the packaged program, that lintian finds nothing, and
# that systemd-analyze verifies the units and rates the service's exposure
# at 3 or less. A tool this machine lacks is said and skipped.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
build="${1:-build}"
command -v dpkg-deb >/dev/null || { echo "package-check: no dpkg-deb here, nothing checked"; exit 0; }

cmake --build "$build" --target kwzmaint >/dev/null
rm -f "$build"/kwzmaint_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb="$(ls "$build"/kwzmaint_*.deb)"
root="$(mktemp -d)"
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root"

python3 scripts/check-package-paths.py "$root" README.md docs/kwzmaint.1

unit="$root/usr/lib/systemd/system/kwzmaint.service"
program="$(sed -n 's|^ExecStart=\([^ ]*\).*|\1|p' "$unit")"
[[ -x "$root$program" ]] || { echo "package-check: ExecStart= names $program, which the package lacks"; exit 1; }

if command -v lintian >/dev/null; then
    findings="$(lintian --pedantic "$deb" 2>/dev/null || true)"
    [[ -z "$findings" ]] || { echo "package-check: lintian:"; echo "$findings"; exit 1; }
    echo "package-check: lintian --pedantic finds nothing"
else
    echo "package-check: no lintian here (apt-get install lintian), not run"
fi

if command -v systemd-analyze >/dev/null; then
    # Verified where the packaged program can be found: the unpacked tree.
    sed "s|^ExecStart=/usr/bin/kwzmaint|ExecStart=$root/usr/bin/kwzmaint|" "$unit" >"$root/kwzmaint.service"
    cp "$root/usr/lib/systemd/system/kwzmaint.timer" "$root/kwzmaint.timer"
    systemd-analyze verify --man=no "$root/kwzmaint.service" "$root/kwzmaint.timer"
    exposure="$(systemd-analyze security --offline=yes "$unit" 2>/dev/null | sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\).*/\1/p')"
    awk -v e="$exposure" 'BEGIN { exit !(e != "" && e <= 3.0) }' ||
        { echo "package-check: the service's exposure is ${exposure:-unknown}, above 3"; exit 1; }
    echo "package-check: units verified; the service's exposure is $exposure (no User= set: the drop-in's)"
else
    echo "package-check: no systemd-analyze here, units not verified"
fi
echo "package-check: $deb is as the docs say"
