#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The forwarding gateway under a crowd: N storescu processes at once (N = 1, 4, 16, 64), each on
# one association, straight into `storescp --fork --ignore` (a process per association) and the
# same through `dicom -fe` (log level 0) in front of it; the sides take turns in every round.
# A second binary, when given, runs as a second gateway in the same rounds (before and after).
# For scale, a held relay runs in the same rounds too (bench/peers/WirePeers.cpp, compiled
# here): it forwards each message once it has arrived whole, as the gateway does, PDUs as they
# came and in one send, with nothing decoded or encoded: the least such a hop costs.
#
# usage: bench/crowd.sh [dicom-binary [other-dicom-binary]]   (default: build/dicom)
#        RUNS=n rounds (default 5, after one warm-up round); CROWDS="1 4 16 64"; SETS="small
#        large single" (the rows below).
#
# Rows, files made afresh in a temporary directory (implicit VR little endian, as both of the
# gateway's associations carry them, sent by storescu -xi as they are):
#   small   50 CT images of 39 KiB per client
#   large   one secondary capture with 64 MiB of native pixel data per client
#   single  200 CT images of 39 KiB on one association (one client only)
# Per row: the median wall clock time of each side from the first start to the last exit, the
# ratio of the medians to direct, and the spread: the least and the most of the rounds' own
# ratios. For the large row also the peak resident memory (VmHWM, reset before each of its
# rounds) of the relay and the gateways against the data sets in flight (N times one data
# set). DCMTK runs with TCP_NODELAY=1.
set -euo pipefail

source=$(cd "$(dirname "$0")/.." && pwd)
ours=$(realpath "${1:-$source/build/dicom}")
other=${2:+$(realpath "$2")}
runs=${RUNS:-5}
crowds=${CROWDS:-1 4 16 64}
sets=${SETS:-small large single}
export TCP_NODELAY=1

source "$source/bench/lib.sh" "Debian packages: dcmtk, python3, g++" storescp storescu python3 c++

c++ -O2 -pthread -I"$source" "$source/bench/peers/WirePeers.cpp" -o wire_peers

PYTHONPATH="$source/bench" python3 - <<'PY'
import os
from benchfiles import image, meta

implicit_syntax = "1.2.840.10008.1.2"
sc, ct = "1.2.840.10008.5.1.4.1.1.7", "1.2.840.10008.5.1.4.1.1.2"
study = "1.2.826.0.1.3680043.9.7.28"
os.mkdir("small")
for i in range(200):
    instance = "%s.2.%d" % (study, i)
    pixels = bytes(range(256)) * 152
    with open("small/%03d.dcm" % i, "wb") as f:
        f.write(meta(ct, instance, implicit_syntax)
                + image(ct, instance, 128, 152, pixels, "Bench^Crowd", study) + pixels)
instance = study + ".1.1"
pixels = bytes(range(256)) * (1 << 18)
with open("large.dcm", "wb") as f:
    f.write(meta(sc, instance, implicit_syntax)
            + image(sc, instance, 4096, 8192, pixels, "Bench^Crowd", study))
    f.write(pixels)
PY
# The data set of the large file: the file without its preamble and meta information.
large_data_set=$(($(stat -c %s large.dcm) - 132 - 12 - $(od -An -tu4 -j140 -N4 large.dcm)))

start server_port server_pid storescp --fork --ignore @
start held_port held_pid ./wire_peers hold @ "$server_port"
sides=(direct held ours)
start ours_port ours_pid "$ours" -fe @ 127.0.0.1 "$server_port" 0
if [ -n "$other" ]; then
    start other_port other_pid "$other" -fe @ 127.0.0.1 "$server_port" 0
    sides+=(other)
fi
direct_port=$server_port

