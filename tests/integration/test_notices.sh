#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The notices of the looping test servers (dicom -se, -ss, -sc) and of the gateway (-fe) reach
# standard output at once, though "Connected by address: ..." ends without a line end: with
# standard output going to a file, and through a pipe, each association's notice is there while
# the server still runs, and stays byte for byte after the server is stopped by a signal.
#
# usage: bash test_notices.sh <dicom-binary> <source-dir>

dicom=$(realpath "$1")
source_dir=$(realpath "$2")
source "$source_dir/tests/integration/lib.sh"
cd "$work" || exit 1

notice='DICOM ERROR Connected by address: 0100007f'

# holds FILE COUNT: FILE holds exactly COUNT notices, waiting at most 5 s for them.
holds() {
    local expected i
    expected=$(for i in $(seq "$2"); do printf '%s' "$notice"; done)
    for i in $(seq 100); do
        [ "$(cat "$1")" = "$expected" ] && [ "$(wc -c < "$1")" -eq "${#expected}" ] && return 0
        sleep 0.05
    done
    echo "  $1 holds: $(od -c "$1" | head -n 4)"
    return 1
}

# serve NAME HOW ARGS...: starts dicom ARGS with standard output into NAME.out, straight
# (HOW=file) or through cat (HOW=pipe); its pid in $server_pid.
serve() {
    local name=$1 how=$2
    shift 2
    if [ "$how" = file ]; then
        start_bg "$dicom" "$@" > "$name.out" 2> "$name.err"
    else
        start_bg bash -c '"$@" | cat' bash "$dicom" "$@" > "$name.out" 2> "$name.err"
    fi
    server_pid=$last_pid
}

echo_to() {
    timeout 30 echoscu 127.0.0.1 "$1" > /dev/null 2>&1
}

for how in file pipe; do
    for mode in -se -ss -sc; do
        name="server$mode-$how"
        port=$(free_port)
        serve "$name" "$how" "$mode" "$port"
        wait_listening "$port" || {
            check "dicom $mode listens" false
            continue
        }
        echo_to "$port"
        check "dicom $mode, output to a $how: the notice is there while it runs" holds "$name.out" 1
        wait_listening "$port" && echo_to "$port"
        check "dicom $mode, output to a $how: the second association's too" holds "$name.out" 2
        stop_bg "$server_pid"
        check "dicom $mode, output to a $how: the same bytes after a signal stopped it" \
            holds "$name.out" 2
    done

    sc_port=$(free_port)
    start_bg "$dicom" -sc "$sc_port" > "sc-behind-$how.out" 2> /dev/null
    sc_pid=$last_pid
    gw_port=$(free_port)
    serve "gateway-$how" "$how" -fe "$gw_port" 127.0.0.1 "$sc_port" 0
    if wait_listening "$sc_port" && wait_listening "$gw_port"; then
        echo_to "$gw_port"
        check "gateway, output to a $how: the notice is there while it runs" \
            holds "gateway-$how.out" 1
        stop_bg "$server_pid"
        check "gateway, output to a $how: the same bytes after a signal stopped it" \
            holds "gateway-$how.out" 1
        check "gateway, output to a $how: it forwarded the echo" \
            grep -qx 'Forwarding CECHO-RQ 1' "gateway-$how.err"
    else
        check "gateway and server behind it listen" false
    fi
    stop_bg "$sc_pid"
done

finish
