#!/usr/bin/env bash
# Installs what building and testing need on Debian 12, as root or through sudo.
# Does nothing when every package is already there.
#   tools/setup-debian.sh [--fuzz] [--cross-arm64] [--browser] [--emulated-avx512]
# --fuzz adds clang and libFuzzer for the fuzz targets; --cross-arm64 the
# aarch64 cross compiler and qemu-user to run its tests; --browser Chromium,
# large, for the test that opens the HTML report in a real browser;
# --emulated-avx512 SIMDe, for the build that runs the AVX-512 kernel through
# portable code (-DOSTRIVANE_EMULATED_AVX512=ON).
set -euo pipefail

packages=(g++ gcc libgomp1 cmake make pkg-config libgtest-dev libbenchmark-dev python3 python3-scipy python3-matplotlib fonts-dejavu-core nlohmann-json3-dev
          python3-dev python3-numpy python3-pip python3-setuptools python3-wheel python3-pytest python3-venv)
for a in "$@"; do
    case $a in
        --fuzz) packages+=(clang-14 libclang-rt-14-dev libomp-14-dev) ;;
        --browser) packages+=(chromium) ;;
        --emulated-avx512) packages+=(libsimde-dev) ;;
        --cross-arm64) packages+=(g++-aarch64-linux-gnu libgomp1-arm64-cross libstdc++6-arm64-cross qemu-user googletest) ;;
        *) echo "setup-debian.sh: unknown option $a (known: --fuzz, --cross-arm64, --browser, --emulated-avx512)" >&2; exit 2 ;;
    esac
done

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

as_root=()
[ "$(id -u)" -ne 0 ] && as_root=(sudo)
"${as_root[@]}" apt-get update
DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
