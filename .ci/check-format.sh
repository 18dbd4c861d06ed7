#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Fails when a tracked C++ source is not formatted as the committed .clang-format says.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format-14 --dry-run -Werror
echo "formatting: ok"
