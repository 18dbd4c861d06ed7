#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The test servers (dicom -se, -ss, -sc) against DCMTK's echoscu and storescu, with and
# without the loop, and against raw clients that vanish or send garbage, which must not stop a
# looping storage or store-and-echo server. Data sets with deeply nested sequences go through
# the discard threads.
#
# dicom -se releases the association right after its answer, so echoscu, which releases too,
# ends with "Association Release Failed ... Peer Requested Release" and exit code 1: the echo
# server is judged by the response that echoscu received.
#
# usage: bash test_servers.sh <dicom-binary> <source-dir>

dicom=$(realpath "$1")
source_dir=$(realpath "$2")
source "$source_dir/tests/integration/lib.sh"
source "$source_dir/tests/support/probes.sh"
cd "$work" || exit 1

# --- Fixtures -------------------------------------------------------------------------------
# One small image file per SOP class, made by dump2dcm (explicit VR little endian; storescu -xi
# converts to implicit VR, the one transfer syntax the servers accept).
make_image() {
    local name=$1 class=$2 number=$3
    cat > "$name.dump" <<EOF
(0008,0016) UI [$class]
(0008,0018) UI [1.2.826.0.1.3680043.9.7.4.$number]
(0008,0060) CS [OT]
(0010,0010) PN [Servers^Test]
(0010,0020) LO [SRV$number]
(0020,000d) UI [1.2.826.0.1.3680043.9.7.4.100]
(0020,000e) UI [1.2.826.0.1.3680043.9.7.4.101]
(0028,0002) US 1
(0028,0004) CS [MONOCHROME2]
(0028,0010) US 2
(0028,0011) US 2
(0028,0100) US 16
(0028,0101) US 16
(0028,0102) US 15
(0028,0103) US 0
(7fe0,0010) OW 0001\0002\0003\0004
EOF
    dump2dcm -q +te "$name.dump" "$name.dcm" || exit 1
}
make_image ct 1.2.840.10008.5.1.4.1.1.2 1
make_image mr 1.2.840.10008.5.1.4.1.1.4 2
make_image sc 1.2.840.10008.5.1.4.1.1.7 3
make_image us 1.2.840.10008.5.1.4.1.1.6.1 4
images=(ct.dcm mr.dcm sc.dcm us.dcm)

# --- Helpers --------------------------------------------------------------------------------
# Waits (at most 10 s) until a socket other than inode $2 listens on port $1. The -se and -ss
# servers listen anew for every association, and a client must not meet the old socket.
wait_new_listener() {
    local port=$1 old=$2 deadline=$((SECONDS + 10)) inode
    while [ $SECONDS -lt $deadline ]; do
        inode=$(listener_inode "$port")
        if [ -n "$inode" ] && [ "$inode" != "$old" ]; then return 0; fi
        sleep 0.02
    done
    echo "no new listener on port $port" >&2
    return 1
}

# The C-ECHO-RSP arrived with status success, whatever echoscu's exit code.
echo_answered() { # port log
    timeout 60 echoscu -v 127.0.0.1 "$1" > "$2" 2>&1
    grep -q 'Received Echo Response (Success)' "$2"
}

echo_ok() { # port log
    timeout 60 echoscu -v 127.0.0.1 "$1" > "$2" 2>&1 &&
        grep -q 'Received Echo Response (Success)' "$2"
}

