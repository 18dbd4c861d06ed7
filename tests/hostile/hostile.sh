#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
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
source "$source_dir/tests/support/probes.sh"
enter_work

# --- Helpers --------------------------------------------------------------------------------

figure() { echo "figure $*"; }

# A case that cannot be judged here says why; a run of that case alone then ends as skipped.
skipped=0
skip_case() {
    echo "SKIPPED: $1"
    skipped=1
}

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
        start_bg bash -c 'ulimit -n "$1" && exec "${@:2}"' limit "$limit" \
            "$dicom" -fe "$gateway_port" 127.0.0.1 "$1" 0
    else
        start_bg "$dicom" -fe "$gateway_port" 127.0.0.1 "$1" 0
    fi > gateway.out 2> gateway.err
    gateway_pid=$last_pid
    wait_listening "$gateway_port"
}

# start_storescp [OPTIONS]: storescp --fork (with OPTIONS) on a free port; its port in
# $scp_port, its output in storescp.log.
start_storescp() {
    scp_port=$(free_port)
    start_bg storescp --fork "$@" "$scp_port" > storescp.log 2>&1
    wait_listening "$scp_port"
}

# await_line FILE PATTERN [TENTHS]: waits at most TENTHS tenths of a second (default 600)
# until a line of FILE matches PATTERN; true when one does.
await_line() {
    local i
    for i in $(seq "${3:-600}"); do
        grep -q "$2" "$1" && return 0
        sleep 0.1
    done
    return 1
}

# start_three: a looping -sc, a looping -ss and a gateway in front of the -ss; their pids and
# ports in $sc_pid, $sc_port, $ss_pid, $ss_port, $gateway_pid and $gateway_port.
start_three() {
    start_server -sc
    sc_pid=$server_pid sc_port=$server_port
    start_server -ss
    ss_pid=$server_pid ss_port=$server_port
    start_gateway "$ss_port"
}

# target_of sc|ss|gateway: that process of start_three's, its pid in $pid and its port in $port.
target_of() {
    case $1 in
    sc) pid=$sc_pid port=$sc_port ;;
    ss) pid=$ss_pid port=$ss_port ;;
    gateway) pid=$gateway_pid port=$gateway_port ;;
    esac
}

# echo_ok PORT: one well-behaved association with one C-ECHO.
echo_ok() { timeout 60 "$client" echo "$1" | grep -q '^echo ok$'; }

# check_next_client sc|ss|gateway PORT: a well-behaved client is served there, with an echo by
# -sc and with a store by -ss and the gateway in front of it (-ss answers no echo).
check_next_client() {
    if [ "$1" = sc ]; then
        check "$1: the next client is served" echo_ok "$2"
    else
        check "$1: the next client is served" stored_ok "$2"
    fi
}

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

# Idle TCP connections beyond the gateway's descriptors (hard limit 64): accepting passes the
# shortage, the oldest idle connection makes room, and a real client is served.
case_idle_descriptors() {
    local idle=100 limit=64
    [ "$full" -eq 1 ] && idle=150 limit=128
    start_server -sc
    start_gateway "$server_port" "$limit"
    start_bg "$client" hold "$gateway_port" "$idle" 600 > idle.out
    local holder=$last_pid
    sleep 2
    check "a real client is served past $idle idle connections" echo_ok "$gateway_port"
    check "the gateway lives" alive "$gateway_pid"
    check "the gateway holds at most its limit of descriptors" \
        [ "$(fds_of "$gateway_pid")" -le "$limit" ]
    figure "idle_descriptors: $idle idle connections, hard limit $limit:" \
        "gateway alive $(alive "$gateway_pid" && echo yes || echo no)," \
        "threads $(threads_of "$gateway_pid"), descriptors $(fds_of "$gateway_pid")," \
        "peak $(peak_kib "$gateway_pid") KiB"
    stop_bg "$holder"
}

# Associated clients beyond the gateway's handlers (hard limit 64 descriptors: 24 handlers)
# are refused with A-ASSOCIATE-RJ 2 3 2; the others go on, and once they leave a new client is
# served. Idle connections beyond the handlers cost no thread each. Full: 1,000 idle
# connections under the usual limits.
case_handler_limit() {
    local scp_port
    start_storescp
    start_gateway "$scp_port" 64
    local held
    held=$(timeout 120 "$client" hold "$gateway_port" 30 1 1 | head -1)
    check "24 associated, 6 refused with 2 3 2 (got: $held)" \
        [ "$held" = "open 24 associated 24 rejected 6" ]
    check "a client is served once they left" echo_ok "$gateway_port"
    check "the gateway lives" alive "$gateway_pid"
    check "the run of refusals is reported once" \
        [ "$(grep -c 'association refused' gateway.out)" -eq 1 ]
    local idle=200
    [ "$full" -eq 1 ] && idle=1000
    start_gateway "$scp_port"
    local before
    before=$(threads_of "$gateway_pid")
    start_bg "$client" hold "$gateway_port" "$idle" 600 > idle.out
    local holder=$last_pid
    await_line idle.out '^open' 300
    sleep 1
    figure "handler_limit: $(head -1 idle.out): gateway threads $before ->" \
        "$(threads_of "$gateway_pid"), descriptors $(fds_of "$gateway_pid"), peak" \
        "$(peak_kib "$gateway_pid") KiB, VmSize $(awk '/^VmSize/ {print $2}' \
        "/proc/$gateway_pid/status") KiB"
    check "a real client is served past $idle idle connections" echo_ok "$gateway_port"
    stop_bg "$holder"
}

