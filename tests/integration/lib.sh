#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Shared helpers for the end-to-end scripts: free loopback ports, waiting for a listener,
# starting and stopping peers by process id, and a pass/fail tally.
#
# Sourcing it sets `set -u` (an unset variable is an error); call `finish` last.

set -u
export TCP_NODELAY=1 # DCMTK peers: no Nagle delay on small PDUs

failures=0
pids=()
work=$(mktemp -d)

cleanup() {
    local pid
    for pid in "${pids[@]}"; do
        kill -TERM -- "-$pid" 2>/dev/null || kill -TERM "$pid" 2>/dev/null
    done
    sleep 0.2
    for pid in "${pids[@]}"; do
        kill -KILL -- "-$pid" 2>/dev/null || kill -KILL "$pid" 2>/dev/null
    done
    rm -rf "$work"
}
trap cleanup EXIT

check() {
    local description=$1
    shift
    if "$@"; then
        echo "ok   - $description"
    else
        echo "FAIL - $description"
        failures=$((failures + 1))
    fi
}

# holds CONDITION: the condition, a shell text read in the caller's variables, is true. check
# runs one command: `check "..." [ a ] && grep b` would count only the test and drop the grep's
# result, so conditions of more than one command go through holds:
#     check "the answer arrived, exit code 1" holds '[ "$status" -eq 1 ] && grep -q x out'
holds() {
    eval "$1"
}

# Ends the script as skipped: CTest counts exit status 77 as a skip (SKIP_RETURN_CODE).
skip() {
    echo "SKIPPED: $1"
    exit 77
}

finish() {
    if [ "$failures" -ne 0 ]; then
        echo "$failures check(s) failed"
        exit 1
    fi
    echo "all checks passed"
}

# Works in $work from here on, with the dictionary the tool reads from its current directory:
# the installed one, or the file given.
enter_work() {
    cd "$work" || exit 1
    cp "${1:-$source_dir/share/dicom/dd.txt}" dd.txt
}

# free_port and wait_listening.
source "$(dirname "${BASH_SOURCE[0]}")/ports.sh"

# Starts a command in the background in its own process group; its pid goes to $last_pid and
# is stopped by cleanup. Output goes where the caller redirects it.
start_bg() {
    setsid "$@" &
    last_pid=$!
    pids+=("$last_pid")
}

# Stops a process started with start_bg, and its children.
stop_bg() {
    kill -TERM -- "-$1" 2>/dev/null || kill -TERM "$1" 2>/dev/null
    local i
    for i in $(seq 50); do
        kill -0 "$1" 2>/dev/null || return 0
        sleep 0.05
    done
    kill -KILL -- "-$1" 2>/dev/null || kill -KILL "$1" 2>/dev/null
}

# store FILE PORT: runs the store client ($dicom -t) against 127.0.0.1; its exit code in
# $status, its messages in FILE.out and FILE.err.
store() {
    timeout 120 "$dicom" -t "$1" 127.0.0.1 "$2" > "$1.out" 2> "$1.err"
    status=$?
}

# The elements of a file as dcmdump shows them, without meta information, group lengths, the
# length comments and the delimiters that only an encoding with undefined lengths has, and
# with the way a sequence or item length was encoded left out. Options for dcmdump may follow
# the file.
elements() {
    dcmdump -q +L "${@:2}" "$1" | grep -v -e '^ *#' -e '^ *$' -e '^ *(0002,' -e '^ *([0-9a-f]\{4\},0000)' \
        -e '(fffe,e00d)' -e '(fffe,e0dd)' | sed -e 's/ \+# \+[0-9u].*$//' -e 's/with [a-z]* length //'
}

# Prints a dcmqrscp configuration: port $1, the storage area of the title QRSCP in $2 (open to
# any caller), at most $3 associations, and the HostTable lines given after that.
dcmqrscp_config() {
    local port=$1 area=$2 associations=$3
    shift 3
    printf 'NetworkTCPPort  = %s\nMaxPDUSize      = 16384\nMaxAssociations = %s\n' \
        "$port" "$associations"
    printf 'HostTable BEGIN\n'
    printf '%s\n' "$@"
    printf 'HostTable END\nVendorTable BEGIN\nVendorTable END\n'
    printf 'AETable BEGIN\nQRSCP %s RW (200, 1024mb) ANY\nAETable END\n' "$area"
}

# make_secondary_capture NAME PATIENT_ID STUDY_UID STUDY_ID INSTANCE PIXEL_BYTES [SOURCE]: a
# secondary capture image in implicit VR little endian in NAME.dcm, instance STUDY_UID.INSTANCE,
# its pixel data read from SOURCE (default /dev/zero).
make_secondary_capture() {
    local name=$1 patient=$2 study=$3 pixels=$6
    head -c "$pixels" "${7:-/dev/zero}" > "$name.raw"
    cat > "$name.dump" <<EOF
(0008,0016) UI =SecondaryCaptureImageStorage
(0008,0018) UI [$study.$5]
(0008,0020) DA [20240101]
(0008,0060) CS [OT]
(0010,0010) PN [Patient^$patient]
(0010,0020) LO [$patient]
(0020,000d) UI [$study]
(0020,000e) UI [$study.1]
(0020,0010) SH [$4]
(0020,0011) IS [1]
(0020,0013) IS [$5]
(0028,0002) US 1
(0028,0004) CS [MONOCHROME2]
(0028,0010) US 1
(0028,0011) US $((pixels / 2))
(0028,0100) US 16
(0028,0101) US 16
(0028,0102) US 15
(0028,0103) US 0
(7fe0,0010) OW =$name.raw
EOF
    dump2dcm -q +ti "$name.dump" "$name.dcm"
}

# tls_ca NAME: a self-signed CA in NAME.key and NAME.pem, valid for a day. tls_certificate NAME
# CA DAYS: a key in NAME.key and a certificate for CN=NAME in NAME.pem, signed by CA, valid for
# DAYS days (a negative number: expired that many days ago).
tls_ca() {
    openssl req -x509 -newkey rsa:2048 -nodes -keyout "$1.key" -out "$1.pem" -days 1 \
        -subj "/CN=$1" 2> /dev/null
}
tls_certificate() {
    openssl req -newkey rsa:2048 -nodes -keyout "$1.key" -out "$1.csr" -subj "/CN=$1" 2> /dev/null
    openssl x509 -req -in "$1.csr" -CA "$2.pem" -CAkey "$2.key" -CAcreateserial -out "$1.pem" \
        -days "$3" 2> /dev/null
}
