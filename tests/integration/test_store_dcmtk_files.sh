#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The store client (-t) with every file of tests/fixtures/dcmtk (see make-dcmtk-files.sh
# there): every long-form VR in three encodings, a bare big endian data set, a meta without
# (0002,0010), UN elements of undefined length, an image, compressed images (RLE, JPEG lossless
# and baseline, JPEG-LS, and img2dcm's wrapped JPEG), and files that must not go as they are.
# - storescp +xa +B receives each file that can go, and dcmdump shows the same elements in what
#   it wrote as in the source (group 0002 and group lengths aside), values and fragments byte
#   for byte, UN elements of undefined length as the sequences they are. A compressed file
#   travels in its own transfer syntax; any other file, also one whose meta names JPEG baseline
#   over native pixel data, in implicit VR little endian. The (0002,0010) that travels inside
#   the data set names the syntax it travelled in, as the meta storescp writes does.
# - An implicit VR data set under a meta naming JPEG baseline, with encapsulated pixel data,
#   travels in JPEG baseline in a form that dcmdump reads: its elements as UN, its sequences as
#   SQ, its pixel data as OB, the fragments byte for byte.
# - A file without (0008,0016) (a DICOMDIR among them), and encapsulated pixel data that no
#   transfer syntax of the file names, are refused with their message before any association;
#   a file cut short fails to load.
# - A storescp that takes uncompressed syntaxes only, and the tool's own storage server, refuse
#   the one context of a compressed file: "failed to connect", and nothing is stored.
#
# usage: bash test_store_dcmtk_files.sh <dicom-binary> <source-dir>

dicom=$(realpath "$1")
source_dir=$(realpath "$2")
source "$source_dir/tests/integration/lib.sh"
cd "$work" || exit 1

