#!/usr/bin/env bash
# The footprint of both programs against their peers, side by side in one network namespace of
# the benchmark's own, twice: idle (offline: only loopback, no line) and connected. The window
# program against a Qt window with the same widgets and the same one-second updates (offline,
# updating nothing, as the program then) and a bare Qt window with a one-second timer, tessarind against Debian's vnstatd (a traffic meter daemon)
# and inadyn (an address publisher) together, both against the floor of their tick: a C loop
# that asks the system once a second what the tick asks (bench/poll_loop.c).
# Connected, the namespace has a veth line to a second namespace (10.77.0.1) that holds the FTP
# server both programs upload their report to (Debian's pyftpdlib, tests/netns/ftp_server.py),
# their only ping target, and the web page inadyn reads its address from and "updates"; nothing
# routes further; the figures are taken after each program's first upload. Each phase: CPU time
# (utime + stime from /proc/PID/stat, and the scheduler's nanoseconds over all threads) per tick
# over a window of SECONDS, and resident memory at its end. Every process is started anew for
# each phase; the Qt ones run on Qt's offscreen platform, each Tessarin copy from a folder of its
# own with its own runtime folders (/run/user, /run/tessarin and XDG_RUNTIME_DIR).
#
#   bench/idle_footprint.sh PROGRAM PEER SECONDS OUTPUT.json [HEADLESS] [POLL_LOOP]
set -euo pipefail

program=$1 peer=$2 seconds=$3 output=$4 headless=${5:-} poll_loop=${6:-}
settle=5
here=$(cd "$(dirname "$0")" && pwd)

skip() {
    echo "footprint skipped: $1"
    echo "{\"skipped\": \"$1\"}" >"$output"
    exit 0
}
[ "$(id -u)" = 0 ] || skip "needs root for a network namespace"
/usr/bin/python3 -c 'import pyftpdlib' 2>/dev/null || skip "needs Debian's python3-pyftpdlib"
if [ -n "$headless" ]; then
    for tool in vnstatd inadyn; do
        command -v "$tool" >/dev/null || skip "needs $tool (Debian packages vnstat and inadyn)"
    done
fi

