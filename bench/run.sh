#!/usr/bin/env bash
# Builds the benchmarks in Release in build-bench/ (and the Windows build in build-win/), runs
# each once and writes bench/results.md from that one run. The namespace benchmarks, the
# footprints and the window's answers need root; without it they say so and skip. Each step is
# bounded; the whole run takes about a quarter of an hour (the routing table grows to 1,000,000
# routes).
set -euo pipefail
cd "$(dirname "$0")/.."

build=${BENCH_BUILD:-build-bench}
# The programs whose connected footprint is measured: this Release build's, like their peers'.
program=${TESSARIN_PROGRAM:-$build/tessarin}
headless=${TESSARIN_HEADLESS:-$build/tessarind}
out=$build/bench-results
export LC_ALL=C

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTESSARIN_BENCH=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target tessarin tessarind core_bench routes_bench icmp_bench idle_window poll_loop record_bench
# The Windows program and its yardsticks, built before anything is measured.
win=${BENCH_WIN_BUILD:-build-win}
make --no-print-directory windows windows-installer BUILD="${win%-win}" >/dev/null
rm -rf "$out"
mkdir -p "$out"

run() {  # run SECONDS NAME BINARY: one benchmark binary, its JSON in $out/NAME.json
    local limit=$1 name=$2 binary=$3
    echo "== $name"
    timeout --signal=TERM "$limit" "$binary" --benchmark_out="$out/$name.json" --benchmark_out_format=json \
        || echo "$name ended with status $?"
}

run 120 core "$build/bench/core_bench"
run 900 routes "$build/bench/routes_bench"
run 60 icmp "$build/bench/icmp_bench"
echo "== footprint, idle and connected (60 s each)"
timeout --signal=TERM 360 bash bench/idle_footprint.sh "$program" "$build/bench/idle_window" 60 "$out/footprint.json" \
    "$headless" "$build/bench/poll_loop" || echo "footprint ended with status $?"

for scenario in idle dial upload; do
    echo "== window answering ($scenario)"
    TESSARIN_BUILD_DIR=$build timeout --signal=TERM 120 /usr/bin/python3 bench/responsiveness.py "$scenario" \
        "$out/answer-$scenario.json" || echo "window answering ($scenario) ended with status $?"
done

# The line's record: its file after a year and after ten, and a year's summary from it.
echo "== the line's record"
timeout --signal=TERM 300 "$build/bench/record_bench" >"$out/record.md" || echo "record_bench ended with status $?"

# The Windows build: its size, and its footprint under Wine next to its two Win32 yardsticks.
echo "== the Windows build under Wine (60 s)"
timeout --signal=TERM 300 /usr/bin/python3 bench/wine_footprint.py "$win" 60 "$out/wine.json" \
    || echo "the footprint under Wine ended with status $?"

/usr/bin/python3 bench/report.py "$out" bench/results.md
echo "written: bench/results.md"