# A client that leaves while the gateway waits for its server's answer ends the handler at
# once, with an A-ABORT to the server (here one that never answers).
case_leave_mid_forward() {
    local silent_port
    silent_port=$(free_port)
    start_bg "$client" silent-server "$silent_port" 600 > silent.out
    wait_listening "$silent_port"
    start_gateway "$silent_port"
    local threads
    threads=$(threads_of "$gateway_pid")
    timeout 30 "$client" leave-mid-forward "$gateway_port"
    await_line silent.out '^server ended' 100
    local ended
    ended=$(grep '^server ended' silent.out | head -1)
    figure "leave_mid_forward: $ended"
    check "the server's association ended with an A-ABORT within 10 s ($ended)" \
        grep -q '^server ended after .* abort 1$' silent.out
    check "the handler's thread ended" await_threads "$gateway_pid" "$threads"
}

# --- Fair slots at the gateway --------------------------------------------------------------

# start_slots: storescp --fork (keeping idle associations: its socket time-out is 60 s) and a
# gateway in front of it under a hard limit of 64 descriptors (24 slots; with --full 144, 64
# slots); the number of slots in $slots.
start_slots() {
    local scp_port limit=64
    slots=24
    [ "$full" -eq 1 ] && slots=64 limit=144
    start_storescp --socket-timeout 0
    start_gateway "$scp_port" "$limit"
}

# occupy NAME COUNT STYLE PERIOD_MS SECONDS [CLIENT_OPTIONS]: COUNT associations held by
# hostile_client occupy in the background, its output in NAME.out, once they are up.
occupy() {
    local name=$1 count=$2 style=$3 period=$4 seconds=$5
    shift 5
    start_bg "$client" "$@" occupy "$gateway_port" "$count" "$seconds" "$style" "$period" \
        > "$name.out"
    await_line "$name.out" '^open'
}

# occupied NAME: the occupiers' last line once they are done ("held H aborted A").
occupied() {
    await_line "$1.out" '^held'
    grep '^held' "$1.out"
}

# timed_client ATTACK [CLIENT_OPTIONS]: a real client's association to the gateway (ATTACK
# echo or pieces ...); "served S" or "refused S", with the seconds it took.
timed_client() {
    local start result=refused
    start=$(date +%s.%N)
    timeout 60 "$client" "${@:2}" "$1" "$gateway_port" "${pieces[@]}" | grep -q '^echo ok$' &&
        result=served
    echo "$result $(awk -v s="$start" -v e="$(date +%s.%N)" 'BEGIN { printf "%.2f", e - s }')"
}
pieces=()

# slots_held NAME STYLE PERIOD_MS WAIT: every slot held by occupiers of STYLE; after WAIT
# seconds a real client comes. The figure, and the checks: it was served, and an occupier that
# gave way got an A-ABORT.
slots_held() {
    local name=$1 style=$2 period=$3 wait=$4
    shift 4
    start_slots
    occupy "$name" "$slots" "$style" "$period" $((wait + 4)) "$@"
    local up
    up=$(head -1 "$name.out")
    sleep "$wait"
    local real
    real=$(timed_client echo)
    local held
    held=$(occupied "$name")
    figure "$name: $slots slots, $up by $style every $((period / 1000)) s${*:+ ($*)}; after" \
        "$wait s a real client: $real; occupiers: $held; gateway peak $(peak_kib "$gateway_pid")" \
        "KiB, threads $(threads_of "$gateway_pid")"
    check "$name: every slot was held ($up)" [ "$up" = "open $slots associated $slots rejected 0" ]
    check "$name: the real client was served ($real)" grep -q '^served' <<< "$real"
    check "$name: who gave way got an A-ABORT ($held)" grep -q 'aborted [1-9]' <<< "$held"
    check "$name: the gateway lives" alive "$gateway_pid"
}

# Idle associations hold every slot (each renewed by a C-ECHO: CTest once, --full every 3
# minutes): once they have been idle 10 s, one gives way to a real client.
case_idle_slots() {
    if [ "$full" -eq 1 ]; then
        slots_held idle_slots echo 180000 200
    else
        slots_held idle_slots echo 600000 11
    fi
}

