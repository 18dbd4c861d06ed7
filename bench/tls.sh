#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# DICOM over TLS against plain TCP and against DCMTK, in one run: 256 MiB sent by dicom -t to
# dicom -ss over TLS and over plain TCP, by storescu +tls to storescp +tls --ignore (and plain,
# for reference), and by dicom -t through the gateway bridging plain TCP to TLS in front of
# storescp +tls against dicom --tls -t to it directly; then the peak memory of dicom --tls -t
# and dicom --tls -ss against the file. The sides take turns in every round (RUNS=n rounds,
# default 3); the best time of each counts.
#
# usage: bench/tls.sh [dicom-binary]   (default: build/dicom)
#
# Targets: our TLS pair at most 1.5 times our plain pair and faster than DCMTK's TLS pair; the
# gateway bridging at most 1.3 times the direct TLS path; peak memory at most 1.1 times the file.
set -euo pipefail

source=$(cd "$(dirname "$0")/.." && pwd)
dicom=$(realpath "${1:-$source/build/dicom}")
runs=${RUNS:-3}
export TCP_NODELAY=1

source "$source/bench/lib.sh" "Debian packages: dcmtk, openssl, python3" storescp storescu \
    openssl python3

openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 1 -subj "/CN=bench CA" \
    2> /dev/null
for name in server client; do
    openssl req -newkey rsa:2048 -nodes -keyout $name.key -out $name.csr -subj "/CN=$name" \
        2> /dev/null
    openssl x509 -req -in $name.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out $name.pem \
        -days 1 2> /dev/null
done
ours_srv=(--tls --tls-key server.key --tls-cert server.pem --tls-ca-file ca.pem)
ours_cli=(--tls --tls-key client.key --tls-cert client.pem --tls-ca-file ca.pem)
their_srv=(+tls server.key server.pem +cf ca.pem)
their_cli=(+tls client.key client.pem +cf ca.pem)

# A secondary capture of 256 MiB of native pixel data, implicit VR little endian with meta
# information.
PYTHONPATH="$source/bench" python3 - <<'PY'
from benchfiles import image, meta

sop_class, instance = "1.2.840.10008.5.1.4.1.1.7", "1.2.826.0.1.3680043.9.7.26.9"
pixels = bytes(range(256)) * (1 << 20)
with open("pixels-256MiB.dcm", "wb") as f:
    f.write(meta(sop_class, instance, "1.2.840.10008.1.2")
            + image(sop_class, instance, 8192, 16384, pixels, "Bench^TLS", instance + ".1"))
    f.write(pixels)
PY
file=pixels-256MiB.dcm
size=$(stat -c %s "$file")

start plain_ss plain_ss_pid "$dicom" -ss @
start tls_ss tls_ss_pid "$dicom" "${ours_srv[@]}" -ss @
start plain_scp plain_scp_pid storescp --ignore @
start tls_scp tls_scp_pid storescp "${their_srv[@]}" --ignore @
start bridge bridge_pid "$dicom" --tls-forward --tls-key client.key --tls-cert client.pem \
    --tls-ca-file ca.pem -fe @ 127.0.0.1 "$tls_scp" 0

# Seconds of wall clock time of one run of a command; its standard error into errors.txt.
seconds() {
    local start=$EPOCHREALTIME
    "$@" > /dev/null 2> errors.txt || true
    awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { print b - a }'
}

rows=(
    "dicom --tls -t -> dicom --tls -ss|$dicom ${ours_cli[*]} -t $file 127.0.0.1 $tls_ss"
    "dicom -t -> dicom -ss|$dicom -t $file 127.0.0.1 $plain_ss"
    "storescu +tls -> storescp +tls|storescu -xi ${their_cli[*]} 127.0.0.1 $tls_scp $file"
    "storescu -> storescp|storescu -xi 127.0.0.1 $plain_scp $file"
    "dicom -t -> gateway (plain to TLS) -> storescp +tls|$dicom -t $file 127.0.0.1 $bridge"
    "dicom --tls -t -> storescp +tls|$dicom ${ours_cli[*]} -t $file 127.0.0.1 $tls_scp"
)
best=()
for ((i = 0; i < runs; i++)); do
    for ((r = 0; r < ${#rows[@]}; r++)); do
        # shellcheck disable=SC2086
        s=$(seconds ${rows[r]#*|})
        if [ -z "${best[r]:-}" ] || awk "BEGIN { exit !($s < ${best[r]}) }"; then best[r]=$s; fi
    done
done

printf '%-52s %8s %8s\n' "sender -> receiver (256 MiB)" "best s" "MB/s"
for ((r = 0; r < ${#rows[@]}; r++)); do
    awk -v n="${rows[r]%%|*}" -v s="${best[r]}" -v size="$size" \
        'BEGIN { printf "%-52s %8.3f %8.0f\n", n, s, size / s / 1000000 }'
done
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
echo
echo "our TLS pair / our plain pair: $(ratio "${best[0]}" "${best[1]}") (target: at most 1.5)"
echo "our TLS pair / DCMTK's TLS pair: $(ratio "${best[0]}" "${best[2]}") (target: below 1)"
echo "gateway plain to TLS / direct TLS: $(ratio "${best[4]}" "${best[5]}") (target: at most 1.3)"

# Peak resident memory in KiB of a command run to its end.
peak_of() {
    python3 -c 'import resource, subprocess, sys
subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)' "$@"
}
client_peak=$(peak_of "$dicom" "${ours_cli[@]}" -t "$file" 127.0.0.1 "$tls_ss")
server_peak=$(awk '/^VmHWM/ {print $2}' "/proc/$tls_ss_pid/status")
for row in "dicom --tls -t:$client_peak" "dicom --tls -ss:$server_peak"; do
    awk -v n="${row%%:*}" -v p="${row#*:}" -v size="$size" 'BEGIN {
        printf "peak memory of %s: %.0f MiB, %.2f times the file (target: at most 1.1)\n",
            n, p / 1024, p * 1024 / size }'
done
