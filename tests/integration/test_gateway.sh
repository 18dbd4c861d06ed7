#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The forwarding gateway (dicom -fe, -ff, -fF, -fp) between DCMTK clients and DCMTK servers:
# echoscu, storescu, findscu and movescu through the gateway to dcmqrscp succeed as they do
# directly; a C-FIND with several pending responses; a failure status forwarded and both
# associations closed; 16 clients at once; a client that vanishes mid-exchange; patient ID
# normalisation as storescp receives it; the print classes as a raw server reads them from
# the association request; the output of log level 0.
#
# usage: bash test_gateway.sh <dicom-binary> <source-dir>

dicom=$(realpath "$1")
source_dir=$(realpath "$2")
source "$source_dir/tests/integration/lib.sh"
enter_work

# make_file NAME PATIENT_ID STUDY INSTANCE [PIXEL_BYTES]: a secondary capture image in
# NAME.dcm, in study 1.2.826.0.1.3680043.9.7.2.STUDY, instance ...2.STUDY.INSTANCE.
make_file() {
    make_secondary_capture "$1" "$2" "1.2.826.0.1.3680043.9.7.2.$3" "$3" "$4" "${5:-64}"
}

study_uid() { echo "1.2.826.0.1.3680043.9.7.2.$1"; }

# Files: studies 1 to 3 for queries and moves (study 1 with two instances), study 4 for the
# concurrent clients, study 5 for the direct stores.
make_file s1a PAT1 1 1
make_file s1b PAT1 1 2
make_file s2 PAT2 2 1
make_file s3 PAT3 3 1
for i in $(seq 16); do make_file "c$i" PAT4 4 "$i"; done
make_file d1 PAT5 5 1
make_file d2 PAT5 5 2
make_file big1 PAT6 6 1 $((48 * 1024 * 1024))

# start_gateway NAME OPTION PORT SERVER_PORT LEVEL: starts `dicom OPTION PORT 127.0.0.1
# SERVER_PORT LEVEL`, its output in NAME.out and NAME.err, and waits until it listens; its pid
# in $last_pid.
start_gateway() {
    start_bg "$dicom" "$2" "$3" 127.0.0.1 "$4" "$5" > "$1.out" 2> "$1.err"
    wait_listening "$3"
}

# --- dcmqrscp behind a gateway at log level 1 ------------------------------------------------
qr_port=$(free_port)
move_port=$(free_port)
mkdir db moved_gateway moved_direct
dcmqrscp_config "$qr_port" "$work/db" 40 "movescu = (MOVESCU, 127.0.0.1, $move_port)" > qr.cfg
start_bg dcmqrscp -v -c qr.cfg > dcmqrscp.log 2>&1
qr_pid=$last_pid
wait_listening "$qr_port"

gw_port=$(free_port)
start_gateway gateway -fe "$gw_port" "$qr_port" 1
gw_pid=$last_pid

peer=(-aet ME -aec QRSCP 127.0.0.1)

# C-ECHO
timeout 60 echoscu "${peer[@]}" "$qr_port" > echo_direct.log 2>&1
direct=$?
timeout 60 echoscu "${peer[@]}" "$gw_port" > echo_gateway.log 2>&1
through=$?
check "echoscu through the gateway succeeds as it does directly" \
    [ "$direct" -eq 0 -a "$through" -eq 0 ]

# C-STORE: the instances arrive in dcmqrscp's storage area as the direct ones do.
timeout 60 storescu "${peer[@]}" "$qr_port" d1.dcm d2.dcm > store_direct.log 2>&1
direct=$?
timeout 60 storescu "${peer[@]}" "$gw_port" s1a.dcm s1b.dcm s2.dcm s3.dcm > store_gateway.log 2>&1
through=$?
check "storescu through the gateway succeeds as it does directly" \
    [ "$direct" -eq 0 -a "$through" -eq 0 ]
