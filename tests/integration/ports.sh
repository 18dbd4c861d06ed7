#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Free loopback ports and waiting for a listener: for the end-to-end scripts (through lib.sh),
# the soak script and the benchmarks.

# Prints a TCP port on 127.0.0.1 that nothing listens on right now. It lies below the
# system's ephemeral range (32768 up), so that no outgoing connection of a test running in
# parallel can take it before the server binds it.
free_port() {
    python3 - <<'PY'
import random, socket
for _ in range(200):
    port = random.randint(20000, 32767)
    s = socket.socket()
    try:
        s.bind(("127.0.0.1", port))
    except OSError:
        continue
    finally:
        s.close()
    print(port)
    break
PY
}

# Waits (at most $2 seconds, default 10) until something listens on TCP port $1.
wait_listening() {
    local port=$1 limit=${2:-10} hex
    hex=$(printf '%04X' "$port")
    local deadline=$((SECONDS + limit))
    while [ $SECONDS -lt $deadline ]; do
        if grep -q ":$hex [0-9A-F:]* 0A " /proc/net/tcp /proc/net/tcp6 2>/dev/null; then
            return 0
        fi
        sleep 0.05
    done
    echo "nothing listens on port $port after ${limit}s" >&2
    return 1
}
