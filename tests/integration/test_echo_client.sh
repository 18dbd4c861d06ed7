#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The verification client (dicom -e) against DCMTK's storescp and dcmqrscp, and against the
# tool's own echo server: the dumps and element lines on standard output, the progress and
# element lines on standard error, the exit codes, the request's bytes as storescp sees them,
# and the rejection line for a refused association.
#
# usage: bash test_echo_client.sh <dicom-binary> <source-dir>

dicom=$(realpath "$1")
source_dir=$(realpath "$2")
source "$source_dir/tests/integration/lib.sh"
enter_work

# The listing of one response: "Object:" lines on standard error, each but the first led by
# the element's identity ("%8.8x   "), which also stands alone at the end.
object_lines() {
    sed -E 's/^[0-9a-f]{8}   //' "$1" | grep '^Object: ' || true
}

# --- A C-ECHO to storescp -------------------------------------------------------------------
port=$(free_port)
start_bg storescp -ll trace "$port" > storescp.log 2>&1
storescp_pid=$last_pid
wait_listening "$port"

timeout 60 "$dicom" -e 127.0.0.1 "$port" > echo.out 2> echo.err
status=$?
check "an answered echo exits with 1" [ "$status" -eq 1 ]

expected_request=$'A-ASSOCIATE-RQ Packet Dump\n
\tCalling Application Title : "none            "
\tCalled Application Title : "none            "
\tApplication Context : "1.2.840.10008.3.1.1.1"
\tNumber of Proposed Presentation Contexts: 1
\tPresentation Context 0 "1.2.840.10008.1.1"
\t\tTransfer Syntax: "1.2.840.10008.1.2"'
check "the request dump opens standard output" \
    [ "$(head -n 8 echo.out)" = "$expected_request" ]

