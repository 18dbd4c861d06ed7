#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The manual page doc/dicom.1 is lint clean, as .ci/check-install.sh wants it installed: no
# warning from groff -ww, no message from mandoc -T lint (style ones included, such as an input
# line longer than 80 bytes).
#
# usage: bash test_manual_page.sh <dicom-binary> <source-dir>
set -u

source_dir=$(realpath "$2")
page=$source_dir/doc/dicom.1
source "$source_dir/tests/integration/lib.sh"
cd "$work" || exit 1

groff -man -ww -z "$page" > groff.out 2>&1
status=$?
check "groff -ww: exit 0 and no warning" [ "$status" -eq 0 -a ! -s groff.out ]
mandoc -T lint "$page" > mandoc.out 2>&1
status=$?
cat mandoc.out
check "mandoc -T lint: exit 0 and no message" [ "$status" -eq 0 -a ! -s mandoc.out ]

finish