# Associations in the middle of a message that never ends, a P-DATA-TF of a 1-byte command
# fragment now and then (CTest: once; --full: every 150 s), hold every slot: one gives way.
case_slow_slots() {
    if [ "$full" -eq 1 ]; then
        slots_held slow_slots trickle 150000 70
    else
        slots_held slow_slots trickle 600000 11
    fi
}

# One address (127.0.0.2) holds every slot with a C-ECHO every 2 s, never idle: one of its
# associations gives way to a client from another address.
case_one_address() {
    slots_held one_address echo 2000 3 --from 127.0.0.2
}

# Half of the slots held by associations busy with a C-ECHO every 2 s, the others taken by a
# flood of connections that send nothing, 200 a second: a client that sends its request in
# two pieces, 10 ms after connecting and 500 ms later, is served.
case_request_in_pieces() {
    start_slots
    occupy pieces $((slots / 2)) echo 2000 8 --from 127.0.0.2
    start_bg "$client" flood "$gateway_port" 200 6 > flood.out
    sleep 1
    pieces=(10 500)
    local real
    real=$(timed_client pieces)
    pieces=()
    await_line flood.out '^flooded' 100
    figure "request_in_pieces: $slots slots, $(head -1 pieces.out), a flood of 200" \
        "connections a second ($(cat flood.out)): the client in two pieces $real; occupiers:" \
        "$(occupied pieces)"
    check "the client in two pieces was served ($real)" grep -q '^served' <<< "$real"
    check "the gateway lives" alive "$gateway_pid"
}

# A peer that sends its whole request before it reads anything reads the RJ: 1 1 1 for a
# request over 1 MiB, 2 3 2 for one of 1000 KiB while every slot is held by busy associations
# of its own address. Figures: how the connection ended for it.
case_rj_read() {
    start_slots
    local big got
    big=$(timeout 60 "$client" request-whole "$gateway_port" $((1100 << 10)) | paste -sd' ')
    occupy rj "$slots" echo 2000 6
    got=$(timeout 60 "$client" request-whole "$gateway_port" $((1000 << 10)) | paste -sd' ')
    figure "rj_read: over 1 MiB: $big; 1000 KiB with every slot held: $got"
    check "over 1 MiB: RJ 1 1 1 read ($big)" grep -q '^answer RJ 1 1 1' <<< "$big"
    check "every slot held: RJ 2 3 2 read ($got)" grep -q '^answer RJ 2 3 2' <<< "$got"
    check "the gateway lives" alive "$gateway_pid"
}

# --- Stalls (--full only: each waits for the 300 s read time-out) -------------------------

# seconds_ok RESULT: the "ended after S" of a stall lies within the time-out and its margin.
ended_in_time() {
    local seconds
    seconds=$(sed -n 's/.*ended after \(-\?[0-9.]*\).*/\1/p' <<< "$1")
    [ -n "$seconds" ] && awk -v s="$seconds" -v t=$((ReadTimeout + TimeoutMargin)) \
        'BEGIN { exit !(s >= 0 && s <= t) }'
}

# A client that drips its A-ASSOCIATE-RQ, one byte every 5 s, holds the serial -ss no longer
# than the time-out; the next client is served after it (-ss listens anew for each
# association, so the next client comes once the drip has ended).
stall_drip() {
    start_server -ss
    local result
    result=$("$client" drip "$server_port" 5000 $((ReadTimeout + 100)))
    local next
    next=$(timeout 60 "$client" request "$server_port" 1)
    figure "drip: $result; next client: $next"
    check "the drip was let go within the time-out ($result)" ended_in_time "$result"
    check "with an A-ABORT" grep -q 'abort 1$' <<< "$result"
    check "the next client was served" [ "$next" = "answer AC" ]
}

# An idle associated client gets an A-ABORT at the time-out, before the close.
stall_idle_associated() {
    start_server -sc
    local result
    result=$("$client" idle-associated "$server_port" $((ReadTimeout + 100)))
    figure "idle_associated: $result"
    check "ended within the time-out with an A-ABORT ($result)" \
        grep -q 'abort 1$' <<< "$result"
    check "in time" ended_in_time "$result"
}

# A client that sends C-ECHO-RQs and never reads the answers loses its association within the
# time-out; the serial -sc then serves the next client.
stall_no_read() {
    start_server -sc
    local result next
    result=$("$client" no-read "$server_port" 100000 $((ReadTimeout + 100)))
    next=$(timeout 60 "$client" echo "$server_port")
    figure "no_read: $result; next client: $next; server peak $(peak_kib "$server_pid") KiB"
    check "the client was let go within the time-out ($result)" ended_in_time "$result"
    check "the next client was served" [ "$next" = "echo ok" ]
}

