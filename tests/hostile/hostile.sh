#!/usr/bin/env bash
# Hostile peers against the test servers and the gateway: each attack is a case that must end
# bounded: the process lives, holds memory, threads and descriptors in proportion to what
# arrived, serves the next client, and the attacker sees A-ASSOCIATE-RJ or A-ABORT where due.
#
# A case is a function case_NAME below; CTest runs each one as hostile.NAME with small sizes
# (seconds each). A function stall_NAME is an attack that needs the 300 s read time-out: it
# runs only with --full, by hand, as every case then does with its full sizes. Each case
# prints "figure NAME: ..." lines with what it measured (peak memory, threads, seconds).
#
# usage: bash hostile.sh <dicom-binary> <source-dir> [--client hostile_client] [--case NAME]
#                        [--full]
#   (hostile_client defaults to tests/hostile_client beside the binary; without --case every
#   case runs, and with --full every stall too)
#   by hand: bash tests/hostile/hostile.sh build/dicom . --full
set -u

dicom=$(realpath "$1")
source_dir=$(realpath "$2")
shift 2
client=""
only=""
full=0
while [ $# -gt 0 ]; do
    case $1 in
    --client) client=$(realpath "$2"); shift ;;
    --case) only=$2; shift ;;
    --full) full=1 ;;
    *) echo "unknown argument: $1" >&2; exit 2 ;;
    esac
    shift
done
[ -n "$client" ] || client=$(dirname "$dicom")/tests/hostile_client

source "$source_dir/tests/integration/lib.sh"
enter_work

# The designed read time-out, and the margin allowed past it.
readonly ReadTimeout=300
readonly TimeoutMargin=30

# A sanitizer build keeps freed memory back and grows its shadow: its memory is not judged.
sanitized=0
grep -a -q -m1 '__asan_init\|__tsan_init' "$dicom" && sanitized=1

# --- Helpers --------------------------------------------------------------------------------

figure() { echo "figure $*"; }

# Peak resident memory (VmHWM) in KiB, threads and open descriptors of a process.
peak_kib() { awk '/^VmHWM/ {print $2}' "/proc/$1/status" 2>/dev/null || echo 0; }
threads_of() { awk '/^Threads/ {print $2}' "/proc/$1/status" 2>/dev/null || echo 0; }
fds_of() { ls "/proc/$1/fd" 2>/dev/null | wc -l; }
alive() { kill -0 "$1" 2>/dev/null; }

# Peak memory within limit KiB (not judged in a sanitizer build).
peak_within() { [ "$sanitized" -eq 1 ] || [ "$(peak_kib "$1")" -le "$2" ]; }

# start_server OPTION: a looping test server (dicom OPTION PORT) on a free port; its port in
# $server_port, its pid in $server_pid, its output in server$OPTION.out and .err.
start_server() {
    server_port=$(free_port)
    start_bg "$dicom" "$1" "$server_port" > "server$1.out" 2> "server$1.err"
    server_pid=$last_pid
    wait_listening "$server_port"
}

# start_gateway SERVER_PORT [HARD_DESCRIPTOR_LIMIT]: a gateway (dicom -fe, log level 0) on a
# free port in front of 127.0.0.1:SERVER_PORT; its port in $gateway_port, its pid in
# $gateway_pid. With a limit, it runs under that hard limit on descriptors.
start_gateway() {
    gateway_port=$(free_port)
    local limit=${2:-}
    if [ -n "$limit" ]; then
        start_bg bash -c 'ulimit -Hn "$1" && exec "${@:2}"' limit "$limit" \
            "$dicom" -fe "$gateway_port" 127.0.0.1 "$1" 0
    else
        start_bg "$dicom" -fe "$gateway_port" 127.0.0.1 "$1" 0
    fi > gateway.out 2> gateway.err
    gateway_pid=$last_pid
    wait_listening "$gateway_port"
}

# echo_ok PORT: one well-behaved association with one C-ECHO.
echo_ok() { timeout 60 "$client" echo "$1" | grep -q '^echo ok$'; }

# answer_is EXPECTED ARGUMENTS...: the answer hostile_client request gives.
answer_is() {
    local expected=$1 got
    shift
    got=$(timeout 120 "$client" request "$@")
    [ "$got" = "answer $expected" ] || { echo "    got: $got" >&2; return 1; }
}

# --- Cases ----------------------------------------------------------------------------------

# Association requests beyond 128 contexts or 1 MiB are refused with A-ASSOCIATE-RJ 1 1 1 and
# cost nothing beyond the bytes read; 128 contexts, and a request just under 1 MiB, are
# accepted. Against -sc and the gateway.
case_request_bounds() {
    local big=$((8 << 20)) within=$((1000 << 10)) many=1000
    [ "$full" -eq 1 ] && many=200000
    start_server -sc
    local sc_pid=$server_pid sc_port=$server_port
    start_gateway "$sc_port"
    local port pid
    for port in "$sc_port" "$gateway_port"; do
        pid=$sc_pid
        [ "$port" = "$gateway_port" ] && pid=$gateway_pid
        check "port $port: 128 contexts are accepted" answer_is AC "$port" 128
        check "port $port: 129 contexts are refused" answer_is "RJ 1 1 1" "$port" 129
        check "port $port: $many contexts are refused" answer_is "RJ 1 1 1" "$port" "$many"
        check "port $port: $within bytes of empty transfer syntaxes are accepted" \
            answer_is AC "$port" 1 "$within"
        figure "request_bounds: port $port peak $(peak_kib "$pid") KiB after a 1000 KiB request"
        check "port $port: $big bytes of empty transfer syntaxes are refused" \
            answer_is "RJ 1 1 1" "$port" 1 "$big"
        check "port $port: the next client is served" echo_ok "$port"
        check "port $port: the process lives" alive "$pid"
        figure "request_bounds: port $port peak $(peak_kib "$pid") KiB after an 8 MiB request"
        check "port $port: peak memory under 64 MiB" peak_within "$pid" $((64 << 10))
    done
}

# --- Run ------------------------------------------------------------------------------------

# Stops what a case started.
stop_case() {
    local pid
    for pid in "${pids[@]}"; do
        stop_bg "$pid"
    done
    pids=()
}

cases=$(declare -F | awk '{print $3}' | grep '^case_' | sed 's/^case_//')
stalls=$(declare -F | awk '{print $3}' | grep '^stall_' | sed 's/^stall_//')
ran=0
for name in $cases; do
    [ -z "$only" ] || [ "$only" = "$name" ] || continue
    echo "--- $name"
    "case_$name"
    stop_case
    ran=1
done
if [ "$full" -eq 1 ]; then
    for name in $stalls; do
        [ -z "$only" ] || [ "$only" = "$name" ] || continue
        echo "--- $name (stall)"
        "stall_$name"
        stop_case
        ran=1
    done
fi
[ "$ran" -eq 1 ] || { echo "no case named $only" >&2; exit 2; }
finish
