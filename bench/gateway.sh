#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The forwarding gateway's cost: storescu sends the same files to the same `storescp --ignore`
# (which receives and discards) directly, through a byte relay (below) and through `dicom -fe`
# (log level 0), alternately in one run; the best wall clock time of each and the ratios.
#
# usage: bench/gateway.sh [dicom-binary]   (default: build/dicom)
#
# Files (made afresh in a temporary directory), secondary capture images in implicit VR little
# endian with meta information, the transfer syntax both associations of the gateway carry:
#   large  one file with one native pixel data element (OW) of 256 MiB
#   small  200 files with 16 KiB of pixel data each, sent on one association
# storescu proposes implicit VR little endian only (-xi), so that it sends the files as they
# are on both paths. DCMTK runs with TCP_NODELAY=1. Target: through the gateway at most 1.2
# times the direct time.
#
# For scale, the same transfers also pass a transparent TCP byte relay (bench/peers/WirePeers.cpp,
# compiled here: one thread per direction, 256 KiB per receive): the least that one more hop
# between the two costs on this machine.
set -euo pipefail

source=$(cd "$(dirname "$0")/.." && pwd)
dicom=$(realpath "${1:-$source/build/dicom}")
runs=${RUNS:-7}
export TCP_NODELAY=1

source "$source/bench/lib.sh" "Debian packages: dcmtk, python3, g++, bc" storescp storescu python3 c++ bc

PYTHONPATH="$source/bench" python3 - <<'PY'
import os
from benchfiles import image, meta

def write(name, instance, rows, columns, pixels):
    sop_class = "1.2.840.10008.5.1.4.1.1.7"
    with open(name, "wb") as f:
        f.write(meta(sop_class, instance, "1.2.840.10008.1.2")
                + image(sop_class, instance, rows, columns, pixels, "Bench^Gateway",
                        "1.2.826.0.1.3680043.9.7.8"))
        f.write(pixels)

write("large.dcm", "1.2.826.0.1.3680043.9.7.8.1.1", 8192, 16384, bytes(range(256)) * (1 << 20))
os.mkdir("small")
for i in range(200):
    write("small/%03d.dcm" % i, "1.2.826.0.1.3680043.9.7.8.1.%d" % (i + 2), 64, 128,
          bytes(range(256)) * 64)
PY

c++ -O2 -pthread -I"$source" "$source/bench/peers/WirePeers.cpp" -o wire_peers

start server_port server_pid storescp --ignore @
start gateway_port gateway_pid "$dicom" -fe @ 127.0.0.1 "$server_port" 0
start relay_port relay_pid ./wire_peers relay @ "$server_port"

# Seconds that one storescu run to port $1 with the files $2... takes.
timed_store() {
    local port=$1 start end
    shift
    start=$(date +%s.%N)
    storescu -xi -aet BENCH -aec STORESCP 127.0.0.1 "$port" "$@" > store.log 2>&1 || {
        echo "storescu failed:" >&2
        cat store.log >&2
        exit 1
    }
    end=$(date +%s.%N)
    echo "$end - $start" | bc
}

# The smaller of two times; the second when the first is empty.
smaller() {
    if [ -z "$1" ] || [ "$(echo "$2 < $1" | bc)" -eq 1 ]; then echo "$2"; else echo "$1"; fi
}

printf '| files | direct s | byte relay s | through the gateway s | relay / direct | gateway / direct |\n'
printf '|---|---|---|---|---|---|\n'
for set in large small; do
    if [ "$set" = large ]; then files=(large.dcm); else files=(small/*.dcm); fi
    for port in "$server_port" "$relay_port" "$gateway_port"; do
        timed_store "$port" "${files[@]}" > /dev/null # warm-up
    done
    direct= relayed= through=
    # Alternately, so that a slower spell of the machine falls on all three alike.
    for ((i = 0; i < runs; i++)); do
        direct=$(smaller "$direct" "$(timed_store "$server_port" "${files[@]}")")
        relayed=$(smaller "$relayed" "$(timed_store "$relay_port" "${files[@]}")")
        through=$(smaller "$through" "$(timed_store "$gateway_port" "${files[@]}")")
    done
    printf '| %s | %.3f | %.3f | %.3f | %.2f | %.2f |\n' "$set" "$direct" "$relayed" "$through" \
        "$(echo "scale=4; $relayed / $direct" | bc)" "$(echo "scale=4; $through / $direct" | bc)"
done