# Behind the gateway, a server that accepts but never reads: the handler's sends to it fail
# at the time-out and the gateway ends both associations; its threads and memory go back.
stall_gateway_no_read() {
    local silent_port
    silent_port=$(free_port)
    start_bg "$client" silent-server "$silent_port" $((ReadTimeout + 200)) no-read > silent.out
    wait_listening "$silent_port"
    start_gateway "$silent_port"
    local threads
    threads=$(threads_of "$gateway_pid")
    local result
    result=$("$client" store "$gateway_port" 256 $((ReadTimeout + 100)))
    sleep 2
    figure "gateway_no_read: client: $result; server: $(head -1 silent.out); gateway peak" \
        "$(peak_kib "$gateway_pid") KiB, threads $threads -> $(threads_of "$gateway_pid")"
    check "the client's association ended within the time-out ($result)" ended_in_time "$result"
    check "the handler's thread ended" await_threads "$gateway_pid" "$threads"
    check "the server's connection was ended too" grep -q '^server ended' silent.out
}

# A message trickling below the floor, a 1-byte fragment every 5 s (never idle 10 s), holds
# every slot: once a minute of it has passed, one gives way.
stall_trickle_floor() {
    slots_held trickle_floor trickle 5000 65
}

# A client that trickles its C-ECHO into -sc and -ss, a 1-byte fragment every 5 s, is ended
# with an A-ABORT within a minute or two; the next client is served.
stall_serial_floor() {
    local option
    for option in -sc -ss; do
        start_server "$option"
        local result next
        result=$("$client" trickle-serial "$server_port" 5000 $((ReadTimeout + 100)))
        wait_listening "$server_port"
        next=$(timeout 60 "$client" request "$server_port" 1)
        figure "serial_floor: $option: $result; next client: $next"
        check "$option: ended with an A-ABORT ($result)" grep -q 'abort 1$' <<< "$result"
        check "$option: within two minutes, long before the time-out ($result)" awk \
            '{ for (i = 1; i < NF; ++i) if ($i == "after") exit !($(i + 1) >= 0 && $(i + 1) <= 120) }' \
            <<< "$result"
        check "$option: the next client was served" [ "$next" = "answer AC" ]
        stop_case
    done
}

# --- Memory in proportion to the bytes ------------------------------------------------------

# ratio PEAK_KIB BASE_KIB BYTES: the memory above BASE per byte, one decimal.
ratio() { awk -v p="$1" -v b="$2" -v n="$3" 'BEGIN { printf "%.1f", (p - b) * 1024 / n }'; }
# at_most RATIO LIMIT (not judged in a sanitizer build).
at_most() { [ "$sanitized" -eq 1 ] || awk -v r="$1" -v l="$2" 'BEGIN { exit !(r <= l) }'; }

# The peak of dicom -v FILE in KiB.
view_peak_kib() { "$client" peak "$dicom" -v "$1" | awk '{print $2}'; }

# stored_ok PORT: a small store is answered with status 0 (the -ss answer to an echo is none).
stored_ok() { [ "$(timeout 60 "$client" shape-store "$1" pixels 1000)" = "stored 1 status 0" ]; }

# A C-STORE data set of empty fragments, empty items, empty elements or sequences of one empty
# item each costs -sc, -ss and the
# gateway (in front of -ss) at most 12 times its bytes, and the next client is served; the same
# data sets as files cost dicom -v no more.
case_object_shapes() {
    local bytes=$((4 << 20)) shape target pid port base peak got
    [ "$full" -eq 1 ] && bytes=$((100 << 20))
    for shape in fragments items elements nested; do
        # Fresh processes for each shape: what one shape left behind is no base for the next.
        local sc_pid sc_port ss_pid ss_port
        start_three
        for target in sc ss gateway; do
            target_of "$target"
            base=$(rss_kib "$pid")
            restart_peak "$pid"
            got=$(timeout 600 "$client" shape-store "$port" "$shape" "$bytes")
            peak=$(peak_kib "$pid")
            figure "object_shapes: $target $bytes bytes of $shape: peak $((peak - base)) KiB" \
                "above $base, $(ratio "$peak" "$base" "$bytes")x the bytes"
            check "$target: $shape stored" [ "$got" = "stored 1 status 0" ]
            check "$target: $shape cost at most 12x" at_most "$(ratio "$peak" "$base" "$bytes")" 12
            check "$target: the process lives" alive "$pid"
            # -ss listens anew only once its association has ended; the gateway's next client
            # needs it too.
            wait_listening "$ss_port"
            check_next_client "$target" "$port"
        done
        stop_case
        "$client" file "$shape" 8 small.dcm && "$client" file "$shape" "$bytes" "$shape.dcm"
        base=$(view_peak_kib small.dcm)
        peak=$(view_peak_kib "$shape.dcm")
        figure "object_shapes: dicom -v of $bytes bytes of $shape: peak $((peak - base)) KiB" \
            "above $base, $(ratio "$peak" "$base" "$bytes")x the bytes"
        check "-v: $shape cost at most 12x" at_most "$(ratio "$peak" "$base" "$bytes")" 12
        rm -f "$shape.dcm"
    done
}

