#!/usr/bin/env bash
# Installs whatever this machine lacks to build and test kwzmaint (Debian),
# and any further packages named as arguments (the cross builds' compilers).
set -euo pipefail
packages=(cmake ninja-build g++ clang libclang-rt-14-dev libgtest-dev libgmock-dev libbenchmark-dev
          libcli11-dev nlohmann-json3-dev libhwy-dev time tmux python3)
# The results site: fmt builds its markup; chromium and tidy check it.
packages+=(libfmt-dev chromium tidy)
# The Debian package is checked as Debian would (scripts/package-check.sh).
packages+=(lintian)
# The cross builds' compilers and emulators, when named.
packages+=("$@")
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}" >&2
  SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}" >/dev/null
fi
