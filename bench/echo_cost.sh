#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The work of one C-ECHO for `dicom -sc`: system calls (strace -c -f on the server) and calls into
# the allocator (bench/peers/CountAllocations.c, preloaded) per message, taken as the difference
# between an association of ECHOS+1 echoes and one of 1 echo (echoscu --repeat), divided by
# ECHOS (default 2000); what the association itself costs drops out.
#
# usage: bench/echo_cost.sh [dicom-binary]   (default: build/dicom)
set -euo pipefail

source=$(cd "$(dirname "$0")/.." && pwd)
dicom=$(realpath "${1:-$source/build/dicom}")
echoes=${ECHOS:-2000}
export TCP_NODELAY=1

source "$source/bench/lib.sh" "Debian packages: dcmtk, strace, gcc" echoscu strace cc

cc -O2 -shared -fPIC "$source/bench/peers/CountAllocations.c" -o count_allocations.so

# Serves one association of $1 echoes under the counter and strace; "allocations system-calls"
# of the whole run on standard output, the system call table in calls.$1.
count() {
    local n=$1 port server tracer
    port=$(free_port)
    COUNT_ALLOCATIONS=$PWD/allocations.$n LD_PRELOAD=$PWD/count_allocations.so \
        "$dicom" -sc "$port" > server.$n.log 2>&1 &
    server=$!
    servers+=("$server")
    wait_listening "$port" || exit 1
    strace -c -f -p "$server" -o calls.$n 2> /dev/null &
    tracer=$!
    sleep 0.5
    echoscu --repeat "$n" 127.0.0.1 "$port"
    sleep 0.2
    kill -INT "$tracer"
    wait "$tracer" || true
    kill "$server"
    wait "$server" || true
    echo "$(cut -d' ' -f1 allocations.$n) $(awk '$NF == "total" { print $4 }' calls.$n)"
}

read -r allocations_one calls_one < <(count 1)
read -r allocations_many calls_many < <(count $((echoes + 1)))
per() { awk -v a="$1" -v b="$2" -v n="$echoes" 'BEGIN { printf "%.1f", (b - a) / n }'; }
echo "per C-ECHO ($echoes on one association): $(per "$calls_one" "$calls_many") system calls," \
    "$(per "$allocations_one" "$allocations_many") allocations"
echo
echo "system calls of the association of $((echoes + 1)) echoes:"
awk 'NR > 2 && $NF != "total" && $1 !~ /^-/ { print "  " $NF, $4 }' calls.$((echoes + 1)) |
    sort -k2 -n -r