# 50 clients that each announce a 1 GiB value and send 1 KiB of it cost the gateway little: a
# value holds at most twice what has arrived of it and 64 KiB.
case_announced_values() {
    local clients=50 seconds=4
    start_server -ss
    start_gateway "$server_port"
    local base during
    base=$(rss_kib "$gateway_pid")
    "$client" announce "$gateway_port" "$clients" 1024 "$seconds" > announce.out &
    local announcer=$!
    await_line announce.out '^announced'
    sleep 1
    during=$(rss_kib "$gateway_pid")
    wait "$announcer"
    figure "announced_values: $(head -1 announce.out) to the gateway: resident $base ->" \
        "$during KiB ($(((during - base) / clients)) KiB a client)"
    check "all $clients clients announced" grep -q "^announced $clients\$" announce.out
    check "the gateway grew less than 256 KiB a client" \
        [ "$sanitized" -eq 1 -o $((during - base)) -le $((clients * 256)) ]
    wait_listening "$server_port" # -ss, once the association a client's handler held ended
    check "the next client is served" stored_ok "$gateway_port"
    check "the gateway lives" alive "$gateway_pid"
}

# One large store to a looping -ss, -sc, and the gateway (in front of -ss), then nothing: within
# 15 s each holds at most 64 MiB more than before the store.
case_idle_after_store() {
    local bytes=$((100 << 20)) target pid port base after waited
    [ "$full" -eq 1 ] && bytes=$((512 << 20))
    local sc_pid sc_port ss_pid ss_port
    start_three
    for target in ss sc gateway; do
        target_of "$target"
        wait_listening "$ss_port" # -ss, directly or behind the gateway, between associations
        base=$(rss_kib "$pid")
        check "$target: $bytes bytes stored" \
            [ "$(timeout 600 "$client" shape-store "$port" pixels "$bytes")" = "stored 1 status 0" ]
        local start=$SECONDS
        after=$(rss_kib "$pid")
        while [ $((SECONDS - start)) -lt 15 ] && [ "$(rss_kib "$pid")" -gt $((base + (64 << 10))) ]; do
            sleep 0.2
        done
        waited=$((SECONDS - start))
        figure "idle_after_store: $target resident $base KiB before, $after after the store," \
            "$(rss_kib "$pid") KiB after $waited s idle"
        check "$target: at most 64 MiB more than before within 15 s" \
            [ "$sanitized" -eq 1 -o "$(rss_kib "$pid")" -le $((base + (64 << 10))) ]
        check "$target: the process lives" alive "$pid"
    done
}

# start_limited KIB NAME ARGUMENTS...: dicom ARGUMENTS under an address space limit of KIB, in
# the background; its pid in $limited_pid, its output in NAME.out and NAME.err.
start_limited() {
    local limit=$1 name=$2
    shift 2
    start_bg bash -c 'ulimit -v "$1" && exec "${@:2}"' limit "$limit" "$dicom" "$@" \
        > "$name.out" 2> "$name.err"
    limited_pid=$last_pid
}

# A data set larger than fits the address space of -sc, -ss or the gateway (in front of -ss),
# and of dicom -v: the out-of-memory report, the store or the load fails, the process lives and
# serves the next client.
case_out_of_memory() {
    local limit=$((256 << 10)) bytes=$((32 << 20)) target port got
    # A sanitizer's runtime reserves more address space than any limit leaves: nothing to judge.
    if [ "$sanitized" -eq 1 ]; then
        skip_case "not run in a sanitizer build"
        return
    fi
    start_server -ss
    local ss_port=$server_port
    for target in sc ss gateway; do
        port=$(free_port)
        case $target in
        sc) start_limited "$limit" "$target" -sc "$port" ;;
        ss) start_limited "$limit" "$target" -ss "$port" ;;
        gateway) start_limited "$limit" "$target" -fe "$port" 127.0.0.1 "$ss_port" 0 ;;
        esac
        wait_listening "$port"
        local threads i
        threads=$(threads_of "$limited_pid")
        got=$(timeout 600 "$client" shape-store "$port" fragments "$bytes")
        figure "out_of_memory: $target under $limit KiB, $bytes bytes of empty fragments: $got;" \
            "$(grep -o 'out of memory allocating [0-9]* bytes' "$target.out" | head -1)"
        check "$target: the store is not answered as stored" [ "$got" != "stored 1 status 0" ]
        check "$target: the shortage is reported" grep -q 'DICOM ERROR .*out of memory' "$target.out"
        check "$target: the process lives" alive "$limited_pid"
        # The next client comes once the work that failed has let its memory go: the gateway's
        # handler has ended, a looping -ss listens anew.
        for i in $(seq 300); do
            [ "$(threads_of "$limited_pid")" -le "$threads" ] && break
            sleep 0.1
        done
        wait_listening "$port"
        wait_listening "$ss_port"
        check_next_client "$target" "$port"
    done
    "$client" file fragments "$bytes" large.dcm
    bash -c 'ulimit -v "$1" && exec "${@:2}"' limit "$limit" "$dicom" -v large.dcm \
        > view.out 2> view.err
    local status=$?
    figure "out_of_memory: dicom -v under $limit KiB: exit $status, $(head -1 view.out)"
    check "-v: the load fails with the report, no abort" \
        holds '[ "$status" -lt 128 ] && grep -q "out of memory" view.out &&
            grep -q "Error loading" view.err'
    rm -f large.dcm
}

