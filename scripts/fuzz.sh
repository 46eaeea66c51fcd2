#!/usr/bin/env bash
# Coverage-guided fuzzing of every decoder for FUZZ_SECONDS each (ten minutes unless told), the
# targets side by side. New inputs that reach new code are merged into fuzz/corpus/<target>; a
# crash is kept in fuzz/crashes/<target> and from then on replayed by `make test`. A single
# allocation above 64 MiB counts as a crash: no decoder may allocate past its declared limits.
set -uo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-600}
scripts/deps.sh fuzz || exit 1
cmake -S fuzz -B build/fuzz -DCMAKE_CXX_COMPILER=clang++-16 -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null || exit 1
cmake --build build/fuzz -j "$(nproc)" || exit 1

targets=$(sed -n 's/^set(VELM_FUZZ_TARGETS \(.*\))$/\1/p' fuzz/targets.cmake)
runs=build/fuzz/runs
rm -rf "$runs" && mkdir -p "$runs"

run_target() {
  local target=$1 fresh="$runs/$1/fresh" dict=()
  mkdir -p "$fresh" "fuzz/crashes/$target"
  [ -f "fuzz/dict/$target.dict" ] && dict=(-dict="fuzz/dict/$target.dict")
  local before=$(find "fuzz/crashes/$target" -type f ! -name '.*' | wc -l)
  build/fuzz/fuzz_"$target" -max_total_time="$seconds" -print_final_stats=1 -rss_limit_mb=2048 -malloc_limit_mb=64 \
    -artifact_prefix="fuzz/crashes/$target/" "${dict[@]}" "$fresh" "fuzz/corpus/$target" >"$runs/$target.log" 2>&1
  local status=$?
  # Keep the smallest set of inputs that covers what the old corpus and the new finds cover.
  local merged="$runs/$target/merged"
  mkdir -p "$merged"
  build/fuzz/fuzz_"$target" -merge=1 "$merged" "fuzz/corpus/$target" "$fresh" >>"$runs/$target.log" 2>&1 &&
    rm -rf "fuzz/corpus/$target" && cp -r "$merged" "fuzz/corpus/$target"
  local after=$(find "fuzz/crashes/$target" -type f ! -name '.*' | wc -l)
  local executions=$(sed -n 's/^stat::number_of_executed_units: //p' "$runs/$target.log" | head -1)
  local corpus=$(find "fuzz/corpus/$target" -type f | wc -l)
  printf '%s\t%ss\t%s\t%s\t%s\n' "$target" "$seconds" "${executions:-?}" "$corpus" "$((after - before))" >"$runs/$target.row"
  return $status
}

status=0
pids=()
for target in $targets; do
  run_target "$target" &
  pids+=($!)
done
# The page's decoders alongside, with property-based generators in Node for the same time.
rm -f web/test-results/fuzz-rows.tsv
(cd web && FUZZ_SECONDS=$seconds npx vitest run --config vitest.fuzz.config.ts >"../$runs/page.log" 2>&1) &
pids+=($!)
for pid in "${pids[@]}"; do wait "$pid" || status=1; done

printf '\ntarget\ttime\texecutions\tcorpus\tnew crashes\n'
cat "$runs"/*.row
[ -f web/test-results/fuzz-rows.tsv ] && cat web/test-results/fuzz-rows.tsv
if [ $status -ne 0 ]; then
  echo "a target found a crash or a broken property: see $runs/*.log and fuzz/crashes/" >&2
fi
exit $status
