#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the fuzz targets with clang and runs each one briefly over its committed seed corpus,
# for CI. Fails on any finding: a crash or sanitizer report, a leak, an input slower than 10 s,
# or an allocation beyond the cap (a huge declared length must fail, not be allocated).
#
# usage: fuzz/run-smoke.sh [seconds-per-target]   (default 30)
# The build directory is build-fuzz in the source tree, or $DICOM_FUZZ_BUILD. Findings are kept
# in <build>/fuzz-findings/<target>/.
set -euo pipefail

source=$(cd "$(dirname "$0")/.." && pwd)
build=${DICOM_FUZZ_BUILD:-$source/build-fuzz}
seconds=${1:-30}

# Inputs are small, so no allocation has a reason to come near the cap.
limits=(-rss_limit_mb=2048 -malloc_limit_mb=256 -timeout=10 -max_len=65536)

# Every fuzz/<target>.cpp is a target; its seeds are in fuzz/corpus/<target>/ when that exists.
targets=()
for target_source in "$source"/fuzz/*.cpp; do
    targets+=("$(basename "$target_source" .cpp)")
done

CC=clang-14 CXX=clang++-14 cmake -S "$source" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
    -DDICOM_FUZZ=ON -DDICOM_BENCH=OFF > /dev/null
cmake --build "$build" -j "$(nproc)" --target "${targets[@]}"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
for target in "${targets[@]}"; do
    mkdir -p "$work/$target/corpus" "$work/$target/findings"
    log=$work/$target/log
    # New inputs go to the scratch corpus (the first directory); the committed one is only read.
    corpora=("$work/$target/corpus")
    [ -d "$source/fuzz/corpus/$target" ] && corpora+=("$source/fuzz/corpus/$target")
    if "$build/fuzz/$target" "${limits[@]}" -max_total_time="$seconds" -print_final_stats=1 \
        -artifact_prefix="$work/$target/findings/" "${corpora[@]}" > "$log" 2>&1; then
        runs=$(awk '/stat::number_of_executed_units/ { print $2 }' "$log")
        echo "ok   - $target: ${runs:-?} inputs in ${seconds} s, no finding"
    else
        echo "FAIL - $target: finding (log below, inputs in $build/fuzz-findings/$target/)"
        mkdir -p "$build/fuzz-findings/$target"
        cp -r "$work/$target/findings/." "$build/fuzz-findings/$target/"
        tail -n 60 "$log"
        failed=1
    fi
done
exit "$failed"
