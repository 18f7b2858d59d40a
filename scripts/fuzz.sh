#!/usr/bin/env bash
# Builds the libFuzzer targets (preset fuzz: clang, address and undefined-
# behaviour sanitizers) and runs each of them in turn, on one core.
#
#   bash scripts/fuzz.sh                 five minutes per target
#   bash scripts/fuzz.sh --smoke         20 seconds per target (what CI runs)
#   bash scripts/fuzz.sh --seconds N     N seconds per target
#   bash scripts/fuzz.sh ... TARGET...   only these targets (e.g. fuzz_json_round_trip)
#
# Each run starts from a scratch copy of fuzz/corpus/<target without fuzz_>
# (fuzz_json_round_trip: fuzz/corpus/json_round_trip) under build/fuzz/runs/,
# so found inputs never land in the repository. Prints executions, coverage
# and features per target; a crash leaves its input in build/fuzz/runs/<target>/.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=300
targets=()
while [ $# -gt 0 ]; do
  case "$1" in
    --smoke) seconds=20 ;;
    --seconds) seconds="${2:?--seconds needs a number}"; shift ;;
    -h|--help) sed -n '2,13p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) echo "unknown option: $1" >&2; exit 2 ;;
    *) targets+=("$1") ;;
  esac
  shift
done
[ ${#targets[@]} -gt 0 ] || targets=(fuzz_json_round_trip fuzz_touch_portal_input fuzz_streamerbot_message fuzz_action_request fuzz_frame_reader)

bash scripts/setup.sh
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j"$(nproc)"

# Each target's dictionary: the JSON tokens and the names its input carries.
dictionaries() {
  case "$1" in
    fuzz_json_round_trip) echo fuzz/json.dict ;;
    fuzz_touch_portal_input) echo fuzz/json.dict fuzz/touch_portal.dict ;;
    fuzz_streamerbot_message) echo fuzz/json.dict fuzz/streamerbot.dict ;;
    fuzz_action_request) echo fuzz/json.dict fuzz/touch_portal.dict fuzz/action_request.dict ;;
    fuzz_frame_reader) echo fuzz/json.dict fuzz/frame_reader.dict ;;
    *) echo "unknown fuzz target: $1" >&2; return 1 ;;
  esac
}

runs=build/fuzz/runs
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}"
failed=()
printf '%-26s %12s %8s %8s %8s  %s\n' target executions cov ft corpus result
for target in "${targets[@]}"; do
  name="${target#fuzz_}"
  work="$runs/$target"
  rm -rf "$work"
  mkdir -p "$work/corpus"
  cp fuzz/corpus/"$name"/* "$work/corpus/"
  # shellcheck disable=SC2046
  cat $(dictionaries "$target") > "$work/dictionary"
  status=0
  "build/fuzz/fuzz/$target" "$work/corpus" -dict="$work/dictionary" -max_total_time="$seconds" \
    -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$work/" \
    >"$work/log" 2>&1 || status=$?

  executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/log" | tail -1)
  progress=$(grep -E '^#[0-9]+.*cov: [0-9]+ ft: [0-9]+' "$work/log" | tail -1 || true)
  cov=$(sed -n 's/.*cov: \([0-9]*\).*/\1/p' <<<"$progress")
  ft=$(sed -n 's/.*ft: \([0-9]*\).*/\1/p' <<<"$progress")
  corpus=$(sed -n 's/.*corp: \([0-9]*\/[0-9]*[a-zA-Z]*\).*/\1/p' <<<"$progress")
  if [ "$status" -eq 0 ]; then
    result=ok
  else
    artifact=$(ls "$work"/crash-* "$work"/leak-* "$work"/timeout-* "$work"/oom-* 2>/dev/null | head -1 || true)
    result="CRASH (exit $status) ${artifact:-see $work/log}"
    failed+=("$target")
  fi
  printf '%-26s %12s %8s %8s %8s  %s\n' "$target" "${executions:-?}" "${cov:-?}" "${ft:-?}" "${corpus:-?}" "$result"
done

if [ ${#failed[@]} -gt 0 ]; then
  for target in "${failed[@]}"; do
    echo "== $target: end of $runs/$target/log"
    tail -40 "$runs/$target/log"
  done
  echo "== fuzzing found a crash in: ${failed[*]}" >&2
  exit 1
fi
echo "== fuzzing: no crash"
