#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Bulk data on the wire: every comparison of the store client, the storage servers, the
# gateway and the view in one run, each side by side with its peer and its yardstick, taking
# turns so that a change of load meets all sides alike. Ratios are time ours / time theirs:
# lower is better.
#
# usage: bench/wire.sh [dicom-binary]   (default: build/dicom)
#        RUNS=n (default 5) rounds; the best time of each side counts.
#
# Peers: DCMTK's storescp --ignore, storescu -xi, echoscu, dcmdump, dcmconv (TCP_NODELAY=1). Yardsticks
# (bench/peers/WirePeers.cpp, compiled here): a minimal sender of the same 4108-byte PDUs, a
# null receiver and echo responder, a byte relay. Files, made afresh in a temporary directory:
#   large.dcm       secondary capture, 256 MiB of native pixel data, implicit VR little endian
#                   with meta information (large.raw: its data set alone, for the sender)
#   explicit.dcm    the same in explicit VR little endian (dcmconv +te)
#   small/*.dcm     200 CT images of 39 KiB, implicit VR little endian
#   fragments.dcm   encapsulated pixel data, 50000 fragments of 100 bytes, explicit VR
set -euo pipefail

source=$(cd "$(dirname "$0")/.." && pwd)
dicom=$(realpath "${1:-$source/build/dicom}")
runs=${RUNS:-5}
export TCP_NODELAY=1

source "$source/bench/lib.sh" "Debian packages: dcmtk, python3, g++, time" \
    storescp storescu echoscu dcmdump dcmconv python3 c++ /usr/bin/time

c++ -O2 -pthread -I"$source" "$source/bench/peers/WirePeers.cpp" -o wire_peers
# dicom -v reads the full dictionary, the committed share/dicom/dd.txt, from the current directory.
cp "$source/share/dicom/dd.txt" dd.txt

PYTHONPATH="$source/bench" python3 - <<'PY'
import os, struct
from benchfiles import explicit, even, image, meta, tag

implicit_syntax = "1.2.840.10008.1.2"
sc, ct = "1.2.840.10008.5.1.4.1.1.7", "1.2.840.10008.5.1.4.1.1.2"
study = "1.2.826.0.1.3680043.9.7.12"
large = "1.2.826.0.1.3680043.9.7.12.1.1"
pixels = bytes(range(256)) * (1 << 20)
head = image(sc, large, 8192, 16384, pixels, "Bench^Wire", study)
with open("large.dcm", "wb") as f:
    f.write(meta(sc, large, implicit_syntax) + head)
    f.write(pixels)
with open("large.raw", "wb") as f:
    f.write(head)
    f.write(pixels)
os.mkdir("small")
for i in range(200):
    instance = "1.2.826.0.1.3680043.9.7.12.2.%d" % i
    small = bytes(range(256)) * 152
    with open("small/%03d.dcm" % i, "wb") as f:
        f.write(meta(ct, instance, implicit_syntax)
                + image(ct, instance, 128, 152, small, "Bench^Wire", study) + small)

fragment = bytes(range(100))
with open("fragments.dcm", "wb") as f:
    f.write(meta(sc, large + ".9", "1.2.840.10008.1.2.4.50")
            + explicit(0x0008, 0x0016, b"UI", even(sc))
            + explicit(0x0008, 0x0018, b"UI", even(large + ".9"))
            + struct.pack("<HH2sHI", 0x7FE0, 0x0010, b"OB", 0, 0xFFFFFFFF) + tag(0xFFFE, 0xE000, 0))
    f.write(b"".join(tag(0xFFFE, 0xE000, len(fragment)) + fragment for _ in range(50000)))
    f.write(tag(0xFFFE, 0xE0DD, 0))
PY
dcmconv +te large.dcm explicit.dcm
file_size=$(stat -c %s large.dcm)

start storescp_port storescp_pid storescp --ignore @
start ss_port ss_pid "$dicom" -ss @
start sc_port sc_pid "$dicom" -sc @
start null_port null_pid ./wire_peers serve @
start gateway_port gateway_pid "$dicom" -fe @ 127.0.0.1 "$storescp_port" 0
start relay_port relay_pid ./wire_peers relay @ "$storescp_port"

