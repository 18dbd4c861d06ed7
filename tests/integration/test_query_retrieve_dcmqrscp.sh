#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The query client (-f) and the retrieve client (-m) against DCMTK's dcmqrscp, loaded by
# storescu with four instances of three studies of two patients. Every query is made by
# findscu too, with the same keys, and both must see the same responses. The moves go to
# storescp, which writes what it receives, and to the tool's own looping store-and-echo server.
#
# usage: bash test_query_retrieve_dcmqrscp.sh <dicom-binary> <source-dir>

dicom=$(realpath "$1")
source_dir=$(realpath "$2")
source "$source_dir/tests/integration/lib.sh"
enter_work

root=1.2.826.0.1.3680043.9.7.2

# make_instance FILE PATIENTID NAME STUDY DATE SERIES SERIESNUMBER SOPCLASS MODALITY INSTANCE
# Writes a small image; the UIDs of study, series and instance hang below $root.
make_instance() {
    cat > "$1.dump" <<DUMP
(0002,0001) OB 00\01
(0002,0002) UI [$8]
(0002,0003) UI [$root.$4.$6.${10}]
(0002,0010) UI =LittleEndianExplicit
(0008,0016) UI [$8]
(0008,0018) UI [$root.$4.$6.${10}]
(0008,0020) DA [$5]
(0008,0030) TM [101010]
(0008,0050) SH [ACC$4]
(0008,0060) CS [$9]
(0010,0010) PN [$3]
(0010,0020) LO [$2]
(0010,0030) DA [19700101]
(0020,000d) UI [$root.$4]
(0020,000e) UI [$root.$4.$6]
(0020,0010) SH [S$4]
(0020,0011) IS [$7]
(0020,0013) IS [${10}]
(0028,0002) US 1
(0028,0004) CS [MONOCHROME2]
(0028,0010) US 2
(0028,0011) US 2
(0028,0100) US 16
(0028,0101) US 16
(0028,0102) US 15
(0028,0103) US 0
(7fe0,0010) OW 0001\0203\0405\0607
DUMP
    dump2dcm -q "$1.dump" "$1"
}

ct=1.2.840.10008.5.1.4.1.1.2
mr=1.2.840.10008.5.1.4.1.1.4
sc=1.2.840.10008.5.1.4.1.1.7
mkdir instances
make_instance instances/a1.dcm PAT001 Doe^John 1 20200102 1 1 $ct CT 1
make_instance instances/a2.dcm PAT001 Doe^John 1 20200102 1 1 $ct CT 2
make_instance instances/b1.dcm PAT001 Doe^John 2 20210304 1 7 $mr MR 1
make_instance instances/c1.dcm PAT002 Roe^Jane 3 20220506 1 3 $sc OT 1

qr_port=$(free_port)
store_port=$(free_port)
sc_port=$(free_port)
mkdir archive moved
dcmqrscp_config "$qr_port" "$work/archive" 16 "storescp = (DEST, 127.0.0.1, $store_port)" \
    "ourserver = (OURS, 127.0.0.1, $sc_port)" > qr.cfg

