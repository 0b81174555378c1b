#!/usr/bin/env bash
# Builds the fuzz targets and runs each one for SECONDS, after replaying the inputs of every
# finding kept under regressions/. Exits non-zero when a replay fails or a run finds anything.
#   fuzz/run.sh SECONDS [TARGET...]
# Environment: FUZZ_BUILD_DIR (default build-fuzz next to fuzz/), CXX (default clang++).
set -uo pipefail

usage() { echo "usage: $0 SECONDS [TARGET...]" >&2; exit 2; }
[[ $# -ge 1 && $1 =~ ^[0-9]+$ && $1 -gt 0 ]] || usage
seconds=$1
shift

fuzz_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build_dir=$(realpath -m "${FUZZ_BUILD_DIR:-$fuzz_dir/../build-fuzz}")
all_targets=(fuzz_config fuzz_values fuzz_report fuzz_echo_reply fuzz_status fuzz_readers)
targets=("${@:-${all_targets[@]}}")
for target in "${targets[@]}"; do
  [[ " ${all_targets[*]} " == *" $target "* ]] || { echo "unknown target: $target" >&2; exit 2; }
done

if [[ ! -f $build_dir/build.ninja ]]; then
  cmake -S "$fuzz_dir" -B "$build_dir" -G Ninja -DCMAKE_CXX_COMPILER="${CXX:-clang++}" >/dev/null || exit 1
fi
cmake --build "$build_dir" || exit 1

work=$(mktemp -d "${TMPDIR:-/tmp}/tessarin-fuzz.XXXXXX")
trap 'rm -rf "$work"' EXIT
# What a finding leaves (the input and the log) outlives the temporary directory.
findings=$build_dir/findings
common=(-timeout=10 -rss_limit_mb=2048)

# The 256-slot target table needs a file of about 8 KB to fill; the others stay small.
max_len() { case $1 in fuzz_config) echo 16384 ;; *) echo 4096 ;; esac; }

keep_finding() {
  local target=$1 log=$2
  mkdir -p "$findings/$target"
  cp "$log" "$findings/$target/"
  cp "$work/$target.artifacts/"* "$findings/$target/" 2>/dev/null
}

failed=0
results=()
for target in "${targets[@]}"; do
  binary=$build_dir/$target
  log=$work/$target.log

  shopt -s nullglob
  cases=("$fuzz_dir/regressions/$target"/*)
  shopt -u nullglob
  if ((${#cases[@]} > 0)) && ! "$binary" "${common[@]}" "${cases[@]}" >"$log" 2>&1; then
    keep_finding "$target" "$log"
    results+=("$target: FAILED replaying regressions/$target (log in $findings/$target/)")
    failed=1
    continue
  fi

  mkdir -p "$work/$target.corpus" "$work/$target.artifacts"
  cp -r "$fuzz_dir/corpus/$target/." "$work/$target.corpus/"
  "$binary" "${common[@]}" -max_total_time="$seconds" -max_len="$(max_len "$target")" \
    -dict="$fuzz_dir/dictionaries/$target.dict" -artifact_prefix="$work/$target.artifacts/" \
    -print_final_stats=1 "$work/$target.corpus" >"$log" 2>&1
  status=$?
  runs=$(grep -oE 'Done [0-9]+ runs' "$log" | tail -1 | grep -oE '[0-9]+')
  cov=$(grep -oE 'cov: [0-9]+' "$log" | tail -1 | grep -oE '[0-9]+')
  if ((status != 0)); then
    keep_finding "$target" "$log"
    artifact=$(ls "$work/$target.artifacts" 2>/dev/null | head -1)
    results+=("$target: FINDING (exit $status) ${artifact:+$findings/$target/$artifact}; log in $findings/$target/")
    failed=1
  else
    results+=("$target: ok, ${#cases[@]} regression cases replayed, ${runs:-?} runs in ${seconds} s, coverage ${cov:-?}")
  fi
done

printf '%s\n' "${results[@]}"
exit $failed