# Instances of a study in dcmqrscp's index. (Its children may give two instances stored at
# the same moment the same file name, so the files are not counted.)
stored() { grep -a -o "$(study_uid "$1")\.[0-9]*" db/index.dat | sort -u | wc -l; }
check "the four instances sent through the gateway are stored" \
    [ $(($(stored 1) + $(stored 2) + $(stored 3))) -eq 4 ]

# C-FIND: a pending response for each of the four studies stored so far, the same through the
# gateway as directly.
found_studies() {
    grep -a -o "(0020,000d) UI \[[0-9.]*" "$1" | sort
}
# Every element line of the requests and responses but the transfer syntax that the gateway's
# reception adds to each identifier it forwards.
find_elements() {
    grep -a '^I: ([0-9a-f]\{4\},' "$1" | grep -a -v '^I: (0002,' | sort
}
query=(-S -k QueryRetrieveLevel=STUDY -k StudyInstanceUID -k PatientID)
timeout 60 findscu -v "${peer[@]}" "$qr_port" "${query[@]}" > find_direct.log 2>&1
direct=$?
timeout 60 findscu -v "${peer[@]}" "$gw_port" "${query[@]}" > find_gateway.log 2>&1
through=$?
check "findscu through the gateway succeeds as it does directly" \
    [ "$direct" -eq 0 -a "$through" -eq 0 ]
check "four studies are found directly" [ "$(found_studies find_direct.log | wc -l)" -eq 4 ]
check "the same identifiers are found through the gateway" \
    [ "$(find_elements find_gateway.log)" = "$(find_elements find_direct.log)" ]
check "each pending response and its identifier passed the gateway" \
    [ "$(grep -c '^Forwarding CFIND-RSP data field$' gateway.err)" -eq 4 ]

# C-MOVE to movescu itself: the two instances of study 1 arrive, as they do directly.
move() {
    timeout 60 movescu -v -S -aet MOVESCU -aec QRSCP -aem "$3" --port "$move_port" -od "$2" \
        127.0.0.1 "$1" -k QueryRetrieveLevel=STUDY -k StudyInstanceUID="$(study_uid 1)"
}
move "$qr_port" moved_direct MOVESCU > move_direct.log 2>&1
direct=$?
move "$gw_port" moved_gateway MOVESCU > move_gateway.log 2>&1
through=$?
check "movescu through the gateway succeeds as it does directly" \
    [ "$direct" -eq 0 -a "$through" -eq 0 ]
check "the moved instances arrive through the gateway as they do directly" \
    [ "$(ls moved_gateway | wc -l)" -eq 2 -a "$(ls moved_direct | wc -l)" -eq 2 ]
check "no move failed" \
    bash -c "! grep -qi 'fail\|error' move_gateway.log move_direct.log"

# A failure status (move destination unknown) is forwarded, then both associations close.
# (dcmqrscp's children share its log, so their lines may run together: count words, not
# lines.)
occurrences() { grep -o "$1" "$2" | wc -l; }
releases_before=$(occurrences 'Association Release' dcmqrscp.log)
move "$gw_port" moved_gateway NOBODY > move_unknown.log 2>&1
sleep 0.5
check "the failure status of the move reaches movescu" \
    grep -q 'Received Final Move Response (Refused: MoveDestinationUnknown)' move_unknown.log
check "the gateway forwarded the failure response" \
    [ "$(tail -n 1 gateway.err)" = "Forwarding CMOVE-RSP" ]
check "the gateway released the association to dcmqrscp" \
    [ "$(occurrences 'Association Release' dcmqrscp.log)" -gt "$releases_before" ]
check "the gateway released the association to movescu" \
    grep -q 'Peer Requested Release' move_unknown.log

