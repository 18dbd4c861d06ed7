#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The gateway's b mode (dicom -fb) with DCMTK peers: movescu asks dcmqrscp, through the
# gateway, to move studies to X127.0.0.1; the gateway hands dcmqrscp the destination "GATEWAY"
# instead, which dcmqrscp's host table maps to 127.0.0.1:1233, where the return gateway that
# the first move started listens and forwards the storage requests to storescp at port 1234.
# Then the same over TLS from the mover: a gateway with --tls-listen, whose return gateway
# reaches storescp +tls over TLS.
#
# The return gateway's ports are fixed. The script skips when something else listens on them,
# and takes a lock so that no two runs of it (from different build directories) overlap.
#
# usage: bash test_gateway_return.sh <dicom-binary> <source-dir>

dicom=$(realpath "$1")
source_dir=$(realpath "$2")
source "$source_dir/tests/integration/lib.sh"
enter_work

exec 9> /tmp/dicom-gateway-return-ports.lock
if ! flock -w 500 9; then
    skip "another run kept the return gateway's ports 1233 and 1234 for too long"
fi
listening() {
    grep -q ":$(printf '%04X' "$1") [0-9A-F:]* 0A " /proc/net/tcp /proc/net/tcp6 2>/dev/null
}
if listening 1233 || listening 1234; then
    skip "port 1233 or 1234 is in use; the return gateway needs both"
fi

study_uid() { echo "1.2.826.0.1.3680043.9.7.3.$1"; }

# make_file NAME STUDY INSTANCE: a small secondary capture image.
make_file() {
    local study
    study=$(study_uid "$2")
    printf '\0\0\0\0' > "$1.raw"
    cat > "$1.dump" <<EOF
(0008,0016) UI =SecondaryCaptureImageStorage
(0008,0018) UI [$study.$3]
(0008,0060) CS [OT]
(0010,0010) PN [Return^Patient]
(0010,0020) LO [RET$2]
(0020,000d) UI [$study]
(0020,000e) UI [$study.1]
(0020,0013) IS [$3]
(0028,0002) US 1
(0028,0004) CS [MONOCHROME2]
(0028,0010) US 1
(0028,0011) US 2
(0028,0100) US 16
(0028,0101) US 16
(0028,0102) US 15
(0028,0103) US 0
(7fe0,0010) OW =$1.raw
EOF
    dump2dcm -q +ti "$1.dump" "$1.dcm"
}
make_file a1 1 1
make_file a2 1 2
make_file a3 1 3
make_file b1 2 1

qr_port=$(free_port)
gw_port=$(free_port)
mkdir db received
dcmqrscp_config "$qr_port" "$work/db" 16 "gateway = (GATEWAY, 127.0.0.1, 1233)" > qr.cfg
start_bg dcmqrscp -d -c qr.cfg > dcmqrscp.log 2>&1
qr_pid=$last_pid
wait_listening "$qr_port"
timeout 60 storescu -aet LOADER -aec QRSCP 127.0.0.1 "$qr_port" a1.dcm a2.dcm a3.dcm b1.dcm \
    > load.log 2>&1 || exit 1

start_bg storescp -od received 1234 > storescp.log 2>&1
scp_pid=$last_pid
wait_listening 1234
start_bg "$dicom" -fb "$gw_port" 127.0.0.1 "$qr_port" 1 1 > gateway.out 2> gateway.err
gw_pid=$last_pid
wait_listening "$gw_port"

move() {
    timeout 60 movescu -v -S -aet MOVER -aec QRSCP -aem X127.0.0.1 127.0.0.1 "$gw_port" \
        -k QueryRetrieveLevel=STUDY -k StudyInstanceUID="$(study_uid "$1")"
}
received_from() { grep -a -l "$(study_uid "$1")" received/* 2>/dev/null | wc -l; }

move 1 > move1.log 2>&1
check "the first move succeeds" \
    grep -q 'Received Final Move Response (Success)' move1.log
check "it started the return gateway on port 1233" listening 1233
check "the three instances of the study reach storescp at port 1234" [ "$(received_from 1)" -eq 3 ]
check "dcmqrscp was told to move to GATEWAY" \
    grep -q 'Move Destination *: GATEWAY' dcmqrscp.log
check "the return gateway forwarded the three storage requests" \
    [ "$(grep -c '^Forwarding CSTORE-RQ 1$' gateway.err)" -eq 3 ]

move 2 > move2.log 2>&1
check "a second move, on an association of its own, succeeds" \
    grep -q 'Received Final Move Response (Success)' move2.log
check "its instance reaches storescp through the same return gateway" [ "$(received_from 2)" -eq 1 ]
stop_bg "$gw_pid"
stop_bg "$scp_pid"
stop_bg "$qr_pid"
check "only the first move started a return gateway" \
    [ "$(grep -o 'Start return connection  to [^ ]*' gateway.out)" = \
        "Start return connection  to X127.0.0.1" ]
check "the gateway reported no sanitizer findings" \
    bash -c "! grep -a -q 'Sanitizer\|runtime error' gateway.err"

# Over TLS from the mover (--tls-listen): the return gateway takes dcmqrscp's plain connections,
# as the gateway reaches dcmqrscp, and reaches storescp +tls at port 1234 over TLS, as the
# mover reaches the gateway.
tls_ca ca
tls_certificate gateway ca 1
tls_certificate mover ca 1
mkdir received_tls
start_bg storescp +tls gateway.key gateway.pem +cf ca.pem -od received_tls 1234 > storescp_tls.log 2>&1
scp_pid=$last_pid
wait_listening 1234
start_bg dcmqrscp -c qr.cfg > dcmqrscp_tls.log 2>&1
qr_pid=$last_pid
wait_listening "$qr_port"
tls_port=$(free_port)
start_bg "$dicom" --tls-listen --tls-key gateway.key --tls-cert gateway.pem --tls-ca-file ca.pem \
    -fb "$tls_port" 127.0.0.1 "$qr_port" 1 1 > gateway_tls.out 2> gateway_tls.err
wait_listening "$tls_port"
# (DCMTK's movescu 3.6.7 speaks no TLS: our retrieve client moves.)
timeout 60 "$dicom" --tls --tls-key mover.key --tls-cert mover.pem --tls-ca-file ca.pem \
    -l:X127.0.0.1 -r:QRSCP -m 127.0.0.1 "$tls_port" STUDY RET1 > move_tls.out 2> move_tls.err
check "a move over TLS through the gateway succeeds" grep -q 'C-Move 1 Complete' move_tls.err
check "its three instances reach storescp +tls through the return gateway over TLS" \
    holds '[ "$(grep -a -l "$(study_uid 1)" received_tls/* 2>/dev/null | wc -l)" -eq 3 ] &&
        grep -q "^TLS to the server: TLSv1\.[23], peer CN=gateway$" gateway_tls.out'

finish
