#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The test servers against DCMTK's storescp, both in the same run:
#   echoes  1000 sequential echoscu associations, to `dicom -sc` and to storescp;
#   store   storescu sending one 256 MiB file, to `dicom -ss` and to `storescp --ignore`
#           (best of five runs each);
# the sides take turns within each measurement; and then test_server_load.sh with 1000
# associations per server. Ratios are storescp's time over the other's: above 1 means faster
# than storescp. References: a second `dicom -sc` for the echoes (the noise of the
# measurement), a receiver that only drains the data set (bench-made drain.py) for the store
# (the floor that storescu sets).
#
# usage: bench/servers.sh [dicom-binary]   (default: build/dicom)
#        ECHO_COUNT=n, STORE_RUNS=n change the number of echo associations and store runs.
#
# Targets: echoes ratio at least 1; store ratio at least 1.25.
set -u

source=$(cd "$(dirname "$0")/.." && pwd)
dicom=$(realpath "${1:-$source/build/dicom}")
source "$source/tests/support/probes.sh"
echo_count=${ECHO_COUNT:-1000}
store_runs=${STORE_RUNS:-5}

for tool in echoscu storescu storescp dump2dcm python3; do
    if ! command -v "$tool" > /dev/null; then
        echo "missing $tool (Debian packages: dcmtk, python3)" >&2
        exit 1
    fi
done

# free_port, wait_listening, start_bg, stop_bg, $work and TCP_NODELAY=1 for DCMTK.
source "$source/tests/integration/lib.sh"
cd "$work" || exit 1

# A secondary capture of 256 MiB of pixel data, implicit VR little endian with meta
# information, so that storescu -xi sends it as it is.
python3 - <<'EOF'
import struct

def element(group, elem, vr, value):  # explicit VR little endian, for the meta group
    if vr in (b"OB",):
        return struct.pack("<HH2sHI", group, elem, vr, 0, len(value)) + value
    return struct.pack("<HH2sH", group, elem, vr, len(value)) + value

def implicit(group, elem, value):
    return struct.pack("<HHI", group, elem, len(value)) + value

def even(text):
    data = text.encode()
    return data + (b"\0" if len(data) % 2 else b"")

sop_class = "1.2.840.10008.5.1.4.1.1.7"
instance = "1.2.826.0.1.3680043.9.7.6.1"
meta = (element(0x0002, 0x0001, b"OB", b"\0\1")
        + element(0x0002, 0x0002, b"UI", even(sop_class))
        + element(0x0002, 0x0003, b"UI", even(instance))
        + element(0x0002, 0x0010, b"UI", even("1.2.840.10008.1.2"))
        + element(0x0002, 0x0012, b"UI", even("1.2.826.0.1.3680043.9.7.6"))
        + element(0x0002, 0x0013, b"SH", even("SRVBENCH")))
with open("large.dcm", "wb") as f:
    f.write(b"\0" * 128 + b"DICM" + element(0x0002, 0x0000, b"UL", struct.pack("<I", len(meta)))
            + meta
            + implicit(0x0008, 0x0016, even(sop_class))
            + implicit(0x0008, 0x0018, even(instance))
            + implicit(0x0010, 0x0010, even("Bench^Servers"))
            + implicit(0x0028, 0x0002, struct.pack("<H", 1))
            + implicit(0x0028, 0x0004, even("MONOCHROME2"))
            + implicit(0x0028, 0x0010, struct.pack("<H", 8192))
            + implicit(0x0028, 0x0011, struct.pack("<H", 16384))
            + implicit(0x0028, 0x0100, struct.pack("<H", 16))
            + implicit(0x0028, 0x0101, struct.pack("<H", 16))
            + implicit(0x0028, 0x0102, struct.pack("<H", 15))
            + implicit(0x0028, 0x0103, struct.pack("<H", 0))
            + struct.pack("<HHI", 0x7FE0, 0x0010, 256 << 20))
    block = bytes(range(256)) * 4096
    for _ in range(256):
        f.write(block)
EOF

# Microseconds since the epoch.
now_us() { echo "${EPOCHREALTIME/./}"; }

# dicom -ss listens anew for each association.
wait_new_listener() { # port old-inode
    local inode
    for _ in $(seq 500); do
        inode=$(listener_inode "$1")
        if [ -n "$inode" ] && [ "$inode" != "$2" ]; then return 0; fi
        sleep 0.01
    done
    return 1
}

