#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Load, faults and bad input, measured, and a summary of what the tool held.
#
# servers:  the looping -sc and -ss each serve a long run of associations: echoscu, storescu
#           and raw clients (soak_client) that vanish at every phase. Every well-behaved
#           association must succeed; resident memory may grow less than 1 MiB from the tenth
#           of the run (association 1,000 of 10,000) to its end; no file descriptor or thread
#           may be left over.
# gateway:  two gateways, in front of storescp --fork and of dcmqrscp, each round with 32
#           clients at once (storescu and echoscu to the first, findscu and echoscu to the
#           second); every store must arrive intact (dcmdump equal). Then a client killed inside
#           its data set (nothing of it forwarded) and the server killed while a large data set
#           goes to it; no thread left; the gateway goes on serving. Meanwhile two peers hold
#           gateway handlers, one silent, one stopped inside a PDU, without holding up anyone.
# timeouts: (--read-timeout, full run only: it takes the 300 s read time-out) a silent peer, or
#           one stopped inside its request or inside a PDU of its data set, holds a looping
#           server no longer than the read time-out; the gateway's handlers for the peers
#           that hold them end with those peers.
#
# usage: bash soak.sh <dicom-binary> <source-dir> [--client soak_client] [--part P]
#   (soak_client defaults to tests/soak_client beside the binary)
#                     [--associations N] [--rounds R] [--read-timeout]
#   P is servers, gateway, all (default) or none (with --read-timeout: only that part). CI
#   runs small counts; the full run by hand is
#   bash tests/soak/soak.sh build/dicom . --client build/tests/soak_client \
#        --associations 10000 --rounds 20 --read-timeout
set -u

dicom=$(realpath "$1")
source_dir=$(realpath "$2")
shift 2
client=""
part=all
associations=10000
rounds=20
read_timeout=0
while [ $# -gt 0 ]; do
    case $1 in
    --client) client=$(realpath "$2"); shift ;;
    --part) part=$2; shift ;;
    --associations) associations=$2; shift ;;
    --rounds) rounds=$2; shift ;;
    --read-timeout) read_timeout=1 ;;
    *) echo "unknown argument: $1" >&2; exit 2 ;;
    esac
    shift
done

# The raw clients are built beside the tool, in the build's tests folder.
[ -n "$client" ] || client=$(dirname "$dicom")/tests/soak_client

source "$source_dir/tests/integration/lib.sh"
source "$source_dir/tests/support/probes.sh"
enter_work

summary=()
held() { summary+=("$*"); }

# --- Helpers --------------------------------------------------------------------------------

# make_image NAME STUDY INSTANCE PIXEL_BYTES: a secondary capture of random pixels in implicit VR
# little endian (the one transfer syntax the servers and the gateway accept), instance UID
# ...11.STUDY.INSTANCE.
make_image() {
    make_secondary_capture "$1" "SOAK$2" "1.2.826.0.1.3680043.9.7.11.$2" "$2" "$3" "$4" \
        /dev/urandom && rm "$1.raw" "$1.dump"
}

instance_uid() { dcmdump -q +P 0008,0018 "$1" | sed 's/.*\[\(.*\)\].*/\1/'; }

# The data set of a file as dcmdump shows it, without the meta header and the transfer syntax
# element that reception adds.
data_set() { dcmdump -q "$1" | grep -a -v '^(0002,' | grep -a -v '^#' | grep -a -v '^$'; }

# Waits (at most $3 seconds, default 30) until a socket other than inode $2 listens on port
# $1; prints it.
new_listener() {
    local deadline=$((SECONDS + ${3:-30})) inode
    while [ $SECONDS -lt $deadline ]; do
        inode=$(listener_inode "$1")
        if [ -n "$inode" ] && [ "$inode" != "$2" ]; then
            echo "$inode"
            return 0
        fi
        sleep 0.005
    done
    return 1
}

no_sanitizer_report() { ! grep -a -q 'Sanitizer\|runtime error' "$@"; }

