#!/usr/bin/env bash
# The idle footprint of the program against a bare Qt window with a one-second timer, and of
# the headless program (when given) next to them: CPU time (utime + stime from /proc/PID/stat,
# and the scheduler's nanoseconds over all threads) per tick over a window of SECONDS, and
# resident memory at its end. All run side by side, the Qt ones on Qt's offscreen platform, in
# a fresh network namespace with no route out (the program's defaults name real Internet
# hosts), each from a copy in a temporary folder with a runtime folder of its own.
#
#   bench/idle_footprint.sh PROGRAM PEER SECONDS OUTPUT.json [HEADLESS]
set -euo pipefail

program=$1 peer=$2 seconds=$3 output=$4 headless=${5:-}
settle=5

if [ "$(id -u)" != 0 ]; then
    echo "idle footprint skipped: needs root for a network namespace"
    echo '{"skipped": "needs root for a network namespace"}' >"$output"
    exit 0
fi

ns=tbench-idle-$$
work=$(mktemp -d /tmp/tessarin-idle-XXXXXX)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
    ip netns delete "$ns" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
trap "exit 1" TERM INT

ip netns add "$ns"
ip -n "$ns" link set lo up
if [ -n "$(ip -n "$ns" route show)" ]; then
    echo "idle footprint: the namespace has routes; not starting the program" >&2
    exit 1
fi

# start NAME BINARY: a copy of BINARY in its own folder, started in the namespace.
start() {
    local name=$1 binary=$2
    mkdir -p "$work/$name" "$work/$name-home"
    mkdir -m 700 "$work/$name-run"
    mkdir -p "$work/$name-run-user" && mkdir -m 700 "$work/$name-run-user/$(id -u)"
    mkdir -m 700 "$work/$name-run-tessarin"
    cp "$binary" "$work/$name/"
    # The instance lock lives in /run/tessarin (root) or /run/user/<uid> whatever the
    # environment says: each copy gets both of its own, so the window program and tessarind
    # can run side by side. unshare, sh, ip netns exec and env all exec: $! is the program itself.
    unshare --mount --propagation private sh -c \
        'mkdir -p /run/user && mount --bind "$0" /run/user &&
         mkdir -p -m 0700 /run/tessarin && mount --bind "$1" /run/tessarin && shift && exec "$@"' \
        "$work/$name-run-user" "$work/$name-run-tessarin" ip netns exec "$ns" env -i PATH=/usr/bin:/bin HOME="$work/$name-home" \
        LANG=C.UTF-8 QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$work/$name-run" \
        "$work/$name/$(basename "$binary")" </dev/null >"$work/$name.log" 2>&1 &
    pids+=($!)
}

# ticks of utime + stime
cpu_ticks() { sed 's/^.*) //' "/proc/$1/stat" | awk '{print $12 + $13}'; }
# nanoseconds on the CPU, all threads
cpu_ns() { cat /proc/"$1"/task/*/schedstat | awk '{s += $1} END {printf "%d", s}'; }
status_kb() { awk -v key="$2:" '$1 == key {print $2}' "/proc/$1/status"; }

names=(program peer)
start program "$program"
start peer "$peer"
if [ -n "$headless" ]; then
    names+=(headless)
    start headless "$headless"
fi
sleep "$settle"
for pid in "${pids[@]}"; do
    if ! kill -0 "$pid" 2>/dev/null; then
        echo "idle footprint: a process ended early; its log:" >&2
        cat "$work"/*.log >&2
        exit 1
    fi
done

declare -A t0 n0
for pid in "${pids[@]}"; do t0[$pid]=$(cpu_ticks "$pid"); n0[$pid]=$(cpu_ns "$pid"); done
sleep "$seconds"
hz=$(getconf CLK_TCK)
{
    echo "{"
    echo "  \"seconds\": $seconds, \"clk_tck\": $hz,"
    first=1
    for i in "${!names[@]}"; do
        pid=${pids[$i]}
        name=${names[$i]}
        ticks=$(( $(cpu_ticks "$pid") - t0[$pid] ))
        ns_used=$(( $(cpu_ns "$pid") - n0[$pid] ))
        [ $first = 1 ] || echo ","
        first=0
        printf '  "%s": {"cpu_ticks": %d, "cpu_ns": %d, "vmrss_kb": %d, "vmhwm_kb": %d, "threads": %d}' \
            "$name" "$ticks" "$ns_used" "$(status_kb "$pid" VmRSS)" "$(status_kb "$pid" VmHWM)" \
            "$(status_kb "$pid" Threads)"
    done
    echo
    echo "}"
} >"$output"
cat "$output"
