#!/usr/bin/env bash
# Installs what building and testing need on Debian 12, as root or through sudo.
# Does nothing when every package is already there.
set -euo pipefail

packages=(g++ libgomp1 cmake make libgtest-dev libbenchmark-dev gnuplot-nox python3 python3-scipy nlohmann-json3-dev)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

as_root=()
[ "$(id -u)" -ne 0 ] && as_root=(sudo)
"${as_root[@]}" apt-get update
DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