# --- 16 clients at once, each with its own association to the server -------------------------
# storescp forks a process per association, so all 16 server associations run at once.
conc_scp_port=$(free_port)
conc_gw_port=$(free_port)
mkdir concurrent
start_bg storescp --fork -v -od concurrent "$conc_scp_port" > concurrent_scp.log 2>&1
conc_scp_pid=$last_pid
wait_listening "$conc_scp_port"
start_gateway concurrent_gateway -fe "$conc_gw_port" "$conc_scp_port" 1
conc_gw_pid=$last_pid
client_pids=()
for i in $(seq 16); do
    timeout 120 storescu -aet ME -aec STORESCP 127.0.0.1 "$conc_gw_port" "c$i.dcm" \
        > "concurrent$i.log" 2>&1 &
    client_pids+=($!)
done
concurrent_failures=0
for pid in "${client_pids[@]}"; do
    wait "$pid" || concurrent_failures=$((concurrent_failures + 1))
done
stop_bg "$conc_gw_pid"
stop_bg "$conc_scp_pid"
check "16 storescu at once through the gateway all succeed" [ "$concurrent_failures" -eq 0 ]
check "no client saw an error" bash -c "! grep -q '^[EF]:' concurrent*.log"
check "the gateway served 16 client associations" \
    [ "$(grep -c '^\*\{56\}$' concurrent_gateway.out)" -eq 16 ]
check "storescp received 16 associations" \
    [ "$(occurrences 'Association Received' concurrent_scp.log)" -eq 16 ]
check "all 16 instances arrived" [ "$(ls concurrent | wc -l)" -eq 16 ]

# --- A client that vanishes in the middle of a data set ends only its own handler -------------
# The raw client proposes secondary capture, sends a C-STORE-RQ and the first fragment of its
# data set, waits, and disappears.
cat > vanish.py <<'PY'
import socket, struct, sys, time
def item(kind, body): return struct.pack(">BBH", kind, 0, len(body)) + body
def element(group, elem, value): return struct.pack("<HHI", group, elem, len(value)) + value
sc = b"1.2.840.10008.5.1.4.1.1.7\0"
context = item(0x20, bytes([1, 0, 0, 0]) + item(0x30, sc) + item(0x40, b"1.2.840.10008.1.2\0"))
body = (struct.pack(">HH", 1, 0) + b"QRSCP".ljust(16) + b"VANISH".ljust(16) + bytes(32)
        + item(0x10, b"1.2.840.10008.3.1.1.1") + context
        + item(0x50, item(0x51, struct.pack(">I", 16384))))
s = socket.create_connection(("127.0.0.1", int(sys.argv[1])))
s.sendall(struct.pack(">BBI", 1, 0, len(body)) + body)
if s.recv(1)[:1] != b"\x02": sys.exit(1)
command = (element(0, 0x0002, sc) + element(0, 0x0100, struct.pack("<H", 1))
           + element(0, 0x0110, struct.pack("<H", 7)) + element(0, 0x0700, struct.pack("<H", 0))
           + element(0, 0x0800, struct.pack("<H", 0)) + element(0, 0x1000, b"1.2.3.4\0"))
command = element(0, 0x0000, struct.pack("<I", len(command))) + command
def pdata(control, data):
    pdv = struct.pack(">IBB", len(data) + 2, 1, control) + data
    return struct.pack(">BBI", 4, 0, len(pdv)) + pdv
time.sleep(0.2)
s.sendall(pdata(3, command) + pdata(0, element(0x0010, 0x0020, b"HALFWAY ")))
time.sleep(1)
s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
s.close()
PY
stores_before=$(grep -c '^Forwarding CSTORE-RQ' gateway.err)
timeout 120 storescu "${peer[@]}" "$gw_port" big1.dcm > big_store.log 2>&1 &
big_pid=$!
timeout 60 python3 vanish.py "$gw_port"
vanish_status=$?
wait "$big_pid"
big_status=$?
check "the vanishing client got its association accepted" [ "$vanish_status" -eq 0 ]
check "a large store at the same time succeeds" [ "$big_status" -eq 0 ]
check "nothing of the vanished client's request was forwarded" \
    [ $(($(grep -c '^Forwarding CSTORE-RQ' gateway.err) - stores_before)) -eq 1 ]
