#!/usr/bin/env bash
# The store client (-t) with the files DCMTK made (tests/fixtures/dcmtk, see
# make-dcmtk-files.sh there): every long-form VR in three encodings, and compressed images
# (RLE, JPEG lossless and baseline, JPEG-LS, and img2dcm's wrapped JPEG).
# - storescp +xa receives each one, and dcmdump shows the same elements in what it wrote as in
#   the source (group 0002 and group lengths aside), values and fragments byte for byte.
# - A compressed file travels in its own transfer syntax, an uncompressed one in implicit VR
#   little endian.
# - A storescp that takes uncompressed syntaxes only, and the tool's own storage server, refuse
#   the one context of a compressed file: "failed to connect", and nothing is stored.
#
# usage: bash test_store_dcmtk_files.sh <dicom-binary> <source-dir>
set -u

dicom=$(realpath "$1")
source_dir=$(realpath "$2")
source "$source_dir/tests/integration/lib.sh"
cd "$work" || exit 1

cp "$source_dir"/tests/fixtures/dcmtk/*.dcm . || exit 1
long_form=(long-form.dcm long-form-big.dcm long-form-big-undefined.dcm long-form-implicit.dcm)
compressed=(rle.dcm jpeg-lossless.dcm jpeg-baseline.dcm jpeg-ls.dcm img2dcm.dcm)

# The transfer syntax UID of a file's meta information (a received data set may repeat the
# element).
syntax_of() {
    dcmdump -q -Un +P 0002,0010 "$1" | head -n 1 | sed -e 's/^[^[]*\[//' -e 's/\].*$//'
}

# expect_delivered FILE SYNTAX: FILE was stored silently, storescp wrote one file, in SYNTAX,
# with the elements of FILE.
expect_delivered() {
    local file=$1 syntax=$2 written
    check "$file to storescp +xa: silent, exit code 1" \
        [ "$status" -eq 1 -a ! -s "$file.err" -a ! -s "$file.out" ]
    written=$(ls received/* 2> /dev/null | head -1)
    if [ -z "$written" ]; then
        check "$file to storescp +xa: a file was written" false
        return
    fi
    mv "$written" "received-$file"
    check "$file to storescp +xa: received in $syntax" \
        [ "$(syntax_of "received-$file")" = "$syntax" ]
    elements "$file" > "$file.original"
    elements "received-$file" > "$file.received"
    check "$file to storescp +xa: the data set arrived element by element as it was" \
        diff "$file.original" "$file.received"
}

## storescp accepting every transfer syntax

port=$(free_port)
mkdir received
start_bg storescp +xa -od received "$port" > storescp.log 2>&1
storescp_pid=$last_pid
wait_listening "$port" || exit 1
for file in "${long_form[@]}"; do
    store "$file" "$port"
    expect_delivered "$file" 1.2.840.10008.1.2
done
for file in "${compressed[@]}"; do
    store "$file" "$port"
    expect_delivered "$file" "$(syntax_of "$file")"
done
stop_bg "$storescp_pid"

## peers that take uncompressed syntaxes only

strict_port=$(free_port)
mkdir strict
start_bg storescp -od strict "$strict_port" > storescp-strict.log 2>&1
strict_pid=$last_pid
wait_listening "$strict_port" || exit 1
for file in "${compressed[@]}"; do
    store "$file" "$strict_port"
    check "$file to a storescp without +xa: failed to connect, exit code 1" \
        [ "$status" -eq 1 -a "$(cat "$file.err")" = "failed to connect" ]
done
check "a storescp without +xa stored nothing" [ -z "$(ls strict)" ]
stop_bg "$strict_pid"

ss_port=$(free_port)
start_bg "$dicom" -ss "$ss_port" > ss.out 2> ss.err
ss_pid=$last_pid
wait_listening "$ss_port" || exit 1
store jpeg-baseline.dcm "$ss_port"
check "a compressed file to dicom -ss: failed to connect, exit code 1" \
    [ "$status" -eq 1 -a "$(cat jpeg-baseline.dcm.err)" = "failed to connect" ]
store long-form-big.dcm "$ss_port"
check "a big endian file with every long-form VR to dicom -ss: silent" \
    [ "$status" -eq 1 -a ! -s long-form-big.dcm.err ]
stop_bg "$ss_pid"

finish
