#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The store client against storescu: the same 256 MiB file sent to the same `storescp
# --ignore` (which receives and discards) by `dicom -t` and by storescu, alternately, in one
# run; the best wall clock time of each and their ratio.
#
# usage: bench/store_client.sh [dicom-binary]   (default: build/dicom)
#
# The file (made afresh in a temporary directory): a secondary capture image in explicit VR
# little endian with meta information and one native pixel data element (OW) of 256 MiB.
# DCMTK runs with TCP_NODELAY=1. Target: dicom -t at least 1.25 times as fast as storescu.
set -euo pipefail

source=$(cd "$(dirname "$0")/.." && pwd)
dicom=$(realpath "${1:-$source/build/dicom}")
runs=${RUNS:-5}
export TCP_NODELAY=1

source "$source/bench/lib.sh" "Debian packages: dcmtk, python3" storescp storescu python3

python3 - <<'PY'
import struct

def element(group, elem, vr, value):
    if vr in (b"OB", b"OW"):
        return struct.pack("<HH2sHI", group, elem, vr, 0, len(value)) + value
    return struct.pack("<HH2sH", group, elem, vr, len(value)) + value

def even(text):
    data = text.encode()
    return data + (b"\0" if len(data) % 2 else b"")

def us(value):
    return struct.pack("<H", value)

sop_class, instance = "1.2.840.10008.5.1.4.1.1.7", "1.2.826.0.1.3680043.9.7.6.1"
meta = (element(0x0002, 0x0001, b"OB", b"\0\1")
        + element(0x0002, 0x0002, b"UI", even(sop_class))
        + element(0x0002, 0x0003, b"UI", even(instance))
        + element(0x0002, 0x0010, b"UI", even("1.2.840.10008.1.2.1")))
with open("pixels-256MiB.dcm", "wb") as f:
    f.write(b"\0" * 128 + b"DICM"
            + element(0x0002, 0x0000, b"UL", struct.pack("<I", len(meta))) + meta
            + element(0x0008, 0x0016, b"UI", even(sop_class))
            + element(0x0008, 0x0018, b"UI", even(instance))
            + element(0x0008, 0x0060, b"CS", even("OT"))
            + element(0x0010, 0x0010, b"PN", even("Bench^Store"))
            + element(0x0010, 0x0020, b"LO", even("BENCH"))
            + element(0x0020, 0x000D, b"UI", even(instance + ".1"))
            + element(0x0020, 0x000E, b"UI", even(instance + ".1.1"))
            + element(0x0028, 0x0002, b"US", us(1))
            + element(0x0028, 0x0004, b"CS", even("MONOCHROME2"))
            + element(0x0028, 0x0010, b"US", us(8192))
            + element(0x0028, 0x0011, b"US", us(16384))
            + element(0x0028, 0x0100, b"US", us(16))
            + element(0x0028, 0x0101, b"US", us(16))
            + element(0x0028, 0x0102, b"US", us(15))
            + element(0x0028, 0x0103, b"US", us(0)))
    f.write(element(0x7FE0, 0x0010, b"OW", bytes(range(256)) * (1 << 20)))
PY
file=pixels-256MiB.dcm

start port server storescp --ignore @

# Seconds of wall clock time of one run of a command; its standard error into errors.txt.
seconds() {
    local start=$EPOCHREALTIME
    "$@" > /dev/null 2> errors.txt || true
    awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { print b - a }'
}

ours=""
theirs=""
for ((i = 0; i < runs; i++)); do
    s=$(seconds "$dicom" -t "$file" 127.0.0.1 "$port")
    if [ -s errors.txt ]; then
        echo "dicom -t failed: $(head -c 200 errors.txt)" >&2
        exit 1
    fi
    if [ -z "$ours" ] || awk "BEGIN { exit !($s < $ours) }"; then ours=$s; fi
    s=$(seconds storescu 127.0.0.1 "$port" "$file")
    if [ -z "$theirs" ] || awk "BEGIN { exit !($s < $theirs) }"; then theirs=$s; fi
done

size=$(stat -c %s "$file")
awk -v size="$size" -v ours="$ours" -v theirs="$theirs" -v runs="$runs" 'BEGIN {
    mb = 1000000
    printf "%-10s %9s %9s\n", "sender", "best s", "MB/s"
    printf "%-10s %9.3f %9.0f\n", "dicom -t", ours, size / ours / mb
    printf "%-10s %9.3f %9.0f\n", "storescu", theirs, size / theirs / mb
    printf "speed ratio (storescu time / dicom -t time, best of %d): %.2f (target: at least 1.25)\n",
        runs, theirs / ours
    if (theirs / ours < 1.25) print "  missed: dicom -t is less than 1.25 times as fast as storescu"
}'