start_bg dcmqrscp -c qr.cfg > dcmqrscp.log 2>&1
wait_listening "$qr_port" || exit 1
check "storescu loads the archive" \
    timeout 60 storescu -aet LOADER -aec QRSCP 127.0.0.1 "$qr_port" instances/*.dcm

## C-FIND

# The responses of a listing, one line each, "gggg,eeee=value;..." in tag order, the lines
# sorted. (The patterns spell out their repetitions: mawk knows no intervals.) Ours: the element lines of the identifiers, each run beginning with the transfer
# syntax element that reception adds (not shown by findscu, so left out).
our_responses() {
    awk '
        /^\(0002, 0010,/ { if (n++) print line; line = ""; next }
        /^\([0-9a-f][0-9a-f][0-9a-f][0-9a-f], [0-9a-f][0-9a-f][0-9a-f][0-9a-f],/ {
            value = substr($0, index($0, ") ") + 2)
            if (value == "(null)") value = ""
            sub(/^"/, "", value); sub(/"$/, "", value); sub(/ +$/, "", value)
            line = line substr($0, 2, 4) "," substr($0, 8, 4) "=" value ";"
        }
        END { if (n) print line }
    ' "$1" | sort
}
# findscu's: the data set listings of its log, one per "Find Response" block (it shows the
# zero pad byte of a UID, which goes).
findscu_responses() {
    tr -d '\000' < "$1" | awk '
        /Find Response: [0-9]+ \(Pending\)/ { if (n++) print line; line = ""; next }
        /^I: \([0-9a-f][0-9a-f][0-9a-f][0-9a-f],[0-9a-f][0-9a-f][0-9a-f][0-9a-f]\) [A-Z][A-Z] / {
            value = ""
            if (match($0, /\[[^]]*\]/)) value = substr($0, RSTART + 1, RLENGTH - 2)
            sub(/ +$/, "", value)
            line = line substr($0, 5, 9) "=" value ";"
        }
        END { if (n) print line }
    ' | sort
}

keys=(-k 0008,0018 -k 0008,0020 -k 0008,0060 -k 0010,0010 -k 0010,0020 -k 0020,0011 -k 0020,0013)

# query NAME EXPECTED-COUNT "FINDSCU-KEYS" OUR-KEYS...: the same query made by both.
query() {
    local name=$1 count=$2 theirs=$3
    shift 3
    local status
    timeout 60 "$dicom" -l:FINDER -r:QRSCP -f 127.0.0.1 "$qr_port" "$@" \
        > "$name.out" 2> "$name.err"
    status=$?
    # shellcheck disable=SC2086
    timeout 60 findscu -S -aet FINDER -aec QRSCP "${keys[@]}" $theirs 127.0.0.1 "$qr_port" \
        > "$name.findscu" 2>&1
    our_responses "$name.out" > "$name.ours"
    findscu_responses "$name.findscu" > "$name.theirs"
    check "query $name: exit code 1 and nothing on standard error" \
        [ "$status" -eq 1 -a ! -s "$name.err" ]
    check "query $name: $count responses" [ "$(grep -c = "$name.ours")" -eq "$count" ]
    check "query $name: the same identifiers as findscu" diff "$name.ours" "$name.theirs"
    check "query $name: no group length lines" \
        bash -c "! grep -q '^([0-9a-f]\{4\}, 0000,' '$name.out'"
}

query all-studies 3 "-k 0008,0052=STUDY"
query patient 2 "-k 0008,0052=STUDY -k 0010,0020=PAT001" STUDY PAT001
query date 1 "-k 0008,0052=STUDY -k 0008,0020=20220506" STUDY "" 20220506
check "query by date finds Roe^Jane" grep -q '0010,0010=Roe^Jane;' date.ours

timeout 60 "$dicom" -l:FINDER -r:QRSCP -f 127.0.0.1 "$qr_port" PATIENT > patient-level.out \
    2> patient-level.err
status=$?
check "a level the study root does not know: the failure ends the query with 1, nothing shown" \
    [ "$status" -eq 1 -a ! -s patient-level.out -a ! -s patient-level.err ]

timeout 60 "$dicom" -l:FINDER -r:NOBODY -f 127.0.0.1 "$qr_port" > rejected.out 2> rejected.err
status=$?
check "an unknown called title is rejected: the three values, exit code 0" \
    [ "$status" -eq 0 -a "$(cat rejected.err)" = "AAssociateRJ: 1, 1, 7" ]

## C-MOVE

start_bg storescp -aet DEST -od moved "$store_port"
storescp_pid=$last_pid
wait_listening "$store_port" || exit 1
start_bg "$dicom" -sc "$sc_port" > sc.out 2> sc.err
sc_pid=$last_pid

progress=$'C-Move-Rsp: (1) Images sent/ (2) Image to go
C-Move-Rsp: (2) Images sent/ (1) Image to go
C-Move-Rsp: (3) Images sent/ (0) Image to go
C-Move 1 Complete'

# move NAME DESTINATION: PAT001's three instances to the destination.
move() {
    local status
    timeout 120 "$dicom" -l:"$2" -r:QRSCP -m 127.0.0.1 "$qr_port" STUDY PAT001 \
        > "$1.out" 2> "$1.err"
    status=$?
    check "move to $2: exit code 1" [ "$status" -eq 1 ]
    check "move to $2: three progress lines, then the completion line" \
        [ "$(cat "$1.err")" = "$progress" ]
    check "move to $2: nothing on standard output" [ ! -s "$1.out" ]
}

move to-storescp DEST
stop_bg "$storescp_pid"
for file in moved/*; do
    dcmdump -q +P 0008,0018 "$file" | sed 's/.*\[\(.*\)\].*/\1/'
done | sort > moved.uids
printf '%s\n' $root.1.1.1 $root.1.1.2 $root.2.1.1 | sort > expected.uids
check "storescp received exactly PAT001's three instances" diff moved.uids expected.uids
check "what storescp received equals what was archived" bash -c '
    for file in moved/*; do
        uid=$(dcmdump -q +P 0008,0018 "$file" | sed "s/.*\[\(.*\)\].*/\1/")
        original=$(grep -lF "[$uid]" instances/*.dump | head -1)
        diff <(dcmdump -q +L "${original%.dump}" | grep -v "^(0002,") \
             <(dcmdump -q +L "$file" | grep -v "^(0002,") > /dev/null || exit 1
    done'

if wait_listening "$sc_port"; then
    move to-our-server OURS
else
    check "dicom -sc listens as the move destination" false
fi
stop_bg "$sc_pid"

timeout 60 "$dicom" -l:NOWHERE -r:QRSCP -m 127.0.0.1 "$qr_port" STUDY PAT001 \
    > nowhere.out 2> nowhere.err
status=$?
check "a destination dcmqrscp does not know: its status as the error line, exit code 0" \
    [ "$status" -eq 0 -a "$(cat nowhere.err)" = "Remote DICOM Error code a801 (43009)" ]

finish
