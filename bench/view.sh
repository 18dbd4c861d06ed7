#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The view mode against dcmdump on large files: time and peak memory of `dicom -v` and of
# dcmdump on the same file in the same run, and their ratios.
#
# usage: bench/view.sh [dicom-binary]   (default: build/dicom)
#
# Files, made afresh in a temporary directory (explicit VR little endian, with meta
# information):
#   pixels-256MiB  one native pixel data element of 256 MiB
#   elements-20000 20000 text elements
#   items-20000    one sequence of undefined length with 20000 items of two elements each
#   fragments-50000 encapsulated pixel data of 50000 fragments
# Each program runs three times on each file, output to /dev/null; the best wall clock time
# and the largest peak resident set size count. dicom runs with the committed dictionary
# (share/dicom/dd.txt).
#
# Targets: dicom -v at most half of dcmdump's time on pixels-256MiB and items-20000; peak
# memory at most 1.2 times the size of the file.
set -euo pipefail

source=$(cd "$(dirname "$0")/.." && pwd)
dicom=$(realpath "${1:-$source/build/dicom}")
runs=3

source "$source/bench/lib.sh" "Debian packages: time, dcmtk, python3" /usr/bin/time dcmdump python3
cp "$source/share/dicom/dd.txt" dd.txt

python3 - <<'EOF'
import struct

def element(group, elem, vr, value):
    if vr in (b"OB", b"OW", b"UN", b"UT", b"SQ"):
        return struct.pack("<HH2sHI", group, elem, vr, 0, len(value)) + value
    return struct.pack("<HH2sH", group, elem, vr, len(value)) + value

def undefined(group, elem, vr):
    return struct.pack("<HH2sHI", group, elem, vr, 0, 0xFFFFFFFF)

def tag(group, elem, length):
    return struct.pack("<HHI", group, elem, length)

def even(text):
    data = text.encode()
    return data + (b"\0" if len(data) % 2 else b"")

def write(name, transfer_syntax, body):
    meta = (element(0x0002, 0x0001, b"OB", b"\0\1")
            + element(0x0002, 0x0002, b"UI", even("1.2.840.10008.5.1.4.1.1.7"))
            + element(0x0002, 0x0003, b"UI", even("1.2.826.0.1.3680043.9.7.2.1"))
            + element(0x0002, 0x0010, b"UI", even(transfer_syntax))
            + element(0x0002, 0x0012, b"UI", even("1.2.826.0.1.3680043.9.7.2"))
            + element(0x0002, 0x0013, b"SH", even("VIEWBENCH")))
    head = (b"\0" * 128 + b"DICM" + element(0x0002, 0x0000, b"UL", struct.pack("<I", len(meta)))
            + meta
            + element(0x0008, 0x0016, b"UI", even("1.2.840.10008.5.1.4.1.1.7"))
            + element(0x0008, 0x0018, b"UI", even("1.2.826.0.1.3680043.9.7.2.1"))
            + element(0x0010, 0x0010, b"PN", even("Bench^View")))
    with open(name, "wb") as f:
        f.write(head)
        for part in body:
            f.write(part)

explicit = "1.2.840.10008.1.2.1"
image = (element(0x0028, 0x0002, b"US", struct.pack("<H", 1))
         + element(0x0028, 0x0004, b"CS", even("MONOCHROME2")))

pixels = bytes(range(256)) * (1 << 20)
write("pixels-256MiB", explicit,
      [image, element(0x0028, 0x0010, b"US", struct.pack("<H", 8192)),
       element(0x0028, 0x0011, b"US", struct.pack("<H", 16384)),
       element(0x0028, 0x0100, b"US", struct.pack("<H", 16)),
       element(0x7FE0, 0x0010, b"OW", pixels)])

texts = b"".join(element(0x4000 + 2 * (i // 1000), 0x0010 + i % 1000, b"LO", even(f"VALUE {i:05d}"))
                 for i in range(20000))
write("elements-20000", explicit, [texts])

items = b"".join(tag(0xFFFE, 0xE000, 0xFFFFFFFF)
                 + element(0x0040, 0x0007, b"LO", even(f"Step {i:05d}"))
                 + element(0x0040, 0x0009, b"SH", even(f"S{i:05d}"))
                 + tag(0xFFFE, 0xE00D, 0)
                 for i in range(20000))
write("items-20000", explicit,
      [undefined(0x0040, 0x0275, b"SQ"), items, tag(0xFFFE, 0xE0DD, 0)])

fragment = bytes(range(100))
fragments = b"".join(tag(0xFFFE, 0xE000, len(fragment)) + fragment for _ in range(50000))
write("fragments-50000", "1.2.840.10008.1.2.4.50",
      [image, undefined(0x7FE0, 0x0010, b"OB"), tag(0xFFFE, 0xE000, 0), fragments,
       tag(0xFFFE, 0xE0DD, 0)])
EOF

# Best wall clock seconds and largest peak resident set size (KiB) of runs of a command.
measure() {
    local best="" peak=0 start seconds kib
    for ((i = 0; i < runs; i++)); do
        start=$EPOCHREALTIME
        /usr/bin/time -v -o time.txt "$@" > /dev/null 2> /dev/null || true
        seconds=$(awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { print b - a }')
        kib=$(awk -F': ' '/Maximum resident set size/ { print $2 }' time.txt)
        if [ -z "$best" ] || awk "BEGIN { exit !($seconds < $best) }"; then best=$seconds; fi
        if [ "$kib" -gt "$peak" ]; then peak=$kib; fi
    done
    echo "$best $peak"
}

printf '%-16s %9s | %9s %9s %6s | %9s %9s %6s | %6s\n' file "size MiB" "dicom s" "dcmdump s" ratio \
    "dicom MiB" "dcmdump" ratio "mem/size"
for file in pixels-256MiB elements-20000 items-20000 fragments-50000; do
    size=$(stat -c %s "$file")
    # One listing first, to see that the file loads (and to have it in the page cache).
    "$dicom" -v "$file" > listing.txt 2>&1 || true
    if [ "$(head -n 1 listing.txt)" != "[-------DICOM Object: $file--------]" ]; then
        echo "  $file: dicom -v did not load the file: $(head -c 200 listing.txt)"
    fi
    read -r tool_s tool_kib < <(measure "$dicom" -v "$file")
    read -r dump_s dump_kib < <(measure dcmdump "$file")
    awk -v f="$file" -v size="$size" -v ts="$tool_s" -v ds="$dump_s" -v tk="$tool_kib" -v dk="$dump_kib" 'BEGIN {
        mib = 1048576
        printf "%-16s %9.2f | %9.3f %9.3f %6.2f | %9.1f %9.1f %6.2f | %6.2f\n", f, size / mib, ts, ds,
            (ds > 0 ? ts / ds : 0), tk / 1024, dk / 1024, (dk > 0 ? tk / dk : 0), tk * 1024 / size }'
    timed=0
    case $file in pixels-256MiB | items-20000) timed=1 ;; esac
    if [ "$timed" -eq 1 ] && awk "BEGIN { exit !($tool_s > $dump_s / 2) }"; then
        echo "  missed: $file: dicom -v takes more than half of dcmdump's time"
    fi
    if awk "BEGIN { exit !($tool_kib * 1024 > 1.2 * $size) }"; then
        echo "  missed: $file: peak memory above 1.2 times the file's size"
    fi
done
exit 0
