#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The store client (-t) against DCMTK's storescp and the tool's own storage server: files of
# several SOP classes in implicit and explicit VR little endian, explicit VR big endian and
# without meta information must arrive element by element as they were (group 0002 and group
# lengths aside); a class the peer refuses (the association then released), a file without SOP
# class (refused before any association), a file that cannot be loaded (after the library's
# reason) and a peer that is not there each give their one message; the exit code is always 1.
#
# usage: bash test_store_client.sh <dicom-binary> <source-dir>

dicom=$(realpath "$1")
source_dir=$(realpath "$2")
source "$source_dir/tests/integration/lib.sh"
cd "$work" || exit 1

root=1.2.826.0.1.3680043.9.7.5

# make_image FILE SOPCLASS MODALITY INSTANCE: a small image in explicit VR little endian.
make_image() {
    cat > "$1.dump" <<DUMP
(0002,0001) OB 00\01
(0002,0002) UI [$2]
(0002,0003) UI [$root.$4]
(0002,0010) UI =LittleEndianExplicit
(0008,0016) UI [$2]
(0008,0018) UI [$root.$4]
(0008,0060) CS [$3]
(0010,0010) PN [Doe^Jane]
(0010,0020) LO [PAT$4]
(0020,000d) UI [$root.$4.1]
(0020,000e) UI [$root.$4.1.1]
(0028,0002) US 1
(0028,0004) CS [MONOCHROME2]
(0028,0010) US 2
(0028,0011) US 3
(0028,0100) US 16
(0028,0101) US 12
(0028,0102) US 11
(0028,0103) US 0
(0028,1050) DS [40]
(0028,1051) DS [400]
(7fe0,0010) OW 0102\0304\0506\0708\090a\0b0c
DUMP
    dump2dcm -q "$1.dump" "$1"
}

dump2dcm -q "$source_dir/tests/fixtures/view-base.dump" sc-explicit.dcm || exit 1
dcmconv -q +ti sc-explicit.dcm sc-implicit.dcm || exit 1
dcmconv -q +tb sc-explicit.dcm sc-big.dcm || exit 1
dcmconv -q -F +ti sc-explicit.dcm sc-bare.dcm || exit 1
make_image ct-explicit.dcm 1.2.840.10008.5.1.4.1.1.2 CT 1 || exit 1
make_image mr.dcm 1.2.840.10008.5.1.4.1.1.4 MR 2 || exit 1
dcmconv -q +ti mr.dcm mr-implicit.dcm || exit 1
dcmconv -q +tb mr.dcm mr-big.dcm || exit 1
make_image private.dcm 1.2.826.0.1.3680043.9.7.5.99 OT 3 || exit 1
dcmodify -q -nb -ea "(0008,0016)" -o no-class.dcm sc-explicit.dcm 2> /dev/null ||
    { cp sc-explicit.dcm no-class.dcm && dcmodify -q -nb -ea "(0008,0016)" no-class.dcm; }
files=(sc-explicit.dcm sc-implicit.dcm sc-big.dcm sc-bare.dcm ct-explicit.dcm mr-implicit.dcm
    mr-big.dcm)

## storescp

port=$(free_port)
mkdir received
start_bg storescp -v -od received "$port" > storescp.log 2>&1
storescp_pid=$last_pid
wait_listening "$port" || exit 1

for file in "${files[@]}"; do
    store "$file" "$port"
    check "$file to storescp: silent, exit code 1" [ "$status" -eq 1 -a ! -s "$file.err" -a ! -s "$file.out" ]
    written=$(ls received/* 2> /dev/null | head -1)
    if [ -z "$written" ]; then
        check "$file to storescp: a file was written" false
        continue
    fi
    mv "$written" "received-$file"
    elements "$file" > "$file.original"
    elements "received-$file" > "$file.received"
    check "$file to storescp: the data set arrived element by element as it was" \
        diff "$file.original" "$file.received"
done
check "the association was requested by the calling title caller" \
    bash -c "dcmdump -q +P 0002,0016 received-sc-explicit.dcm | grep -q '\[caller\]'"

store private.dcm "$port"
check "a class storescp does not take: failed to connect, exit code 1" \
    [ "$status" -eq 1 -a "$(cat private.dcm.err)" = "failed to connect" ]
stop_bg "$storescp_pid"
check "the association that carries nothing is released, not dropped" \
    bash -c "grep -A 1 'no valid presentation contexts' storescp.log | grep -q 'Association Release' &&
        ! grep -q 'Association Aborted' storescp.log"

pm_port=$(free_port)
start_bg storescp -pm --ignore "$pm_port" > storescp-pm.log 2>&1
pm_pid=$last_pid
wait_listening "$pm_port" || exit 1
store private.dcm "$pm_port"
check "the same class to a promiscuous storescp: silent" [ "$status" -eq 1 -a ! -s private.dcm.err ]
stop_bg "$pm_pid"

## the tool's own storage server

ss_port=$(free_port)
start_bg "$dicom" -ss "$ss_port" > ss.out 2> ss.err
ss_pid=$last_pid
if wait_listening "$ss_port"; then
    for file in "${files[@]}" private.dcm; do
        store "$file" "$ss_port"
        check "$file to dicom -ss: silent, exit code 1" [ "$status" -eq 1 -a ! -s "$file.err" ]
    done
    associations=$(grep -o 'Connected by address' ss.out | wc -l)
    store no-class.dcm "$ss_port"
    check "a file without SOP class: refused before any association, exit code 1" \
        [ "$status" -eq 1 -a "$(cat no-class.dcm.err)" = \
        "no usable SOP class UID (0008,0016) in no-class.dcm" -a \
        "$(grep -o 'Connected by address' ss.out | wc -l)" = "$associations" ]
else
    check "dicom -ss listens" false
fi
stop_bg "$ss_pid"

## failures before any transfer

store missing.dcm "$ss_port"
check "a missing file: failed to load, exit code 1" \
    [ "$status" -eq 1 -a "$(cat missing.dcm.err)" = "failed to load missing.dcm" ]
check "a missing file: the system's reason first" \
    [ "$(cat missing.dcm.out)" = \
    "DICOM ERROR File cannot be opened during load of DCM file: No such file or directory" ]
head -c 300 sc-explicit.dcm > cut.dcm
store cut.dcm "$ss_port"
check "a file cut inside an element: failed to load, exit code 1" \
    [ "$status" -eq 1 -a "$(tail -1 cut.dcm.err)" = "failed to load cut.dcm" ]
store sc-explicit.dcm "$ss_port"
check "nobody listening: failed to connect, exit code 1" \
    [ "$status" -eq 1 -a "$(cat sc-explicit.dcm.err)" = "failed to connect" ]

finish