# burst_once CLIENTS LIMIT_KIB: a gateway (in front of a looping -sc) under an address space
# limit of LIMIT_KIB meets CLIENTS clients at once, each sending an A-ASSOCIATE-RQ of 1,000 KiB
# of empty transfer syntaxes (16 contexts of 16,000: inside the 1 MiB and 128 context bounds).
# It lives, each client gets an answer, and a real client is served after them.
burst_once() {
    local clients=$1 limit=$2 port got
    port=$(free_port)
    start_limited "$limit" "gateway$clients" -fe "$port" 127.0.0.1 "$sc_port" 0
    local pid=$limited_pid
    wait_listening "$port"
    # The peak as last seen, also of a gateway that does not live through the burst.
    (
        while alive "$pid"; do
            peak_kib "$pid" > peak.now
            [ -s peak.now ] && mv peak.now peak.seen
            sleep 0.1
        done
    ) &
    local watcher=$!
    got=$(timeout 300 "$client" burst "$port" "$clients" $((16 * 64000)))
    local lives=no served=no
    alive "$pid" && lives=yes
    echo_ok "$port" && served=yes
    kill "$watcher" 2> /dev/null
    wait "$watcher" 2> /dev/null
    figure "request_burst: $clients clients under $limit KiB: $got; gateway alive $lives," \
        "peak $(cat peak.seen) KiB, a real client served $served;" \
        "$(grep -c 'out of memory' "gateway$clients.out") out of memory reports," \
        "$(grep -c 'bad_alloc' "gateway$clients.err") uncaught bad_alloc"
    check "$clients clients: the gateway lives" [ "$lives" = yes ]
    check "$clients clients: each got an answer ($got)" grep -q ' none 0$' <<< "$got"
    check "$clients clients: a real client is served after them" [ "$served" = yes ]
    stop_bg "$pid"
}

# A burst of large association requests ends no more than the associations memory cannot
# hold: 40 clients under 512 MiB; full: 400 and 1,000 clients under 4 GiB.
case_request_burst() {
    if [ "$sanitized" -eq 1 ]; then
        skip_case "not run in a sanitizer build"
        return
    fi
    start_server -sc
    local sc_port=$server_port
    if [ "$full" -eq 1 ]; then
        burst_once 400 $((4 << 20))
        burst_once 1000 $((4 << 20))
    else
        burst_once 40 $((512 << 10))
    fi
}

# Association requests that stop 2,000 bytes short of their end, each near 1 MiB (inside every
# bound), and then the starts of requests, spend the budget of requests being read (128 MiB)
# with most slots free. Once they have been idle 10 s, one is ended with an A-ABORT to make
# room, and a real client is served. (Under a limit on the address space the gateway's thread
# stacks, not the budget, would run out first.)
case_budget_held() {
    start_server -sc
    start_gateway "$server_port"
    start_bg "$client" stall-requests "$gateway_port" 200 $((16 * 64000)) 16 > stalled.out
    local served=no
    await_line stalled.out '^open'
    sleep 11
    echo_ok "$gateway_port" && served=yes
    await_line stalled.out '^held'
    figure "budget_held: $(paste -sd' ' stalled.out); a real client after 11 s served $served"
    check "the stalled requests spent the budget ($(head -1 stalled.out))" \
        grep -q 'refused 2' stalled.out
    check "a real client after 11 s is served" [ "$served" = yes ]
    check "a stalled request got an A-ABORT" grep -q 'aborted [1-9]' stalled.out
    check "the gateway lives" alive "$gateway_pid"
}

# --- TLS -----------------------------------------------------------------------------------