timeout 60 echoscu "${peer[@]}" "$gw_port" > echo_after.log 2>&1
check "the listener goes on serving" [ $? -eq 0 ]
check "the gateway is still running" kill -0 "$gw_pid"

stop_bg "$gw_pid"
stop_bg "$qr_pid"

# --- Patient ID normalisation as storescp receives it ------------------------------------------
make_file zeros PAT7 7 1
sed -i 's/^(0010,0020) LO \[PAT7\]$/(0010,0020) LO [0001234567]/' zeros.dump
dump2dcm -q +ti zeros.dump zeros.dcm
make_file noid PAT8 8 1
sed -i '/^(0010,0020)/d' noid.dump
dump2dcm -q +ti noid.dump noid.dcm

# normalise MODE: zeros.dcm and noid.dcm through dicom -fMODE at log level 0 to storescp -od.
normalise() {
    local mode=$1 scp_port norm_port scp_pid norm_pid
    scp_port=$(free_port)
    norm_port=$(free_port)
    mkdir -p "received_$mode"
    start_bg storescp -od "received_$mode" "$scp_port" > "storescp_$mode.log" 2>&1
    scp_pid=$last_pid
    wait_listening "$scp_port"
    start_gateway "normalise_$mode" "-f$mode" "$norm_port" "$scp_port" 0
    norm_pid=$last_pid
    timeout 60 echoscu -aet ME -aec STORESCP 127.0.0.1 "$norm_port" > "echo_$mode.log" 2>&1
    timeout 60 storescu -aet ME -aec STORESCP 127.0.0.1 "$norm_port" zeros.dcm \
        > "zeros_$mode.log" 2>&1 || return 1
    timeout 60 storescu -aet ME -aec STORESCP 127.0.0.1 "$norm_port" noid.dcm \
        > "noid_$mode.log" 2>&1 || return 1
    stop_bg "$norm_pid"
    stop_bg "$scp_pid"
}
patient_ids() {
    local file
    for file in "received_$1"/*; do
        dcmdump +P 0010,0020 "$file" | tr -d '\000'
    done | sed -E 's/^\(0010,0020\) LO \[([^]]*)\].*/\1/' | sort | tr '\n' ' '
}
# The gateway's standard output without the library's notices of accepted connections, which
# end without a line break.
without_notices() {
    sed 's/DICOM ERROR Connected by address: [0-9a-f]\{8\}//g' "$1"
}
for mode in f F; do
    check "-f$mode: both stores succeed" normalise "$mode"
    check "-f$mode: storescp receives the stripped and the added patient ID" \
        [ "$(patient_ids "$mode")" = "00000000 1234567 " ]
    check "-f$mode: the gateway reports both changes" \
        [ "$(without_notices "normalise_$mode.out")" = "----------------------------------------------------------------
stripped leading zeros of patient ID: 0001234567 to 1234567
----------------------------------------------------------------
----------------------------------------------------------------
Added missing patient ID: 00000000
----------------------------------------------------------------" ]
done
check "-fe leaves the patient IDs alone" normalise e
check "-fe: storescp receives them as sent" [ "$(patient_ids e)" = "0001234567 " ]
# Log level 0: one line per forwarded request and nothing else of the gateway's own.
check "log level 0 prints only the forwarding lines" \
    [ "$(cat normalise_e.err)" = $'Forwarding CECHO-RQ 1\nForwarding CSTORE-RQ 1\nForwarding CSTORE-RQ 1' ]
check "log level 0 prints nothing on standard output but library notices" \
    [ -z "$(without_notices normalise_e.out)" ]

# --- p mode: the association request as a raw server reads it ----------------------------------
raw_port=$(free_port)
print_port=$(free_port)
cat > raw_server.py <<'PY'
import socket, struct, sys
listener = socket.socket()
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
listener.bind(("127.0.0.1", int(sys.argv[1])))
listener.listen(1)
connection, _ = listener.accept()
def read(n):
    data = b""
    while len(data) < n:
        more = connection.recv(n - len(data))
        if not more: sys.exit(1)
        data += more
    return data
kind, _, length = struct.unpack(">BBI", read(6))
body = read(length)
position = 68
while position < len(body):
    item, _, size = struct.unpack(">BBH", body[position:position + 4])
    if item == 0x20:
        sub = body[position + 8:position + 4 + size]
        _, _, abstract = struct.unpack(">BBH", sub[:4])
        print(sub[4:4 + abstract].rstrip(b"\0").decode())
    position += 4 + size
sys.stdout.flush()
connection.sendall(struct.pack(">BBIBBBB", 3, 0, 4, 0, 1, 1, 1))
connection.close()
PY
start_bg python3 raw_server.py "$raw_port" > raw_server.out
raw_pid=$last_pid
wait_listening "$raw_port"
start_gateway print -fp "$print_port" "$raw_port" 0
print_pid=$last_pid
timeout 60 echoscu -aet ME -aec PRINTER 127.0.0.1 "$print_port" > print_echo.log 2>&1
sleep 0.5
stop_bg "$print_pid"
stop_bg "$raw_pid"
check "-fp proposes the eight print classes in order" \
    [ "$(cat raw_server.out)" = "1.2.840.10008.5.1.1.9
1.2.840.10008.1.1
1.2.840.10008.5.1.1.18
1.2.840.10008.5.1.1.1
1.2.840.10008.5.1.1.2
1.2.840.10008.5.1.1.4
1.2.840.10008.5.1.1.4.1
1.2.840.10008.5.1.1.16" ]
check "-fp reports the refusal" grep -qxF 'AAssociateRJ: 1, 1, 1' print.err
check "-fp dumps the refused proposal" \
    bash -c "sed 's/DICOM ERROR Connected by address: [0-9a-f]\{8\}//g' print.out |
        grep -qxF 'A-ASSOCIATE-RQ Packet Dump'"

# --- p mode in front of a server without print classes: nothing can be forwarded -------------
# storescp accepts only the verification class of the eight; the echo cannot be written under
# the print meta class, and the client learns at once instead of after the read time-out.
nop_scp_port=$(free_port)
nop_gw_port=$(free_port)
mkdir noprint
start_bg storescp -od noprint "$nop_scp_port" > noprint_scp.log 2>&1
nop_scp_pid=$last_pid
wait_listening "$nop_scp_port"
start_gateway noprint -fp "$nop_gw_port" "$nop_scp_port" 0
nop_gw_pid=$last_pid
timeout 20 echoscu -aet ME -aec PRINTER 127.0.0.1 "$nop_gw_port" > noprint_echo.log 2>&1
nop_status=$?
check "-fp without print classes at the server: echoscu fails at once" \
    test "$nop_status" -ne 0 -a "$nop_status" -ne 124
check "-fp without print classes at the server reports the request not forwarded" \
    grep -qxF 'Forwarding CECHO-RQ 0' noprint.err
timeout 20 echoscu -aet ME -aec PRINTER 127.0.0.1 "$nop_gw_port" > noprint_echo2.log 2>&1
check "-fp without print classes: the gateway goes on serving" \
    [ "$(grep -cxF 'Forwarding CECHO-RQ 0' noprint.err)" -eq 2 ]
stop_bg "$nop_gw_pid"
stop_bg "$nop_scp_pid"

# Under a sanitizer build the gateways' findings would stand on their standard error.
check "the gateways reported no sanitizer findings" \
    bash -c "! grep -a -q 'Sanitizer\|runtime error' gateway.err concurrent_gateway.err \
        normalise_*.err print.err noprint.err"

finish
