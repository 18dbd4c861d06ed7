#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the Debian packages that building and testing need, when any is missing.
set -euo pipefail
# dpkg-dev, file: the Debian package (dpkg-shlibdeps); lintian: checking it; groff-base, mandoc:
# checking the man page; libssl-dev: TLS; openssl: certificates for the TLS tests.
packages=(cmake make g++ googletest libgtest-dev libbenchmark-dev dcmtk python3 clang-14 clang-format-14 libclang-rt-14-dev
    dpkg-dev file lintian groff-base mandoc libssl-dev openssl)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
