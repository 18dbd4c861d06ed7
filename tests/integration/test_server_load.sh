#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Sequential associations against a looping store-and-echo server (dicom -sc, and dicom -ss -sc
# whose data sets go to discard threads): echoscu and storescu in turn, with a client that
# vanishes and one that sends garbage every 25 associations. Every association must succeed,
# the server must keep running, and its resident memory must stay flat: the resident set
# after the first tenth of the run and at its end may differ by at most 1 MiB.
#
# usage: [SERVER_LOAD_COUNT=n] bash test_server_load.sh <dicom-binary> <source-dir>
# SERVER_LOAD_COUNT: associations per server, 100 by default; 1000 for a run by hand.

dicom=$(realpath "$1")
source_dir=$(realpath "$2")
source "$source_dir/tests/integration/lib.sh"
cd "$work" || exit 1
count=${SERVER_LOAD_COUNT:-100}
first=$((count / 10 > 0 ? count / 10 : 1))
allowed_growth_kib=1024

cat > image.dump <<'EOF'
(0008,0016) UI [1.2.840.10008.5.1.4.1.1.7]
(0008,0018) UI [1.2.826.0.1.3680043.9.7.5.1]
(0010,0010) PN [Load^Test]
(0028,0002) US 1
(0028,0004) CS [MONOCHROME2]
(0028,0010) US 16
(0028,0011) US 16
(0028,0100) US 8
(0028,0101) US 8
(0028,0102) US 7
(0028,0103) US 0
(7fe0,0010) OB 00\01\02\03\04\05\06\07
EOF
dump2dcm -q +te image.dump image.dcm || exit 1

# Under AddressSanitizer freed memory is held in a quarantine, which would hide the comparison.
if ldd "$dicom" 2>/dev/null | grep -q libasan; then
    export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}quarantine_size_mb=0:thread_local_quarantine_size_kb=0"
fi

resident_kib() {
    awk '/^VmRSS:/ { print $2 }' "/proc/$1/status"
}

# A client that connects and closes at once, or sends bytes that are no PDU first.
fault() { # port kind
    python3 - "$1" "$2" <<'PY'
import socket, sys
s = socket.create_connection(("127.0.0.1", int(sys.argv[1])), timeout=30)
if sys.argv[2] == "garbage":
    s.sendall(bytes(range(256)) * 4)
s.close()
PY
}

association() { # port index
    local out
    if (($2 % 2)); then
        out=$(timeout 60 echoscu -v 127.0.0.1 "$1" 2>&1)
        [[ $out == *"Received Echo Response (Success)"* ]]
    else
        out=$(timeout 60 storescu -v -xi 127.0.0.1 "$1" image.dcm 2>&1)
        [[ $out == *"Received Store Response (Success)"* ]]
    fi
}

run_load() { # name, server options...
    local name=$1 port pid failed=0 i early late
    shift
    port=$(free_port)
    start_bg "$dicom" "$@" "$port" > "$name.out" 2> "$name.err"
    pid=$last_pid
    wait_listening "$port" || return
    for ((i = 1; i <= count; i++)); do
        association "$port" "$i" || failed=$((failed + 1))
        if ((i % 25 == 0)); then fault "$port" vanish; fi
        if ((i % 25 == 12)); then fault "$port" garbage; fi
        if ((i == first)); then early=$(resident_kib "$pid"); fi
    done
    late=$(resident_kib "$pid")
    check "$name: all $count associations succeed ($failed failed)" [ "$failed" -eq 0 ]
    check "$name: the server is still running" kill -0 "$pid"
    check "$name: resident memory flat (${early} KiB after $first, ${late} KiB after $count)" \
        [ $((late - early)) -le $allowed_growth_kib ]
    stop_bg "$pid"
}

run_load "dicom -sc" -sc
run_load "dicom -ss -sc" -ss -sc

finish