# Runs a command (standard output dropped, standard error into last.log); its wall clock
# seconds into the variable named $1. A failure, told by standard error (dicom -t ends with exit
# code 1 in any case), stops the benchmark.
timed() {
    local name=$1 start
    shift
    start=$EPOCHREALTIME
    "$@" > /dev/null 2> last.log || true
    if grep -qi "fail\|error\|^E:" last.log; then
        echo "failed: $*" >&2
        cat last.log >&2
        exit 1
    fi
    printf -v "$name" '%s' "$(awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { print b - a }')"
}
declare -A best worst
# Keeps the smaller and the larger time for the key $1; the command follows.
run() {
    local key=$1 seconds
    shift
    timed seconds "$@"
    if [ -z "${best[$key]:-}" ] || awk "BEGIN { exit !($seconds < ${best[$key]}) }"; then
        best[$key]=$seconds
    fi
    if [ -z "${worst[$key]:-}" ] || awk "BEGIN { exit !($seconds > ${worst[$key]}) }"; then
        worst[$key]=$seconds
    fi
}

store() { storescu -xi -aet BENCH -aec STORESCP 127.0.0.1 "$@"; }

load_before=$(cut -d' ' -f1-3 /proc/loadavg)
for ((i = 0; i <= runs; i++)); do # round 0 warms up and is not counted
    run t_storescp "$dicom" -t large.dcm 127.0.0.1 "$storescp_port"
    run minimal_storescp ./wire_peers send 127.0.0.1 "$storescp_port" large.raw \
        1.2.840.10008.5.1.4.1.1.7 1.2.826.0.1.3680043.9.7.12.1.1
    run storescu_storescp store "$storescp_port" large.dcm
    run storescu4096_storescp store --max-send-pdu 4096 "$storescp_port" large.dcm
    run explicit_storescp "$dicom" -t explicit.dcm 127.0.0.1 "$storescp_port"
    run explicit_storescu store "$storescp_port" explicit.dcm
    run t_ss "$dicom" -t large.dcm 127.0.0.1 "$ss_port"
    run storescu_ss store "$ss_port" large.dcm
    run storescu_null store "$null_port" large.dcm
    run storescu_gateway store "$gateway_port" large.dcm
    run storescu_relay store "$relay_port" large.dcm
    run small_storescp store "$storescp_port" small/*.dcm
    run small_gateway store "$gateway_port" small/*.dcm
    run small_relay store "$relay_port" small/*.dcm
    run view_ours "$dicom" -v fragments.dcm
    run view_dcmdump dcmdump fragments.dcm
    run view_explicit "$dicom" -v explicit.dcm
    run view_explicit_dcmdump dcmdump explicit.dcm
    run echo_sc echoscu --repeat 2000 127.0.0.1 "$sc_port"
    run echo_storescp echoscu --repeat 2000 127.0.0.1 "$storescp_port"
    run echo_null echoscu --repeat 2000 127.0.0.1 "$null_port"
    if [ "$i" -eq 0 ]; then
        best=()
        worst=()
    fi
done
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

/usr/bin/time -f %M -o t_peak.txt "$dicom" -t large.dcm 127.0.0.1 "$storescp_port" \
    > /dev/null || true
t_peak=$(tail -n 1 t_peak.txt)
ss_peak=$(awk '/VmHWM/ { print $2 }' "/proc/$ss_pid/status")

b() { printf '%.3f' "${best[$1]}"; }
r() { awk -v a="${best[$1]}" -v b="${best[$2]}" 'BEGIN { printf "%.2f", a / b }'; }
row() { printf '| %s | %s | %s | %s |\n' "$1" "$2" "$3" "$4"; }

echo "best of $runs rounds; load average $load_before before, $load_after after"
echo
echo "| comparison | seconds (ours / theirs) | ratio | target |"
echo "|---|---|---|---|"
row "dicom -t → storescp, against the minimal sender → storescp" \
    "$(b t_storescp) / $(b minimal_storescp)" "$(r t_storescp minimal_storescp)" "≤ 1.1"
row "(dicom -t → storescp, against storescu → storescp)" \
    "$(b t_storescp) / $(b storescu_storescp)" "$(r t_storescp storescu_storescp)" ""
row "(dicom -t → storescp, against storescu --max-send-pdu 4096 → storescp)" \
    "$(b t_storescp) / $(b storescu4096_storescp)" "$(r t_storescp storescu4096_storescp)" ""
row "dicom -t of explicit VR LE → storescp, against the minimal sender → storescp" \
    "$(b explicit_storescp) / $(b minimal_storescp)" "$(r explicit_storescp minimal_storescp)" "≤ 1.1"
row "(dicom -t of explicit VR LE → storescp, against storescu -xi of it → storescp)" \
    "$(b explicit_storescp) / $(b explicit_storescu)" "$(r explicit_storescp explicit_storescu)" ""
row "dicom -t → dicom -ss, against storescu → storescp" \
    "$(b t_ss) / $(b storescu_storescp)" "$(r t_ss storescu_storescp)" "≤ 0.8"
row "storescu → dicom -ss, against storescu → null receiver" \
    "$(b storescu_ss) / $(b storescu_null)" "$(r storescu_ss storescu_null)" "≤ 1.05"
row "storescu → dicom -ss, against storescu → storescp" \
    "$(b storescu_ss) / $(b storescu_storescp)" "$(r storescu_ss storescu_storescp)" "≤ 0.95"
row "256 MiB through dicom -fe, against direct" \
    "$(b storescu_gateway) / $(b storescu_storescp)" "$(r storescu_gateway storescu_storescp)" "≤ 1.5"
row "256 MiB through dicom -fe, against storescu --max-send-pdu 4096 → storescp (the forward leg)" \
    "$(b storescu_gateway) / $(b storescu4096_storescp)" \
    "$(r storescu_gateway storescu4096_storescp)" "≤ 1.3"
row "(256 MiB through the byte relay, against direct)" \
    "$(b storescu_relay) / $(b storescu_storescp)" "$(r storescu_relay storescu_storescp)" ""
row "200 CT files through dicom -fe, against direct" \
    "$(b small_gateway) / $(b small_storescp)" "$(r small_gateway small_storescp)" "≤ 1.15"
row "(200 CT files through the byte relay, against direct)" \
    "$(b small_relay) / $(b small_storescp)" "$(r small_relay small_storescp)" ""
row "dicom -v of 50000 fragments, against dcmdump" \
    "$(b view_ours) / $(b view_dcmdump)" "$(r view_ours view_dcmdump)" "≤ 0.5"
row "dicom -v of 256 MiB in explicit VR LE, against dcmdump" \
    "$(b view_explicit) / $(b view_explicit_dcmdump)" "$(r view_explicit view_explicit_dcmdump)" "≤ 0.5"
row "2000 C-ECHOs to dicom -sc, against storescp" \
    "$(b echo_sc) / $(b echo_storescp)" "$(r echo_sc echo_storescp)" "≤ 0.8"
row "2000 C-ECHOs to dicom -sc, against the null responder" \
    "$(b echo_sc) / $(b echo_null)" "$(r echo_sc echo_null)" "≤ 1.1"
awk -v t="$t_peak" -v s="$ss_peak" -v f="$file_size" 'BEGIN {
    printf "| peak memory of dicom -t, against the file | %.0f / %.0f MiB | %.2f | ≤ 1.1 |\n",
        t / 1024, f / 1048576, t * 1024 / f
    printf "| peak memory of dicom -ss, against the file | %.0f / %.0f MiB | %.2f | ≤ 1.1 |\n",
        s / 1024, f / 1048576, s * 1024 / f
}'

# How far the rounds lie apart: slowest over fastest round of each side.
spread() { awk -v a="${worst[$1]}" -v b="${best[$1]}" 'BEGIN { printf "%.2f", a / b }'; }
echo
echo "| spread, slowest / fastest round | ours | theirs |"
echo "|---|---|---|"
printf '| %s | %s | %s |\n' "dicom -t / minimal sender → storescp" "$(spread t_storescp)" \
    "$(spread minimal_storescp)"
printf '| %s | %s | %s |\n' "dicom -t of explicit VR LE / storescu -xi → storescp" \
    "$(spread explicit_storescp)" "$(spread explicit_storescu)"
printf '| %s | %s | %s |\n' "dicom -t → dicom -ss / storescu → storescp" "$(spread t_ss)" \
    "$(spread storescu_storescp)"
printf '| %s | %s | %s |\n' "storescu → dicom -ss / → null receiver" "$(spread storescu_ss)" \
    "$(spread storescu_null)"
printf '| %s | %s | %s |\n' "dicom -v / dcmdump of 256 MiB explicit VR LE" "$(spread view_explicit)" \
    "$(spread view_explicit_dcmdump)"