# tls_certificates: a CA and a server and a client certificate signed by it (valid for a day),
# made once in the work folder: ca.pem, server.key, server.pem, client.key, client.pem.
tls_certificates() {
    [ -s client.pem ] && return 0
    tls_ca ca
    tls_certificate server ca 1
    tls_certificate client ca 1
}

# start_tls_gateway SERVER_PORT: a gateway taking TLS from its clients (log level 0) in front
# of 127.0.0.1:SERVER_PORT; its port in $gateway_port, its pid in $gateway_pid.
start_tls_gateway() {
    tls_certificates
    gateway_port=$(free_port)
    start_bg "$dicom" --tls-listen --tls-key server.key --tls-cert server.pem \
        --tls-ca-file ca.pem -fe "$gateway_port" 127.0.0.1 "$1" 0 > gateway.out 2> gateway.err
    gateway_pid=$last_pid
    wait_listening "$gateway_port"
}

# tls_echo_ok PORT: one C-ECHO by our TLS client.
tls_echo_ok() {
    timeout 60 "$dicom" --tls --tls-key client.key --tls-cert client.pem --tls-ca-file ca.pem \
        -e 127.0.0.1 "$1" 2>&1 | grep -q 'Status) 0'
}

# Idle TLS sessions at the gateway (each handshake done, no request sent) cost a bounded
# amount of memory each, and a real TLS client is served beside them. Full: a thousand.
case_tls_idle_sessions() {
    local scp_port idle=100
    [ "$full" -eq 1 ] && idle=1000
    start_storescp
    start_tls_gateway "$scp_port"
    local before
    before=$(rss_kib "$gateway_pid")
    start_bg "$client" tls-hold "$gateway_port" "$idle" 600 client.key client.pem ca.pem \
        > idle.out
    local holder=$last_pid
    await_line idle.out '^open'
    sleep 1
    local after each
    after=$(rss_kib "$gateway_pid")
    each=$(awk -v a="$after" -v b="$before" -v n="$idle" 'BEGIN { printf "%d", (a - b) / n }')
    figure "tls_idle_sessions: $(head -1 idle.out): gateway resident $before -> $after KiB" \
        "($each KiB a session), threads $(threads_of "$gateway_pid")"
    check "all $idle sessions were set up" [ "$(head -1 idle.out)" = "open $idle" ]
    check "an idle TLS session costs at most 256 KiB" \
        bash -c "[ $sanitized -eq 1 ] || [ $each -le 256 ]"
    check "a real TLS client is served beside them" tls_echo_ok "$gateway_port"
    stop_bg "$holder"
}

# Clients that stop in the middle of their handshake hold no one up: the gateway serves a real
# TLS client beside them.
case_tls_stalled_handshakes() {
    local scp_port
    start_storescp
    start_tls_gateway "$scp_port"
    local i
    for i in $(seq 20); do
        start_bg "$client" tls-stall "$gateway_port" 600 > "stall$i.out"
    done
    sleep 1
    check "a real TLS client is served beside 20 stalled handshakes" tls_echo_ok "$gateway_port"
    check "the gateway lives" alive "$gateway_pid"
}

# A client that stops in the middle of its handshake holds the serial -sc no longer than the
# time-out; the next client is served after it.
stall_tls_handshake() {
    tls_certificates
    server_port=$(free_port)
    start_bg "$dicom" --tls --tls-key server.key --tls-cert server.pem --tls-ca-file ca.pem \
        -sc "$server_port" > server.out 2> server.err
    wait_listening "$server_port"
    local result
    result=$("$client" tls-stall "$server_port" $((ReadTimeout + 100)))
    figure "tls_handshake: $result"
    check "the stalled handshake was let go within the time-out ($result)" ended_in_time "$result"
    check "the next TLS client was served" tls_echo_ok "$server_port"
}

# --- Files that change under the tool -------------------------------------------------------

# await_fd PID PATTERN: waits at most 10 s until the process holds a descriptor whose target
# matches PATTERN (a file's name, or "socket:").
await_fd() {
    local deadline=$((SECONDS + 10))
    while [ $SECONDS -lt $deadline ]; do
        ls -l "/proc/$1/fd" 2> /dev/null | grep -q -- "$2" && return 0
    done
    return 1
}

# The kinds of change: the file cut to nothing, or (rewritten) two thirds of its pixel data
# written over in place, its length kept.
change_file() {
    case $1 in
    truncated | truncated_tls | big_endian) truncate -s 0 "$2" ;;
    rewritten)
        local size
        size=$(stat -c %s "$2")
        head -c $((size * 2 / 3)) /dev/zero | tr '\0' 'Z' |
            dd of="$2" bs=1M seek=$((size / 3)) oflag=seek_bytes conv=notrunc status=none
        ;;
    esac
}