ns=tbench-idle-$$
isp=tbench-isp-$$
work=$(mktemp -d /tmp/tessarin-idle-XXXXXX)
pids=()
servers=()
cleanup() {
    for pid in "${pids[@]}" "${servers[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
    for pid in "${pids[@]}" "${servers[@]}"; do wait "$pid" 2>/dev/null || true; done
    ip netns delete "$ns" 2>/dev/null || true
    ip netns delete "$isp" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
trap "exit 1" TERM INT

ip netns add "$ns"
ip -n "$ns" link set lo up
if [ -n "$(ip -n "$ns" route show)" ]; then
    echo "footprint: the namespace has routes; not starting the program" >&2
    exit 1
fi

# start NAME BINARY [ARG...]: a copy of BINARY in its own folder, started in the namespace.
start() {
    local name=$1 binary=$2
    shift 2
    mkdir -p "$work/$name" "$work/$name-home"
    mkdir -p -m 700 "$work/$name-run"
    mkdir -p "$work/$name-run-user" && mkdir -p -m 700 "$work/$name-run-user/$(id -u)"
    mkdir -p -m 700 "$work/$name-run-tessarin"
    [ -e "$work/$name/$(basename "$binary")" ] || cp "$binary" "$work/$name/"
    # The instance lock lives in /run/tessarin (root) or /run/user/<uid> whatever the
    # environment says: each copy gets both of its own, so the window program and tessarind
    # can run side by side. unshare, sh, ip netns exec and env all exec: $! is the program itself.
    (cd "$work/$name" && exec unshare --mount --propagation private sh -c \
        'mkdir -p /run/user && mount --bind "$0" /run/user &&
         mkdir -p -m 0700 /run/tessarin && mount --bind "$1" /run/tessarin && shift && exec "$@"' \
        "$work/$name-run-user" "$work/$name-run-tessarin" ip netns exec "$ns" env -i PATH=/usr/bin:/bin HOME="$work/$name-home" \
        LANG=C.UTF-8 QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$work/$name-run" \
        "$work/$name/$(basename "$binary")" "$@" </dev/null >>"$work/$name.log" 2>&1) &
    pids+=($!)
}

# A first start with only loopback writes each copy's configuration file with the defaults
# (which name real hosts); SIGTERM saves it. Then the line's server goes in its place.
tessarins=(program)
start program "$program"
if [ -n "$headless" ]; then
    tessarins+=(headless)
    start headless "$headless"
fi
sleep 3
for pid in "${pids[@]}"; do kill -TERM "$pid"; done
for pid in "${pids[@]}"; do wait "$pid" || true; done
pids=()
for name in "${tessarins[@]}"; do
    /usr/bin/python3 - "$work/$name/VarnConfig.cfg" <<'PY'
import sys
path = sys.argv[1]
rows = open(path, "rb").read().split(b"\r\n")
settings = {b"[FTPServerAddress]=": b"10.77.0.1", b"[FTPServerPort   ]=": b"2121",
            b"[FTP_UserName    ]=": b"tess", b"[FTP_Password    ]=": b"bench pass"}
out = []
for row in rows:
    key = row[:19]
    if key == b"[PingIPListEntry ]=":
        continue
    out.append(key + settings[key] if key in settings else row)
out.insert(-1, b"[PingIPListEntry ]=10.77.0.1;0")
open(path, "wb").write(b"\r\n".join(out))
PY
done

# ticks of utime + stime
cpu_ticks() { sed 's/^.*) //' "/proc/$1/stat" | awk '{print $12 + $13}'; }
# nanoseconds on the CPU, all threads
cpu_ns() { cat /proc/"$1"/task/*/schedstat | awk '{s += $1} END {printf "%d", s}'; }
status_kb() { awk -v key="$2:" '$1 == key {print $2}' "/proc/$1/status"; }
# mapped files of these names (FTP and TLS libraries): none while no upload runs
ftp_tls() { grep -oE '/lib(curl|ssl|crypto|gnutls|gssapi_krb5|ldap)[^/ ]*\.so[^/ ]*$' "/proc/$1/maps" | sort -u | tr '\n' ' '; }

# start_all PHASE: every subject started anew, its names in $names, its pids in $pids.
start_all() {
    local phase=$1
    names=(program peer widgets)
    start program "$program"
    start peer "$peer"
    # Offline the program's tick changes nothing shown; so does the same-widget window's then.
    if [ "$phase" = idle ]; then start widgets "$peer" --same-widgets --offline
    else start widgets "$peer" --same-widgets; fi
    if [ -n "$headless" ]; then
        names+=(headless vnstatd inadyn)
        start headless "$headless"
        mkdir -p "$work/vnstat-db-$phase"
        printf 'DatabaseDir "%s"\nUseLogging 0\nAlwaysAddNewInterfaces 1\n' "$work/vnstat-db-$phase" >"$work/vnstat-$phase.conf"
        start vnstatd "$(command -v vnstatd)" -n --config "$work/vnstat-$phase.conf"
        start inadyn "$(command -v inadyn)" -n -C -l err -f "$work/inadyn.conf" --cache-dir="$work/inadyn-cache-$phase" \
            -P "$work/inadyn-$phase.pid"
    fi
    if [ -n "$poll_loop" ]; then
        names+=(floor)
        start floor "$poll_loop"
    fi
}

# measure PHASE: after the settling time, every subject's figures over $seconds, as one JSON
# member; then every subject stopped.
measure() {
    local phase=$1
    sleep "$settle"
    for pid in "${pids[@]}"; do
        if ! kill -0 "$pid" 2>/dev/null; then
            echo "footprint ($phase): a process ended early; the logs:" >&2
            cat "$work"/*.log >&2
            exit 1
        fi
    done
    declare -A t0 n0
    for pid in "${pids[@]}"; do t0[$pid]=$(cpu_ticks "$pid"); n0[$pid]=$(cpu_ns "$pid"); done
    sleep "$seconds"
    {
        echo "  \"$phase\": {"
        local first=1
        for i in "${!names[@]}"; do
            local pid=${pids[$i]} name=${names[$i]}
            [ $first = 1 ] || echo ","
            first=0
            printf '    "%s": {"cpu_ticks": %d, "cpu_ns": %d, "vmrss_kb": %d, "vmhwm_kb": %d, "threads": %d, "ftp_tls": "%s"}' \
                "$name" "$(( $(cpu_ticks "$pid") - t0[$pid] ))" "$(( $(cpu_ns "$pid") - n0[$pid] ))" \
                "$(status_kb "$pid" VmRSS)" "$(status_kb "$pid" VmHWM)" "$(status_kb "$pid" Threads)" "$(ftp_tls "$pid")"
        done
        echo
        echo "  }"
    } >>"$work/phases.json"
    for pid in "${pids[@]}"; do kill -TERM "$pid"; done
    for pid in "${pids[@]}"; do wait "$pid" || true; done
    pids=()
}

cat >"$work/inadyn.conf" <<'CONF'
period = 600
custom line {
    ssl = false
    username = tess
    password = bench
    checkip-server = 10.77.0.1:8080
    checkip-path = /
    checkip-ssl = false
    ddns-server = 10.77.0.1:8080
    ddns-path = "/update?hostname=%h&myip=%i"
    hostname = bench.tessarin.test
}
CONF

# The line, its far end still without an address.
ip netns add "$isp"
ip -n "$isp" link set lo up
ip -n "$ns" link add line type veth peer name far netns "$isp"
ip -n "$ns" addr add 10.77.0.2/24 dev line
ip -n "$ns" link set line up
ip -n "$isp" link set far up

# Idle: offline. The line's interface is there, but no default route and nothing answers on
# its far end: the programs find no connection (their dial fails at once: no such dial-up
# entry), vnstatd meters an interface that carries nothing, inadyn cannot reach its page and
# tries again (-C: it carries on after an error, as it must on a line that comes and goes).
start_all idle
measure idle
echo "," >>"$work/phases.json"

# Connected: the far end with its address, its FTP server and inadyn's page; a default route.
ip -n "$isp" addr add 10.77.0.1/24 dev far
ip -n "$ns" route add default via 10.77.0.1
mkdir -m 777 "$work/ftp-root"
ip netns exec "$isp" /usr/bin/python3 "$here/../tests/netns/ftp_server.py" --address 10.77.0.1 --port 2121 \
    --root "$work/ftp-root" --user tess --password "bench pass" --client-namespace "$ns" \
    --log "$work/uploads.jsonl" >"$work/ftp.log" 2>&1 &
servers+=($!)
mkdir "$work/web"
echo "Current IP Address: 10.77.0.2" >"$work/web/index.html"
echo "good 10.77.0.2" >"$work/web/update"
ip netns exec "$isp" /usr/bin/python3 -m http.server 8080 --bind 10.77.0.1 --directory "$work/web" \
    >"$work/web.log" 2>&1 &
servers+=($!)
for _ in $(seq 100); do
    ip netns exec "$isp" /usr/bin/python3 -c "import socket; socket.create_connection(('10.77.0.1', 2121), 1)" \
        2>/dev/null && break
    sleep 0.1
done

# Connected: measured once each copy has uploaded its report (the line is new to both at their
# start).
start_all connected
uploads() { [ -f "$work/uploads.jsonl" ] && wc -l <"$work/uploads.jsonl" || echo 0; }
for _ in $(seq 600); do
    [ "$(uploads)" -ge "${#tessarins[@]}" ] && break
    sleep 0.1
done
if [ "$(uploads)" -lt "${#tessarins[@]}" ]; then
    echo "footprint: $(uploads) of ${#tessarins[@]} uploads arrived; the logs:" >&2
    cat "$work"/*.log >&2
    exit 1
fi
measure connected

{
    echo "{"
    echo "  \"seconds\": $seconds, \"clk_tck\": $(getconf CLK_TCK), \"uploads\": $(uploads),"
    cat "$work/phases.json"
    echo "}"
} >"$output"
cat "$output"