# Seconds from the start of $2 storescu processes at once to port $1 to the end of the last,
# each sending the files $3...; a failed one stops the benchmark.
crowd() {
    local port=$1 n=$2 start i failed=0 pids=()
    shift 2
    start=$EPOCHREALTIME
    for ((i = 0; i < n; i++)); do
        storescu -xi -aet BENCH -aec STORESCP 127.0.0.1 "$port" "$@" > "store.$i.log" 2>&1 &
        pids+=($!)
    done
    for i in "${!pids[@]}"; do
        wait "${pids[$i]}" || failed=1
        if grep -q "^E:" "store.$i.log"; then failed=1; fi
    done
    if [ "$failed" -ne 0 ]; then
        echo "storescu failed (port $port, $n clients):" >&2
        cat store.*.log >&2
        exit 1
    fi
    awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { print b - a }'
}

# Resets the peak resident memory of process $1 to what it holds now.
reset_peak() { echo 5 > "/proc/$1/clear_refs" 2> /dev/null || true; }
peak_kib() { awk '/VmHWM/ { print $2 }' "/proc/$1/status"; }

median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
# Least and most of the ratios a[i] / b[i] of two lists of times.
ratio_range() {
    awk -v a="$1" -v b="$2" 'BEGIN {
        n = split(a, x, " "); split(b, y, " ")
        for (i = 1; i <= n; i++) { r = x[i] / y[i]; if (i == 1 || r < lo) lo = r; if (i == 1 || r > hi) hi = r }
        printf "%.2f-%.2f", lo, hi
    }'
}

load_before=$(cut -d' ' -f1-3 /proc/loadavg)
header="| row | clients | direct s |"
rule="|---|---|---|"
# The names in the table: the held relay, the first binary, the second one.
declare -A label=([held]="held relay" [ours]="dicom -fe" [other]="second -fe")
for side in "${sides[@]:1}"; do
    header+=" ${label[$side]} s | / direct | spread |"
    rule+="---|---|---|"
done
if [[ " $sets " == *" large "* ]]; then
    for side in "${sides[@]:1}"; do
        header+=" ${label[$side]} peak MiB / in flight |"
        rule+="---|"
    done
fi
echo "$header"
echo "$rule"

for set in $sets; do
    if [ "$set" = single ]; then list=1; else list=$crowds; fi
    for n in $list; do
        case $set in
        small) files=(small/0[0-4]?.dcm) ;;
        large) files=(large.dcm) ;;
        single) files=(small/*.dcm) ;;
        esac
        declare -A times=() peaks=()
        for ((round = 0; round <= runs; round++)); do # round 0 warms up and is not counted
            # Each side in each place of the turn alike.
            for ((k = 0; k < ${#sides[@]}; k++)); do
                side=${sides[$(((k + round) % ${#sides[@]}))]}
                port_name=${side}_port pid_name=${side}_pid
                [ "$side" != direct ] && reset_peak "${!pid_name}"
                seconds=$(crowd "${!port_name}" "$n" "${files[@]}")
                [ "$round" -eq 0 ] && continue
                times[$side]+="$seconds "
                if [ "$side" != direct ]; then
                    peak=$(peak_kib "${!pid_name}")
                    if [ -z "${peaks[$side]:-}" ] || [ "$peak" -gt "${peaks[$side]}" ]; then
                        peaks[$side]=$peak
                    fi
                fi
            done
        done
        direct=$(median ${times[direct]})
        line=$(printf '| %s | %d | %.3f |' "$set" "$n" "$direct")
        for side in "${sides[@]:1}"; do
            m=$(median ${times[$side]})
            line+=$(awk -v a="$m" -v b="$direct" 'BEGIN { printf " %.3f | %.2f |", a, a / b }')
            line+=" $(ratio_range "${times[$side]}" "${times[direct]}") |"
        done
        if [[ " $sets " == *" large "* ]]; then
            for side in "${sides[@]:1}"; do
                if [ "$set" = large ]; then
                    line+=$(awk -v p="${peaks[$side]}" -v n="$n" -v d="$large_data_set" \
                        'BEGIN { printf " %.0f / %.0f = %.2f |", p / 1024, n * d / 1048576, p * 1024 / (n * d) }')
                else
                    line+=" |"
                fi
            done
        fi
        echo "$line"
        unset times peaks
    done
done
echo
echo "median of $runs rounds (spread: least and most of the rounds' ratios); load average" \
    "$load_before before, $(cut -d' ' -f1-3 /proc/loadavg) after"