# changed_file KIND BYTES: a fresh file.dcm of 4000 elements (a listing of about 150 KiB,
# more than a pipe holds) before BYTES of pixel data, implicit VR little endian or, for
# big_endian, explicit VR big endian (its pixel data turned around in place as it is loaded).
changed_file() {
    rm -f file.dcm
    "$client" file listed "$2" file.dcm || return 1
    [ "$1" = big_endian ] || return 0
    dcmconv +tb file.dcm big.dcm && mv big.dcm file.dcm
}

# A file that changes while dicom -v holds it: cut short, written over, or (big endian) cut
# short as soon as it is open, while it is loaded and turned around. The listing waits in a
# pipe, full after the elements before the pixel data, while the change is made (the big
# endian file changes before that). No signal ends -v: it says the file changed, as a load
# failure or after the listing, and ends as after any failed load (exit 0).
case_changed_file_view() {
    local bytes=$((16 << 20)) kind
    [ "$full" -eq 1 ] && bytes=$((300 << 20))
    for kind in truncated rewritten big_endian; do
        changed_file "$kind" "$bytes"
        rm -f listing.fifo
        mkfifo listing.fifo
        "$dicom" -v file.dcm > listing.fifo 2> view.err &
        local viewer=$!
        exec 3< listing.fifo
        if [ "$kind" = big_endian ]; then
            await_fd "$viewer" file.dcm
        else
            head -c 1 <&3 > /dev/null
        fi
        change_file "$kind" file.dcm
        local tail
        tail=$(cat <&3 | tail -1 | cut -c 1-60)
        exec 3<&-
        wait "$viewer"
        local status=$?
        figure "changed_file_view: $kind, $bytes bytes: exit $status, $(head -1 view.err);" \
            "last line: $tail"
        check "$kind: -v ends without a signal, exit 0" [ "$status" -eq 0 ]
        check "$kind: the change is reported" \
            grep -q -e '^file.dcm changed while it was listed$' -e '^Error loading filename: file.dcm$' \
            view.err
    done
    rm -f file.dcm listing.fifo
}

# A file that changes while dicom -t sends it to storescp: cut short (also over TLS, where the
# bytes are read in user space to be encrypted), written over, or (big endian) cut short as
# soon as it is open, while it is loaded. storescp is held stopped until the change is made:
# once -t has loaded the file and connected (the big endian file as soon as -t has opened it).
# -t ends without a signal, says the file changed (or could not be loaded), and storescp has
# stored nothing.
case_changed_file_store() {
    local bytes=$((16 << 20)) kind kinds="truncated rewritten big_endian"
    [ "$full" -eq 1 ] && bytes=$((300 << 20))
    tls_ca ca && tls_certificate server ca 1 && tls_certificate client ca 1 &&
        kinds="$kinds truncated_tls"
    for kind in $kinds; do
        changed_file "$kind" "$bytes"
        local scp_port ours=() theirs=()
        if [ "$kind" = truncated_tls ]; then
            ours=(--tls --tls-key client.key --tls-cert client.pem --tls-ca-file ca.pem)
            theirs=(+tls server.key server.pem +cf ca.pem)
        fi
        scp_port=$(free_port)
        rm -rf stored
        mkdir stored
        start_bg storescp "${theirs[@]}" -od stored "$scp_port" > storescp.log 2>&1
        local scp=$last_pid
        wait_listening "$scp_port"
        kill -STOP "$scp"
        "$dicom" "${ours[@]}" -t file.dcm 127.0.0.1 "$scp_port" > store.out 2> store.err &
        local sender=$!
        if [ "$kind" = big_endian ]; then
            await_fd "$sender" file.dcm
        else
            await_fd "$sender" socket:
        fi
        change_file "$kind" file.dcm
        kill -CONT "$scp"
        wait "$sender"
        local status=$?
        figure "changed_file_store: $kind, $bytes bytes: exit $status," \
            "$(tr '\n' ' ' < store.err) stored: $(ls stored | wc -l)"
        check "$kind: -t ends without a signal, exit 1" [ "$status" -eq 1 ]
        check "$kind: the change is reported" \
            grep -q -e '^file.dcm changed while it was sent$' -e '^failed to load file.dcm$' store.err
        check "$kind: storescp stored nothing" [ -z "$(ls stored)" ]
        stop_bg "$scp"
    done
    rm -rf file.dcm stored
}

# --- Run ------------------------------------------------------------------------------------

# Stops what a case started; a sanitizer build must not have reported anything.
stop_case() {
    local pid
    for pid in "${pids[@]}"; do
        stop_bg "$pid"
    done
    pids=()
    check "no sanitizer report" bash -c '! grep -q "Sanitizer" ./*.err 2> /dev/null'
    rm -f ./*.err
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
[ -z "$only" ] || [ "$skipped" -eq 0 ] || [ "$failures" -ne 0 ] || exit 77
finish