# --- The looping servers --------------------------------------------------------------------
# Each batch of ten: eight raw associations in soak_client's cycle, then two DCMTK clients
# (echoscu and storescu for -sc; storescu twice for -ss, which answers no C-ECHO). -ss listens
# anew for each association, so every client waits for the new listening socket first.
soak_server() { # option
    local option=$1 port pid inode=0 done_count=0 good=0 bad=0 faults=0 rss_tenth="" out
    local relisten=() sample=$((associations / 10)) batch=10
    [ "$option" = -ss ] && relisten=(--relisten)
    port=$(free_port)
    start_bg "$dicom" "$option" "$port" > "server$option.out" 2> "server$option.err"
    pid=$last_pid
    wait_listening "$port"
    local fds_start threads_start
    fds_start=$(fds_of "$pid")
    threads_start=$(threads_of "$pid")
    make_image "server$option" 90 1 2048
    while [ $done_count -lt "$associations" ]; do
        if [ ${#relisten[@]} -gt 0 ]; then
            out=$("$client" "$port" 8 "$done_count" --relisten "$inode" --no-echo 2>> clients.err)
            inode=$(sed -n 's/^listener //p' <<< "$out")
        else
            out=$("$client" "$port" 8 "$done_count" 2>> clients.err)
        fi
        read -r _ ok _ failed _ faulted <<< "$(head -n1 <<< "$out")"
        good=$((good + ${ok:-0}))
        bad=$((bad + ${failed:-8}))
        faults=$((faults + ${faulted:-0}))
        for tool in 1 2; do
            [ ${#relisten[@]} -gt 0 ] && { inode=$(new_listener "$port" "$inode") || bad=$((bad + 1)); }
            if [ "$option" = -sc ] && [ "$tool" -eq 1 ]; then
                timeout 60 echoscu -aet SOAK 127.0.0.1 "$port" > dcmtk.log 2>&1
            else
                timeout 60 storescu -aet SOAK 127.0.0.1 "$port" "server$option.dcm" > dcmtk.log 2>&1
            fi
            if [ $? -eq 0 ] && ! grep -q '^[EF]:' dcmtk.log; then
                good=$((good + 1))
            else
                bad=$((bad + 1))
                cat dcmtk.log >> clients.err
            fi
        done
        done_count=$((done_count + batch))
        [ -z "$rss_tenth" ] && [ $done_count -ge "$sample" ] && rss_tenth=$(rss_kib "$pid")
    done
    [ ${#relisten[@]} -gt 0 ] && new_listener "$port" "$inode" > /dev/null
    local threads_ok=0 fds_ok=0
    await_thread_count "$pid" "$threads_start" && threads_ok=1
    await_fds "$pid" "$fds_start" && fds_ok=1
    local rss_end growth fds_end threads_end
    rss_end=$(rss_kib "$pid")
    growth=$((rss_end - rss_tenth))
    fds_end=$(fds_of "$pid")
    threads_end=$(threads_of "$pid")
    check "dicom $option: every well-behaved association of $done_count succeeded ($good ok, $bad failed)" \
        [ "$bad" -eq 0 ]
    check "dicom $option survived $faults clients that vanished" alive "$pid"
    if [ "$sanitized" -eq 1 ]; then
        echo "skip - dicom $option: resident memory grew ${growth} KiB (not judged under a" \
            "sanitizer, which keeps freed memory in quarantine)"
    else
        check "dicom $option: resident memory grew ${growth} KiB from association $sample to $done_count" \
            [ "$growth" -lt 1024 ]
    fi
    check "dicom $option: descriptors at the end $fds_end, at the start $fds_start" [ "$fds_ok" -eq 1 ]
    check "dicom $option: threads at the end $threads_end, at the start $threads_start" \
        [ "$threads_ok" -eq 1 ]
    stop_bg "$pid"
    check "dicom $option: no sanitizer report" no_sanitizer_report "server$option.err"
    held "dicom $option held $done_count associations ($good well-behaved ok, $bad failed," \
        "$faults vanishing); RSS $rss_tenth KiB at $sample, $rss_end KiB at $done_count" \
        "(growth $growth KiB); fds $fds_start -> $fds_end; threads $threads_start -> $threads_end"
}

# --- The gateway ----------------------------------------------------------------------------
storescp_start() { # port directory
    start_bg storescp --fork -od "$2" "$1" > "storescp-$1.log" 2>&1
    scp_pid=$last_pid
    wait_listening "$1"
}

# A peer that connects to port $1 and sends nothing, or ($2 = partial) half a PDU header,
# then holds the connection for $3 seconds (its pid is added to holders).
holding_peer() {
    bash -c '
        exec 3<> "/dev/tcp/127.0.0.1/$1" || exit 1
        [ "$2" = partial ] && printf "\x01\x00\x00\x00" >&3
        exec sleep "$3"' _ "$1" "$2" "$3" > /dev/null 2>&1 &
    holders+=($!)
}

# One fault run against the gateways of soak_gateway (its variables): a client killed inside
# its data set, then the server killed while a large data set goes to it and started again.
gateway_faults() { # run-number
    local run=$1 forwarded_before forwarded_now i
    # A client killed inside its data set: nothing of it reaches the server.
    forwarded_before=$(grep -c '^Forwarding CSTORE-RQ' store-gw.err)
    "$client" "$store_gw" 1 $((700 + run)) --stall > stall.out 2>&1 &
    local stall_pid=$!
    for i in $(seq 200); do grep -q stalled stall.out && break; sleep 0.05; done
    sleep 0.2
    kill -KILL "$stall_pid"
    wait "$stall_pid" 2> /dev/null
    check "fault run $run: a client killed inside its data set was stalled there first" \
        grep -q stalled stall.out
    check "fault run $run: the gateway forwarded nothing of the killed client's request" \
        [ "$(grep -c '^Forwarding CSTORE-RQ' store-gw.err)" -eq "$forwarded_before" ]
    check "fault run $run: no file of the killed client's instance at the server" \
        bash -c "! ls stored* | grep -q '9\.7\.11\.$((700 + run))\$'"
    check "fault run $run: the killed client's handler ended" \
        await_thread_count "$store_pid" "$held_store"

    # The server killed while a large data set goes to it: the client learns, the gateway goes
    # on serving once the server is back.
    forwarded_before=$(grep -c '^Forwarding CSTORE-RQ' store-gw.err)
    timeout 120 storescu -aet SOAK 127.0.0.1 "$store_gw" big.dcm > big.log 2>&1 &
    local big_pid=$!
    for i in $(seq 2000); do
        [ "$(grep -c '^Forwarding CSTORE-RQ' store-gw.err)" -gt "$forwarded_before" ] && break
        sleep 0.005
    done
    forwarded_now=$(grep -c '^Forwarding CSTORE-RQ' store-gw.err)
    kill -KILL -- "-$scp_pid" 2> /dev/null
    wait "$big_pid"
    local big_status=$?
    check "fault run $run: the server was killed once the large store's command had gone to it" \
        [ "$forwarded_now" -gt "$forwarded_before" ]
    check "fault run $run: its client fails, without waiting (status $big_status)" \
        test "$big_status" -ne 0 -a "$big_status" -ne 124
    check "fault run $run: the handler of the killed server's transfer ended" \
        await_thread_count "$store_pid" "$held_store"
    mkdir -p "stored-$run"
    storescp_start "$scp_port" "stored-$run"
    make_image "after-$run" 98 "$run" 4096
    timeout 60 storescu -aet SOAK 127.0.0.1 "$store_gw" "after-$run.dcm" > after.log 2>&1
    check "fault run $run: the gateway goes on serving after the server came back" [ $? -eq 0 ]
    check "fault run $run: the server that came back got that store only, intact" \
        same_single_store "stored-$run" "after-$run.dcm"
    timeout 60 echoscu -aet SOAK -aec QRSCP 127.0.0.1 "$find_gw" > after-echo.log 2>&1
    check "fault run $run: the other gateway goes on serving too" [ $? -eq 0 ]
    fault_runs=$((fault_runs + 1))
}

# True when directory $1 holds one file, whose data set is that of file $2.
same_single_store() {
    [ "$(ls "$1" | wc -l)" -eq 1 ] && [ "$(data_set "$1"/*)" = "$(data_set "$2")" ]
}

soak_gateway() {
    local scp_port qr_port store_gw find_gw store_pid find_gw_pid round
    scp_port=$(free_port)
    qr_port=$(free_port)
    store_gw=$(free_port)
    find_gw=$(free_port)
    mkdir -p stored db
    storescp_start "$scp_port" stored
    dcmqrscp_config "$qr_port" "$work/db" 40 > qr.cfg
    start_bg dcmqrscp -c qr.cfg > dcmqrscp.log 2>&1
    qr_pid=$last_pid
    wait_listening "$qr_port"
    local studies=3 i
    for i in $(seq "$studies"); do make_image "qr$i" "$((80 + i))" 1 256; done
    timeout 60 storescu -aet SOAK -aec QRSCP 127.0.0.1 "$qr_port" qr?.dcm > qr-load.log 2>&1
    start_bg "$dicom" -fe "$store_gw" 127.0.0.1 "$scp_port" 0 > store-gw.out 2> store-gw.err
    store_pid=$last_pid
    start_bg "$dicom" -fe "$find_gw" 127.0.0.1 "$qr_port" 0 > find-gw.out 2> find-gw.err
    find_gw_pid=$last_pid
    wait_listening "$store_gw"
    wait_listening "$find_gw"
    # A sanitizer may start a thread of its own with the first handler: the counts are taken
    # from the gateways idle after one echo each.
    timeout 60 echoscu -aet SOAK 127.0.0.1 "$store_gw" > warm-up.log 2>&1
    timeout 60 echoscu -aet SOAK -aec QRSCP 127.0.0.1 "$find_gw" >> warm-up.log 2>&1
    sleep 1
    local fds_store fds_find idle_store idle_find
    fds_store=$(fds_of "$store_pid")
    fds_find=$(fds_of "$find_gw_pid")
    idle_store=$(threads_of "$store_pid")
    idle_find=$(threads_of "$find_gw_pid")
    local held_store=$((idle_store + 2)) held_find=$((idle_find + 1))

    # Two handlers of one gateway and one of the other are held by peers that send nothing or
    # half a PDU header.
    holders=()
    holding_peer "$store_gw" silent 60
    holding_peer "$store_gw" partial 60
    holding_peer "$find_gw" silent 60

    make_image big 99 1 $((64 * 1024 * 1024))
    local stores=0 intact=0 failed=0 finds=0 echoes=0 fault_runs=0
    for round in $(seq "$rounds"); do
        local clients=() kinds=()
        for i in $(seq 12); do
            make_image "r$round-$i" "$round" "$i" $((1024 * (1 + RANDOM % 256)))
        done
        for i in $(seq 12); do
            timeout 120 storescu -aet SOAK -aec STORESCP 127.0.0.1 "$store_gw" "r$round-$i.dcm" \
                > "round$round-store$i.log" 2>&1 &
            clients+=($!) kinds+=(store)
        done
        for i in $(seq 4); do
            timeout 120 echoscu -aet SOAK 127.0.0.1 "$store_gw" > "round$round-echo$i.log" 2>&1 &
            clients+=($!) kinds+=(echo)
            timeout 120 echoscu -aet SOAK -aec QRSCP 127.0.0.1 "$find_gw" \
                > "round$round-qecho$i.log" 2>&1 &
            clients+=($!) kinds+=(echo)
        done
        for i in $(seq 12); do
            timeout 120 findscu -v -aet SOAK -aec QRSCP -S -k QueryRetrieveLevel=STUDY \
                -k StudyInstanceUID 127.0.0.1 "$find_gw" > "round$round-find$i.log" 2>&1 &
            clients+=($!) kinds+=(find)
        done
        for i in "${!clients[@]}"; do
            if wait "${clients[$i]}"; then
                case ${kinds[$i]} in
                store) stores=$((stores + 1)) ;;
                echo) echoes=$((echoes + 1)) ;;
                find) finds=$((finds + 1)) ;;
                esac
            else
                failed=$((failed + 1))
            fi
        done
        for i in $(seq 12); do
            local uid file
            uid=$(instance_uid "r$round-$i.dcm")
            file=$(ls stored*/*"$uid" 2>/dev/null | head -n1)
            [ -n "$file" ] && [ "$(data_set "$file")" = "$(data_set "r$round-$i.dcm")" ] &&
                intact=$((intact + 1))
        done
        check "round $round: 32 clients at once, none failed" [ "$failed" -eq 0 ]
        check "round $round: the gateways' handlers ended (threads back to the holders')" \
            await_thread_count "$store_pid" "$held_store"
        check "round $round: the other gateway's too" await_thread_count "$find_gw_pid" "$held_find"
        if [ $((round % 5)) -eq 0 ] || [ "$round" -eq "$rounds" ]; then
            gateway_faults "$round"
        fi
    done
    local found
    found=$(grep -h -a -o '(0020,000d) UI \[[0-9.]*' round*-find*.log | wc -l)
    check "every store arrived intact: $intact of $((12 * rounds))" [ "$intact" -eq $((12 * rounds)) ]
    check "every C-FIND found the $studies studies ($found identifiers)" \
        [ "$found" -eq $((12 * rounds * studies)) ]

    check "the holding peers are still held" \
        test "$(threads_of "$store_pid")" -eq "$held_store" -a \
            "$(threads_of "$find_gw_pid")" -eq "$held_find"

    if [ "$read_timeout" -eq 1 ]; then
        # The holding peers keep their connections for 60 s; the handlers end with them.
        check "the handlers of the holding peers end with them" \
            await_thread_count "$store_pid" "$idle_store" 90
    else
        kill "${holders[@]}" 2> /dev/null
        check "the handlers of the holding peers end when they go" \
            await_thread_count "$store_pid" "$idle_store"
    fi
    check "the other gateway's handlers end too" await_thread_count "$find_gw_pid" "$idle_find"
    check "the gateways' descriptors are back: $(fds_of "$store_pid") and $(fds_of "$find_gw_pid")" \
        await_fds "$store_pid" "$fds_store"
    stop_bg "$store_pid"
    stop_bg "$find_gw_pid"
    check "the gateways: no sanitizer report" no_sanitizer_report store-gw.err find-gw.err
    held "gateways held $rounds rounds of 32 clients: $stores stores ($intact intact)," \
        "$finds finds, $echoes echoes, $failed failed; survived $fault_runs clients killed" \
        "inside their data sets, $fault_runs servers killed mid-transfer, ${#holders[@]}" \
        "handlers held by silent or stalled peers"
}

# --- Read time-outs (full run) --------------------------------------------------------------
# A peer that connects and sends nothing holds the looping -sc, one stopped inside its
# association request the looping -ss, one stopped inside a PDU of its data set another -sc; a
# storescu behind each must be served within the read time-out. All three run at once.
hold_server() { # option peer-kind; leaves the storescu's status and seconds in timeout-<kind>
    local option=$1 kind=$2 port pid start limit=$((ReadTimeout + 2 * TimeoutMargin))
    port=$(free_port)
    start_bg "$dicom" "$option" "$port" > "timeout-$kind.out" 2> "timeout-$kind.err"
    pid=$last_pid
    wait_listening "$port"
    make_image "timeout-$kind" 97 1 2048
    holders=()
    if [ "$kind" = stalled ]; then
        "$client" "$port" 1 555 --stall > /dev/null 2>&1 &
        holders+=($!)
    else
        holding_peer "$port" "$kind" "$limit"
    fi
    sleep 1
    start=$SECONDS
    # -ss listens anew once the peer's association has failed.
    [ "$option" = -ss ] && new_listener "$port" "$(listener_inode "$port")" "$limit" > /dev/null
    # storescu's own wait for the association answer must outlast the server's read time-out.
    timeout "$limit" storescu -ta "$limit" -aet SOAK 127.0.0.1 "$port" "timeout-$kind.dcm" \
        > "timeout-$kind.log" 2>&1
    echo "$? $((SECONDS - start))" > "timeout-$kind"
    kill "${holders[@]}" 2> /dev/null
    stop_bg "$pid"
}

read_timeouts() {
    hold_server -sc silent &
    local silent=$!
    hold_server -sc stalled &
    local stalled=$!
    hold_server -ss partial
    wait "$silent" "$stalled"
    local row option kind what status elapsed
    for row in "-sc silent silent" "-ss partial stopped-inside-its-request" \
        "-sc stalled stopped-inside-a-data-set-PDU"; do
        read -r option kind what <<< "$row"
        read -r status elapsed < "timeout-$kind"
        check "dicom $option: a peer $what held it ${elapsed} s (read time-out $ReadTimeout s, storescu status $status)" \
            test "$status" -eq 0 -a "$elapsed" -le $((ReadTimeout + TimeoutMargin))
        held "dicom $option was held ${elapsed} s by a peer $what (read time-out $ReadTimeout s)"
    done
}

if [ "$part" = servers ] || [ "$part" = all ]; then
    soak_server -sc
    soak_server -ss
fi
if [ "$part" = gateway ] || [ "$part" = all ]; then
    soak_gateway
fi
[ "$read_timeout" -eq 1 ] && read_timeouts

echo "--- held ---"
printf '%s\n' "${summary[@]}"
finish
