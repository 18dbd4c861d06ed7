#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The common start of the bench scripts, sourced after `set -euo pipefail`: every tool named
# must be there, a fresh temporary directory becomes the current one (removed at the end,
# with every server whose process id is in `servers`), and servers started on free loopback
# ports (a server that does not come up ends the script).
#
# usage: source "$source/bench/lib.sh" "Debian packages: ..." tool...

bench_hint=$1
shift
for tool in "$@"; do
    if ! command -v "$tool" > /dev/null; then
        echo "missing $tool ($bench_hint)" >&2
        exit 1
    fi
done

# free_port and wait_listening.
source "$(dirname "${BASH_SOURCE[0]}")/../tests/integration/ports.sh"

work=$(mktemp -d)
servers=()
cleanup() {
    local pid
    for pid in "${servers[@]}"; do kill "$pid" 2> /dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT
cd "$work"

# Starts a server on a fresh port (its number replaces @ in the arguments); the port goes to
# the variable named $1, the process id to the one named $2.
start() {
    local port_name=$1 pid_name=$2 fresh
    shift 2
    fresh=$(free_port)
    "${@//@/$fresh}" > "$port_name.log" 2>&1 &
    servers+=($!)
    printf -v "$pid_name" '%s' "$!"
    printf -v "$port_name" '%s' "$fresh"
    wait_listening "$fresh" || exit 1
}