answer_dump() {
    local id
    [ "$(sed -n 9p echo.out)" = 'A-ASSOCIATE-AC Packet Dump' ] && [ -z "$(sed -n 10p echo.out)" ] &&
        [ "$(sed -n 11,13p echo.out)" = $'\tCalling Application Title : "none            "
\tCalled Application Title : "none            "
\tApplication Context : "1.2.840.10008.3.1.1.1"' ] &&
        [ "$(sed -n 14p echo.out)" = $'\tNumber of Accepted Presentation Contexts: 1' ] &&
        id=$(sed -n 15p echo.out | sed -nE 's/^\t\[0\] Presentation Context ID=([0-9]+)$/\1/p') &&
        [ -n "$id" ] && [ $((id % 2)) -eq 1 ] &&
        [ "$(sed -n 16p echo.out)" = $'\t\tTransfer Syntax: "1.2.840.10008.1.2"' ]
}
check "the answer dump follows, with one odd context ID" answer_dump

# storescp's C-ECHO-RSP (group length 66: the class UID padded to 18, four 2-byte values), then
# the transfer syntax element that reception adds.
expected_elements='(0000, 0000, 04, UL, CommandGroupLength) 66
(0000, 0002, 18, UI, AffectedSOPClassUID) "1.2.840.10008.1.1"
(0000, 0100, 02, US, CommandField) 32816 
(0000, 0120, 02, US, MessageIDBeingRespondedTo) 1 
(0000, 0800, 02, US, CommandDataSetType) 257 
(0000, 0900, 02, US, Status) 0 '
check "the response's command elements are listed on standard output" \
    [ "$(sed -n '17,22p' echo.out)" = "$expected_elements" ]
check "reception adds the transfer syntax element" \
    grep -qxF '(0002, 0010, 17, UI, TransferSyntaxUID) "1.2.840.10008.1.2"' echo.out

expected_objects='Object: (0000, 0000), 4 Length
Object: (0000, 0002), 18 Length
Object: (0000, 0100), 2 Length
Object: (0000, 0120), 2 Length
Object: (0000, 0800), 2 Length
Object: (0000, 0900), 2 Length
Object: (0002, 0000), 4 Length
Object: (0002, 0010), 17 Length'
check "standard error shows the send, the wait and one Object line per element" \
    [ "$(head -n 2 echo.err)" = $'Sending CEcho-RQ 1\nWaiting for CEcho-RSP' -a \
        "$(object_lines echo.err)" = "$expected_objects" ]
identities() {
    [ "$(sed -E -n '4,$s/^([0-9a-f]{8})   Object: .*/x/p' echo.err | wc -l)" -eq 7 ] &&
        [ -n "$(tail -c 11 echo.err | grep -E '^[0-9a-f]{8}   $')" ]
}
check "each element's identity precedes the next line on standard error" identities

# With two free texts the request grows by (9999,0300) and (9999,0400), 12 bytes each (ABC
# padded to 4), and the group length of group 0000 stays 56: 74 bytes of P-DATA-TF body
# without them, 98 with them.
timeout 60 "$dicom" -e 127.0.0.1 "$port" ABC DEFG > texts.out 2> texts.err
status=$?
check "an echo with two texts exits with 1" [ "$status" -eq 1 ]
stop_bg "$storescp_pid"
pdata_lengths=$(grep -oE 'Read PDU HEAD TCP: type: 04, length: [0-9]+' storescp.log |
    sed 's/.*length: //' | tr '\n' ' ')
check "storescp received commands of 74 and then 98 bytes (got: $pdata_lengths)" \
    [ "$pdata_lengths" = "74 98 " ]
check "storescp saw the free texts and no group length of their own" \
    grep -q 'Element (9999,0400)' storescp.log
check "storescp saw no (9999,0000)" bash -c "! grep -q 'Element (9999,0000)' storescp.log"

# --- Refused associations -------------------------------------------------------------------
# storescp --refuse rejects permanently as service user, no reason given.
port=$(free_port)
start_bg storescp --refuse "$port" > refuse.log 2>&1
refuse_pid=$last_pid
wait_listening "$port"
timeout 60 "$dicom" -e 127.0.0.1 "$port" > refused.out 2> refused.err
status=$?
stop_bg "$refuse_pid"
check "a refused association exits with 0" [ "$status" -eq 0 ]
check "the refusal prints the rejection line alone on standard error" \
    [ "$(cat refused.err)" = "AAssociateRJ: 1, 1, 1" ]
check "the request is still dumped" [ "$(head -n 8 refused.out)" = "$expected_request" ]

# dcmqrscp rejects a called AE title it does not know: permanent, service user, reason 7.
mkdir db
port=$(free_port)
dcmqrscp_config "$port" "$work/db" 4 > dcmqrscp.cfg
start_bg dcmqrscp -c dcmqrscp.cfg > dcmqrscp.log 2>&1
dcmqrscp_pid=$last_pid
wait_listening "$port"
timeout 60 "$dicom" -l:ME -r:UNKNOWN 127.0.0.1 "$port" > unknown.out 2> unknown.err
status=$?
check "an unknown called title exits with 0" [ "$status" -eq 0 ]
check "an unknown called title gives AAssociateRJ: 1, 1, 7" \
    [ "$(cat unknown.err)" = "AAssociateRJ: 1, 1, 7" ]
check "the request carries the titles typed, padded to 16" \
    [ "$(sed -n 3,4p unknown.out)" = $'\tCalling Application Title : "ME              "
\tCalled Application Title : "UNKNOWN         "' ]
timeout 60 "$dicom" -r:QRSCP 127.0.0.1 "$port" > known.out 2> known.err
status=$?
stop_bg "$dcmqrscp_pid"
check "the known called title is answered (exit 1)" [ "$status" -eq 1 ]

# Nobody listening: the values of a fresh association's reject record.
port=$(free_port)
timeout 60 "$dicom" 127.0.0.1 "$port" > nobody.out 2> nobody.err
status=$?
check "no listener exits with 0 and AAssociateRJ: 1, 3, 1" \
    [ "$status" -eq 0 -a "$(cat nobody.err)" = "AAssociateRJ: 1, 3, 1" ]

# --- Against the tool's own echo server -----------------------------------------------------
# The server lists the request as it arrives: the texts in group 9999 with a group length
# computed on reception, the message ID 1.
port=$(free_port)
timeout 60 "$dicom" -1 -se "$port" > own-server.out 2> own-server.err &
server_pid=$!
wait_listening "$port"
timeout 60 "$dicom" -e 127.0.0.1 "$port" ABC "" > own.out 2> own.err
status=$?
wait "$server_pid"
server_status=$?
check "the echo to dicom -se exits with 1, and the server with 1" \
    [ "$status" -eq 1 -a "$server_status" -eq 1 ]
check "dicom -se lists the request with the text in (9999,0300)" \
    [ "$(cat own-server.err)" = 'Object: (0000, 0000), 4 Length
Object: (0000, 0002), 18 Length
Object: (0000, 0100), 2 Length
Object: (0000, 0110), 2 Length
Object: (0000, 0800), 2 Length
Object: (0002, 0000), 4 Length
Object: (0002, 0010), 17 Length
Object: (9999, 0000), 4 Length
Object: (9999, 0300), 4 Length' ]
check "its answer responds to message ID 1 with status 0" \
    grep -qzF $'(0000, 0120, 02, US, MessageIDBeingRespondedTo) 1 \n(0000, 0800, 02, US, CommandDataSetType) 257 \n(0000, 0900, 02, US, Status) 0 \n' own.out

finish