seconds() { awk -v us="$1" 'BEGIN { printf "%.3f", us / 1e6 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }

# A reference receiver for the store: it negotiates, then only drains the data set through
# 1 MiB reads and answers with status 0. What storescu needs with it is the floor that no
# receiver can beat.
cat > drain.py <<'EOF'
import socket, struct, sys

IMPLICIT = b"1.2.840.10008.1.2"

def item(kind, body):
    return bytes([kind, 0]) + struct.pack(">H", len(body)) + body

class Conn:
    def __init__(self, s):
        self.s, self.buf, self.view, self.start, self.end = s, bytearray(1 << 20), None, 0, 0
        self.view = memoryview(self.buf)

    def fill(self):
        if self.start == self.end:
            self.start = self.end = 0
        elif self.end == len(self.buf):
            self.buf[:self.end - self.start] = self.buf[self.start:self.end]
            self.end -= self.start
            self.start = 0
        n = self.s.recv_into(self.view[self.end:])
        if n == 0:
            raise EOFError
        self.end += n

    def take(self, n):
        while self.end - self.start < n:
            self.fill()
        data = bytes(self.buf[self.start:self.start + n])
        self.start += n
        return data

    def skip(self, n):
        while n:
            if self.start == self.end:
                self.fill()
            k = min(n, self.end - self.start)
            self.start += k
            n -= k

def answer_association(c):
    head = c.take(6)
    body = c.take(struct.unpack(">I", head[2:])[0])
    answers, at = b"", 68
    while at < len(body):
        kind, length = body[at], struct.unpack(">H", body[at + 2:at + 4])[0]
        if kind == 0x20:
            context, sub, syntaxes = body[at + 4], at + 8, []
            while sub < at + 4 + length:
                sub_kind, sub_length = body[sub], struct.unpack(">H", body[sub + 2:sub + 4])[0]
                if sub_kind == 0x40:
                    syntaxes.append(body[sub + 4:sub + 4 + sub_length].rstrip(b"\0"))
                sub += 4 + sub_length
            result = 0 if IMPLICIT in syntaxes else 4
            answers += item(0x21, bytes([context, 0, result, 0]) + item(0x40, IMPLICIT))
        at += 4 + length
    ac = (body[:68] + item(0x10, b"1.2.840.10008.3.1.1.1") + answers
          + item(0x50, item(0x51, struct.pack(">I", 16384))))
    c.s.sendall(bytes([2, 0]) + struct.pack(">I", len(ac)) + ac)

def response(context, command):
    fields, at = {}, 0
    while at + 8 <= len(command):
        group, element, length = struct.unpack("<HHI", command[at:at + 8])
        fields[(group, element)] = command[at + 8:at + 8 + length]
        at += 8 + length
    def el(element, value):
        return struct.pack("<HHI", 0, element, len(value)) + value
    body = (el(0x0002, fields[(0, 0x0002)]) + el(0x0100, struct.pack("<H", 0x8001))
            + el(0x0120, fields[(0, 0x0110)]) + el(0x0800, struct.pack("<H", 0x0101))
            + el(0x0900, struct.pack("<H", 0)))
    body = el(0x0000, struct.pack("<I", len(body))) + body
    pdv = struct.pack(">I", len(body) + 2) + bytes([context, 3]) + body
    return bytes([4, 0]) + struct.pack(">I", len(pdv)) + pdv

def serve(c):
    answer_association(c)
    command = b""
    while True:
        head = c.take(6)
        length = struct.unpack(">I", head[2:])[0]
        if head[0] == 5:
            c.skip(length)
            c.s.sendall(bytes([6, 0, 0, 0, 0, 4, 0, 0, 0, 0]))
            return
        if head[0] != 4:
            return
        while length:
            pdv_length, context, control = struct.unpack(">IBB", c.take(6))
            length -= 4 + pdv_length
            if control & 1:
                command += c.take(pdv_length - 2)
                continue
            c.skip(pdv_length - 2)
            if control & 2:
                c.s.sendall(response(context, command))
                command = b""

listener = socket.socket()
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
listener.bind(("127.0.0.1", int(sys.argv[1])))
listener.listen(5)
while True:
    s, _ = listener.accept()
    s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    try:
        serve(Conn(s))
    except EOFError:
        pass
    s.close()
EOF

# The sides take turns, association by association and store by store, so that a change of
# load on the machine meets all alike. For the echoes a second dicom -sc shows the noise.
ours_port=$(free_port)
start_bg "$dicom" -sc "$ours_port" > /dev/null 2>&1
ours=$last_pid
theirs_port=$(free_port)
start_bg storescp "$theirs_port" > /dev/null 2>&1
theirs=$last_pid
control_port=$(free_port)
start_bg "$dicom" -sc "$control_port" > /dev/null 2>&1
control=$last_pid
wait_listening "$ours_port"
wait_listening "$theirs_port"
wait_listening "$control_port"
ports=("$ours_port" "$theirs_port" "$control_port")
totals=(0 0 0)
failed=0
for ((i = 0; i < echo_count; i++)); do
    for ((k = 0; k < 3; k++)); do
        j=$(((i + k) % 3)) # each side in each place of the turn alike
        start=$(now_us)
        echoscu -q 127.0.0.1 "${ports[j]}" || failed=$((failed + 1))
        totals[j]=$((totals[j] + $(now_us) - start))
    done
done
ours_us=${totals[0]} theirs_us=${totals[1]} control_us=${totals[2]}
stop_bg "$ours"
stop_bg "$theirs"
stop_bg "$control"
if [ "$failed" -ne 0 ]; then echo "  $failed echo associations failed"; fi

ours_port=$(free_port)
start_bg "$dicom" -ss "$ours_port" > /dev/null 2>&1
ours=$last_pid
theirs_port=$(free_port)
start_bg storescp --ignore "$theirs_port" > /dev/null 2>&1
theirs=$last_pid
drain_port=$(free_port)
start_bg python3 drain.py "$drain_port" > /dev/null 2>&1
drain=$last_pid
wait_listening "$theirs_port"
wait_listening "$drain_port"
ports=("$ours_port" "$theirs_port" "$drain_port")
names=("dicom -ss" storescp drain.py)
best=("" "" "")
inode=""
for ((i = 0; i < store_runs; i++)); do
    for ((k = 0; k < 3; k++)); do
        j=$(((i + k) % 3))
        if [ "$j" -eq 0 ]; then
            wait_new_listener "$ours_port" "$inode" || break 2
            inode=$(listener_inode "$ours_port")
        fi
        start=$(now_us)
        storescu -q -xi 127.0.0.1 "${ports[j]}" large.dcm || echo "  storescu to ${names[j]} failed"
        took=$(($(now_us) - start))
        if [ -z "${best[j]}" ] || [ "$took" -lt "${best[j]}" ]; then best[j]=$took; fi
    done
done
ours_best=${best[0]} theirs_best=${best[1]} drain_best=${best[2]}
stop_bg "$ours"
stop_bg "$theirs"
stop_bg "$drain"

size_mib=$(($(stat -c %s large.dcm) >> 20))
row() { printf '%-30s %9s %11s %6s   %-22s %9s %6s\n' "$@"; }
row run "dicom s" "storescp s" ratio reference "s" ratio
row "$echo_count echo associations" "$(seconds "$ours_us")" "$(seconds "$theirs_us")" \
    "$(ratio "$theirs_us" "$ours_us")" "a second dicom -sc" "$(seconds "$control_us")" \
    "$(ratio "$theirs_us" "$control_us")"
row "store of $size_mib MiB (best of $store_runs)" "$(seconds "$ours_best")" \
    "$(seconds "$theirs_best")" "$(ratio "$theirs_best" "$ours_best")" "drain only (floor)" \
    "$(seconds "$drain_best")" "$(ratio "$theirs_best" "$drain_best")"
# Slower than storescp by more than the two dicom -sc differ from each other.
noise_us=$((control_us > ours_us ? control_us - ours_us : ours_us - control_us))
if [ "$ours_us" -gt $((theirs_us + noise_us)) ]; then
    echo "  missed: the echoes take longer on dicom -sc than on storescp"
fi
if [ $((ours_best * 125)) -gt $((theirs_best * 100)) ]; then
    echo "  missed: the large store is not 1.25 times as fast on dicom -ss as on storescp"
fi

echo
echo "load: test_server_load.sh with 1000 associations per server"
SERVER_LOAD_COUNT=1000 bash "$source/tests/integration/test_server_load.sh" "$dicom" "$source"
