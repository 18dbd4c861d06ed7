# SPDX-License-Identifier: MIT
# What the load, hostile and bench scripts read of a process under test and of the machine:
# its memory, threads and descriptors from /proc, whether it lives, which socket listens on a
# port, and whether the tool is a sanitizer build. Sourced; $dicom names the tool's binary.

# A sanitizer build keeps freed memory back and grows its shadow: its memory is not judged.
sanitized=0
[ -n "${dicom:-}" ] && grep -a -q -m1 '__asan_init\|__tsan_init' "$dicom" && sanitized=1

# The designed read time-out of the servers and the gateway, and the margin allowed past it.
readonly ReadTimeout=300
readonly TimeoutMargin=30

# Peak (VmHWM) and present (VmRSS) resident memory in KiB, threads and open descriptors of
# process $1; 0 for a process that has gone.
peak_kib() { awk '/^VmHWM/ {print $2}' "/proc/$1/status" 2>/dev/null || echo 0; }
rss_kib() { awk '/^VmRSS/ {print $2}' "/proc/$1/status" 2>/dev/null || echo 0; }
threads_of() { awk '/^Threads/ {print $2}' "/proc/$1/status" 2>/dev/null || echo 0; }
fds_of() { ls "/proc/$1/fd" 2>/dev/null | wc -l; }
# Restarts the peak of process $1 from what it holds now (clear_refs 5).
restart_peak() { echo 5 > "/proc/$1/clear_refs"; }
alive() { kill -0 "$1" 2>/dev/null; }

# Waits (at most $4 seconds, default 20) until "$1 $2" prints $3; true when it does. With it:
# await_thread_count and await_fds PID COUNT [SECONDS], until the process has exactly COUNT
# threads or descriptors.
await_value() {
    local deadline=$((SECONDS + ${4:-20}))
    while [ $SECONDS -lt $deadline ]; do
        [ "$("$1" "$2")" = "$3" ] && return 0
        sleep 0.05
    done
    return 1
}
await_thread_count() { await_value threads_of "$@"; }
await_fds() { await_value fds_of "$@"; }

# The inode of the socket listening on TCP port $1, empty when there is none: the servers that
# listen anew for every association show a new one each time.
listener_inode() {
    local hex
    hex=$(printf '%04X' "$1")
    awk -v port=":$hex" '$2 ~ port"$" && $4 == "0A" { print $10; exit }' /proc/net/tcp
}

# await_threads PID N: waits at most 10 s until the process runs at most N threads (one more
# in a sanitizer build, whose runtime starts a thread of its own on the way).
await_threads() {
    local i
    for i in $(seq 100); do
        [ "$(threads_of "$1")" -le $(($2 + sanitized)) ] && return 0
        sleep 0.1
    done
    return 1
}