# storescu -xi sends the files; every C-STORE-RSP must carry status 0.
store_ok() { # port log files...
    local port=$1 log=$2
    shift 2
    timeout 60 storescu -v -xi 127.0.0.1 "$port" "$@" > "$log" 2>&1 || return 1
    [ "$(grep -c 'Received Store Response' "$log")" -eq $# ] &&
        [ "$(grep -c 'Received Store Response (Success)' "$log")" -eq $# ]
}

# A raw client on port $1:
#   vanish       connects and closes;
#   garbage      sends bytes that are no PDU;
#   partial      establishes an association and vanishes inside a P-DATA-TF PDU;
#   bad-command  sends a command whose element claims more bytes than the message has;
#   unknown-pdu  sends a PDU of type 0x09 on the association;
#   nested-N     stores a secondary capture whose data set nests N sequences of undefined
#                length (as the tool's own encoder writes them; DCMTK's peers send defined
#                lengths, which the servers take as plain values) and prints "status S" for
#                the C-STORE-RSP, or "aborted" when the association is aborted instead.
raw_client() {
    python3 - "$1" "$2" <<'PY'
import socket, struct, sys

port, scenario = int(sys.argv[1]), sys.argv[2]
SC = b"1.2.840.10008.5.1.4.1.1.7"

def item(kind, body):
    return bytes([kind, 0]) + struct.pack(">H", len(body)) + body

def pdu(kind, body):
    return bytes([kind, 0]) + struct.pack(">I", len(body)) + body

def even(value):
    return value + b"\0" * (len(value) % 2)

def element(group, elem, value, length=None):
    return struct.pack("<HHI", group, elem, len(value) if length is None else length) + value

def associate_rq():
    contexts = b"".join(
        item(0x20, bytes([id, 0, 0, 0]) + item(0x30, uid) + item(0x40, b"1.2.840.10008.1.2"))
        for id, uid in ((1, b"1.2.840.10008.1.1"), (3, SC)))
    return pdu(1, struct.pack(">HH", 1, 0) + b"ANY-SCP".ljust(16) + b"RAW".ljust(16)
               + bytes(32) + item(0x10, b"1.2.840.10008.3.1.1.1") + contexts
               + item(0x50, item(0x51, struct.pack(">I", 16384))))

def read_exactly(s, n):
    data = b""
    while len(data) < n:
        part = s.recv(n - len(data))
        if not part:
            raise EOFError
        data += part
    return data

def read_pdu(s):
    head = read_exactly(s, 6)
    return head[0], read_exactly(s, struct.unpack(">I", head[2:])[0])

def associate(s):
    s.sendall(associate_rq())
    if read_pdu(s)[0] != 2:
        sys.exit("no A-ASSOCIATE-AC")

def pdata(context, control, data):
    return pdu(4, struct.pack(">I", len(data) + 2) + bytes([context, control]) + data)

def store_nested(s, depth):
    command = (element(0, 0x0002, even(SC)) + element(0, 0x0100, struct.pack("<H", 1))
               + element(0, 0x0110, struct.pack("<H", 7)) + element(0, 0x0700, bytes(2))
               + element(0, 0x0800, struct.pack("<H", 0)))
    command = element(0, 0x0000, struct.pack("<I", len(command))) + command
    data = (element(0x0008, 0x0016, even(SC))
            + element(0x0008, 0x0018, even(b"1.2.826.0.1.3680043.9.7.4.99"))
            + (element(0x0040, 0xA730, b"", 0xFFFFFFFF) + element(0xFFFE, 0xE000, b"", 0xFFFFFFFF))
            * depth
            + element(0x0040, 0xA160, b"bottom")
            + (element(0xFFFE, 0xE00D, b"") + element(0xFFFE, 0xE0DD, b"")) * depth)
    s.sendall(pdata(3, 3, command) + pdata(3, 2, data))
    try:
        kind, body = read_pdu(s)
    except EOFError:
        kind = 7
    if kind != 4:
        print("aborted")
        return
    values, at = body[6:], 0
    while at + 8 <= len(values):
        group, elem, length = struct.unpack("<HHI", values[at:at + 8])
        if (group, elem) == (0, 0x0900):
            print("status", struct.unpack("<H", values[at + 8:at + 10])[0])
        at += 8 + length
    s.sendall(pdu(5, bytes(4)))
    read_pdu(s)

s = socket.create_connection(("127.0.0.1", port), timeout=30)
if scenario == "garbage":
    s.sendall(b"GET / HTTP/1.0\r\n\r\n" + bytes(range(256)))
elif scenario == "partial":
    associate(s)
    s.sendall(pdu(4, bytes(1000))[:40])
elif scenario == "bad-command":
    associate(s)
    s.sendall(pdata(1, 3, struct.pack("<HHI", 0x0000, 0x0100, 0x7FFFFFF0) + b"\x30\x00"))
elif scenario == "unknown-pdu":
    associate(s)
    s.sendall(pdu(9, bytes(4)))
elif scenario.startswith("nested-"):
    associate(s)
    store_nested(s, int(scenario[len("nested-"):]))
s.shutdown(socket.SHUT_WR)
try:
    while s.recv(4096):
        pass
except OSError:
    pass
s.close()
PY
}

ended() { ! alive "$1"; }

# --- Echo server ----------------------------------------------------------------------------
# -1 -se: one association; echoscu's request listed element by element; exit code 1.
port=$(free_port)
timeout 60 "$dicom" -1 -se "$port" > se-once.out 2> se-once.err &
server_pid=$!
wait_listening "$port"
echo_answered "$port" se-once.echo
echo_status=$?
wait "$server_pid"
server_status=$?
check "echoscu gets a successful C-ECHO-RSP from dicom -1 -se" [ "$echo_status" -eq 0 ]
check "dicom -1 -se exits with 1 after serving" [ "$server_status" -eq 1 ]
check "dicom -se lists each element of the request on standard error" \
    [ "$(cat se-once.err)" = 'Object: (0000, 0000), 4 Length
Object: (0000, 0002), 18 Length
Object: (0000, 0100), 2 Length
Object: (0000, 0110), 2 Length
Object: (0000, 0800), 2 Length
Object: (0002, 0000), 4 Length
Object: (0002, 0010), 17 Length' ]

# -se with the loop: three associations in a row, then one that is never established ends
# the loop, and the process, with exit code 10000 (16 as the shell sees it).
port=$(free_port)
"$dicom" -se "$port" > se-loop.out 2> se-loop.err &
server_pid=$!
pids+=("$server_pid")
served=0
inode=""
for round in 1 2 3; do
    wait_new_listener "$port" "$inode" || break
    inode=$(listener_inode "$port")
    echo_answered "$port" "se-loop-$round.echo" && served=$((served + 1))
done
check "dicom -se serves three associations in a row (served $served)" [ "$served" -eq 3 ]
wait_new_listener "$port" "$inode"
raw_client "$port" vanish
for _ in $(seq 100); do alive "$server_pid" || break; sleep 0.05; done
check "a connection that establishes nothing ends the -se loop" ended "$server_pid"
wait "$server_pid"
loop_status=$?
check "the ended -se loop exits with 10000" [ "$loop_status" -eq $((10000 % 256)) ]
check "each of the three requests was listed" \
    [ "$(grep -c '^Object: (0000, 0000), 4 Length$' se-loop.err)" -eq 3 ]

# --- Storage server -------------------------------------------------------------------------
# -1 -ss: one association with four SOP classes, then exit code 10000.
port=$(free_port)
timeout 60 "$dicom" -1 -ss "$port" > ss-once.out 2> ss-once.err &
server_pid=$!
wait_listening "$port"
store_ok "$port" ss-once.store "${images[@]}"
store_status=$?
wait "$server_pid"
server_status=$?
check "storescu stores four SOP classes in dicom -1 -ss with status 0" [ "$store_status" -eq 0 ]
check "dicom -1 -ss exits with 10000" [ "$server_status" -eq $((10000 % 256)) ]
check "dicom -ss prints nothing on standard error" [ ! -s ss-once.err ]

# -ss with the loop keeps serving: stores, an echo (no response: it ends the association),
# faults, and data sets with deep sequences, which its discard threads delete.
port=$(free_port)
start_bg "$dicom" -ss "$port" > ss-loop.out 2> ss-loop.err
ss_pid=$last_pid
inode=""
next_ss() { # waits for the next association's listener
    wait_new_listener "$port" "$inode"
    inode=$(listener_inode "$port")
}
next_ss
check "dicom -ss stores four SOP classes" store_ok "$port" ss-1.store "${images[@]}"
next_ss
echo_unanswered() {
    ! timeout 60 echoscu -v 127.0.0.1 "$port" > ss-echo.log 2>&1 &&
        ! grep -q 'Received Echo Response' ss-echo.log
}
check "dicom -ss gives no C-ECHO-RSP (echoscu fails)" echo_unanswered
for fault in vanish garbage partial bad-command unknown-pdu; do
    next_ss
    raw_client "$port" "$fault"
    next_ss
    check "dicom -ss stores after a '$fault' client" store_ok "$port" "ss-$fault.store" ct.dcm
done
next_ss
check "dicom -ss stores 60 nested sequences, deleted on a discard thread" \
    [ "$(raw_client "$port" nested-60)" = "status 0" ]
next_ss
check "dicom -ss aborts on 300 nested sequences" [ "$(raw_client "$port" nested-300)" = aborted ]
next_ss
check "dicom -ss stores after that" store_ok "$port" ss-after-nested.store sc.dcm
check "dicom -ss is still running" alive "$ss_pid"
stop_bg "$ss_pid"
check "dicom -ss prints nothing on standard error" [ ! -s ss-loop.err ]

# --- Store-and-echo server ------------------------------------------------------------------
# -1 -sc: one association, stores and then the server ends with 10000.
port=$(free_port)
timeout 60 "$dicom" -1 -sc "$port" > sc-once.out 2> sc-once.err &
server_pid=$!
wait_listening "$port"
store_ok "$port" sc-once.store "${images[@]}"
store_status=$?
wait "$server_pid"
server_status=$?
check "storescu stores four SOP classes in dicom -1 -sc with status 0" [ "$store_status" -eq 0 ]
check "dicom -1 -sc exits with 10000" [ "$server_status" -eq $((10000 % 256)) ]

# -1 -sc answers an echo too.
port=$(free_port)
timeout 60 "$dicom" -1 -sc "$port" > sc-echo-once.out 2> sc-echo-once.err &
server_pid=$!
wait_listening "$port"
check "echoscu gets a C-ECHO-RSP from dicom -1 -sc" echo_ok "$port" sc-echo-once.echo
wait "$server_pid"

# -sc with the loop: one listener, connections served in turn, whatever they do. With -ss
# before -sc the data sets go to discard threads.
for variant in plain threaded; do
    port=$(free_port)
    if [ "$variant" = plain ]; then
        start_bg "$dicom" -sc "$port" > "sc-$variant.out" 2> "sc-$variant.err"
    else
        start_bg "$dicom" -ss -sc "$port" > "sc-$variant.out" 2> "sc-$variant.err"
    fi
    sc_pid=$last_pid
    wait_listening "$port"
    served=0
    for round in 1 2 3; do
        echo_ok "$port" "sc-$variant-$round.echo" && served=$((served + 1))
    done
    check "dicom -sc ($variant) answers three echo associations in a row" [ "$served" -eq 3 ]
    timeout 60 echoscu --repeat 3 -v 127.0.0.1 "$port" > "sc-$variant-repeat.echo" 2>&1
    check "dicom -sc ($variant) answers three echoes on one association" \
        [ "$(grep -c 'Received Echo Response (Success)' "sc-$variant-repeat.echo")" -eq 3 ]
    check "dicom -sc ($variant) stores four SOP classes" \
        store_ok "$port" "sc-$variant.store" "${images[@]}"
    for fault in vanish garbage partial bad-command unknown-pdu; do
        raw_client "$port" "$fault"
        check "dicom -sc ($variant) answers after a '$fault' client" \
            echo_ok "$port" "sc-$variant-$fault.echo"
    done
    check "dicom -sc ($variant) stores 60 nested sequences" \
        [ "$(raw_client "$port" nested-60)" = "status 0" ]
    check "dicom -sc ($variant) aborts on 300 nested sequences" \
        [ "$(raw_client "$port" nested-300)" = aborted ]
    check "dicom -sc ($variant) stores after that" \
        store_ok "$port" "sc-$variant-after.store" mr.dcm
    check "dicom -sc ($variant) is still running" alive "$sc_pid"
    stop_bg "$sc_pid"
    check "dicom -sc ($variant) prints nothing on standard error" [ ! -s "sc-$variant.err" ]
done

# --- A port that cannot be listened on ------------------------------------------------------
# Held by another listener: every server says so once on standard error and ends with exit
# code 1 (-se -1 with its own 0) instead of spinning or ending silently; the gateway adds the
# port and the reason to its "failed to listen".
port=$(free_port)
start_bg "$dicom" -sc "$port" > /dev/null 2>&1
holder_pid=$last_pid
wait_listening "$port"
held_message="unable to listen on port $port: Address already in use"
for form in "-ss" "-se" "-sc" "-ss -1" "-se -1" "-sc -1"; do
    expected=1
    [ "$form" = "-se -1" ] && expected=0
    # shellcheck disable=SC2086
    timeout 10 "$dicom" $form "$port" > held.out 2> held.err
    status=$?
    check "dicom $form on a held port ends with exit code $expected (got $status)" \
        [ "$status" -eq "$expected" ]
    check "dicom $form on a held port says why, once" \
        [ "$(cat held.err)" = "$held_message" ]
done
timeout 10 "$dicom" -fe "$port" 127.0.0.1 "$(free_port)" > held.out 2> held.err
check "the gateway on a held port prints the port and the reason" \
    [ "$(cat held.out)" = "failed to listen on port $port: Address already in use" ]
stop_bg "$holder_pid"

finish