cp "$source_dir"/tests/fixtures/dcmtk/*.dcm . || exit 1
uncompressed=(long-form.dcm long-form-big.dcm long-form-big-undefined.dcm long-form-implicit.dcm
    bare-big.dcm meta-without-syntax.dcm un-sequences.dcm un-sequences-big.dcm image.dcm
    jpeg-meta-native.dcm)
compressed=(rle.dcm jpeg-lossless.dcm jpeg-baseline.dcm jpeg-ls.dcm img2dcm.dcm)
# The files refused before any association, each with its message.
declare -A refusal=(
    [no-sop-class.dcm]="no usable SOP class UID (0008,0016) in no-sop-class.dcm"
    [dicomdir.dcm]="no usable SOP class UID (0008,0016) in dicomdir.dcm"
    [bare-encapsulated.dcm]="encapsulated pixel data without a compressed transfer syntax in bare-encapsulated.dcm"
    [explicit-meta-encapsulated.dcm]="encapsulated pixel data without a compressed transfer syntax in explicit-meta-encapsulated.dcm"
    [implicit-first-3000.dcm]="no usable SOP class UID (0008,0016) in implicit-first-3000.dcm"
    [implicit-private-sequence-first.dcm]="no usable SOP class UID (0008,0016) in implicit-private-sequence-first.dcm"
)
unloadable=(cut-last-item.dcm cut-dicomdir.dcm)

# What to compare a received file with where dcmdump shows its source otherwise than its
# implicit VR form: the form dcmconv +ti makes of image.dcm, whose OB pixel data read back as
# OW, and whose data set jpeg-meta-native.dcm holds under a meta that DCMTK cannot read it by.
dcmconv -q +ti image.dcm image-implicit.dcm || exit 1
declare -A reference=([image.dcm]=image-implicit.dcm [jpeg-meta-native.dcm]=image-implicit.dcm)

# Every fixture is stored: a new one goes into one of the lists above.
listed=" ${uncompressed[*]} ${compressed[*]} ${!refusal[*]} ${unloadable[*]} "
listed+="jpeg-meta-implicit-encapsulated.dcm "
for fixture in "$source_dir"/tests/fixtures/dcmtk/*.dcm; do
    file=$(basename "$fixture")
    check "fixture $file is in a list above" [ -z "${listed##* $file *}" ]
done

# The transfer syntax UID of a file's meta information (a received data set may repeat the
# element).
syntax_of() {
    dcmdump -q -Un +P 0002,0010 "$1" | head -n 1 | sed -e 's/^[^[]*\[//' -e 's/\].*$//'
}

# Every transfer syntax UID in a file, the meta's and one that a data set carries, each once.
syntaxes_in() {
    dcmdump -q -Un +P 0002,0010 "$1" | sed -e 's/^[^[]*\[//' -e 's/\].*$//' | sort -u
}

# The number of associations storescp -v has logged so far.
associations() {
    grep -c 'Association Received' storescp.log
}

# expect_delivered FILE SYNTAX REFERENCE [DCMDUMP-OPTION...]: FILE was stored silently,
# storescp wrote one file, in SYNTAX, with the elements of REFERENCE (as dcmdump shows both with
# the options given).
expect_delivered() {
    local file=$1 syntax=$2 reference=$3 written
    check "$file to storescp +xa +B: silent, exit code 1" \
        [ "$status" -eq 1 -a ! -s "$file.err" -a ! -s "$file.out" ]
    written=$(ls received/* 2> /dev/null | head -1)
    if [ -z "$written" ]; then
        check "$file to storescp +xa +B: a file was written" false
        return
    fi
    mv "$written" "received-$file"
    check "$file to storescp +xa +B: received in $syntax" \
        [ "$(syntax_of "received-$file")" = "$syntax" ]
    check "$file to storescp +xa +B: a (0002,0010) in the data set names $syntax too" \
        [ "$(syntaxes_in "received-$file")" = "$syntax" ]
    elements "$reference" "${@:4}" > "$file.original"
    elements "received-$file" "${@:4}" > "$file.received"
    check "$file to storescp +xa +B: the data set arrived element by element as it was" \
        diff "$file.original" "$file.received"
}

## storescp accepting every transfer syntax, writing what it receives bit for bit

port=$(free_port)
mkdir received
start_bg storescp -v +xa +B -od received "$port" > storescp.log 2>&1
storescp_pid=$last_pid
wait_listening "$port" || exit 1
for file in "${uncompressed[@]}"; do
    store "$file" "$port"
    expect_delivered "$file" 1.2.840.10008.1.2 "${reference[$file]:-$file}"
done
for file in "${compressed[@]}"; do
    store "$file" "$port"
    expect_delivered "$file" "$(syntax_of "$file")" "$file"
done
# Its reference is the file its data set was made from; dcmdump converts its UN elements by its
# dictionary.
file=jpeg-meta-implicit-encapsulated.dcm
store "$file" "$port"
expect_delivered "$file" 1.2.840.10008.1.2.4.50 jpeg-baseline.dcm +uc
# The check above holds for these two because their data sets carry (0002,0010): the meta's
# and the data set's are both there.
for file in long-form-big.dcm jpeg-meta-implicit-encapsulated.dcm; do
    check "$file to storescp +xa +B: the data set carries (0002,0010)" \
        [ "$(dcmdump -q +P 0002,0010 "received-$file" | wc -l)" -eq 2 ]
done
for file in "${!refusal[@]}"; do
    before=$(associations)
    store "$file" "$port"
    check "$file: refused with its message, exit code 1" \
        [ "$status" -eq 1 -a "$(cat "$file.err")" = "${refusal[$file]}" -a ! -s "$file.out" ]
    check "$file: no association, nothing stored" \
        [ "$(associations)" = "$before" -a -z "$(ls received)" ]
done
for file in "${unloadable[@]}"; do
    before=$(associations)
    store "$file" "$port"
    check "$file: failed to load, exit code 1" \
        [ "$status" -eq 1 -a "$(tail -n 1 "$file.err")" = "failed to load $file" ]
    check "$file: no association, nothing stored" \
        [ "$(associations)" = "$before" -a -z "$(ls received)" ]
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
