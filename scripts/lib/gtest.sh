# Runs GoogleTest executables in parallel shards and reads their results from
# GoogleTest's JSON output (--gtest_output=json:FILE), one file per shard.
# Sourced after common.sh.

# kelvo_gtest_start DIR NAME SHARDS COMMAND...
# Starts COMMAND (a GoogleTest executable, possibly behind an emulator, and its
# arguments) in SHARDS background shards. Shard I writes DIR/NAME.I.json and
# DIR/NAME.I.log; the shards' process ids are added to kelvo_gtest_pids.
kelvo_gtest_pids=()
kelvo_gtest_start() {
  local dir=$1 name=$2 shards=$3 i
  shift 3
  mkdir -p "$dir"
  for ((i = 0; i < shards; i++)); do
    rm -f "$dir/$name.$i.json"
    GTEST_TOTAL_SHARDS=$shards GTEST_SHARD_INDEX=$i "$@" --gtest_output="json:$dir/$name.$i.json" \
      >"$dir/$name.$i.log" 2>&1 &
    kelvo_gtest_pids+=($!)
  done
}

# Waits for every shard that kelvo_gtest_start started; the results are read from
# the JSON files, so the exit statuses only matter through them.
kelvo_gtest_wait() {
  local pid
  for pid in "${kelvo_gtest_pids[@]}"; do
    wait "$pid" || true
  done
  kelvo_gtest_pids=()
}

# kelvo_gtest_results LABEL DIR NAME...
# Reads DIR/NAME.*.json of every NAME, prints the failures (test, file, line,
# message) and one summary line per NAME, and fails when a test failed, a shard
# left no results (it crashed or hung: the end of its log is shown), or no test ran.
kelvo_gtest_results() {
  python3 - "$@" <<'PYTHON'
import glob, json, os, sys

label, directory, names = sys.argv[1], sys.argv[2], sys.argv[3:]
bad = False
for name in names:
    logs = sorted(glob.glob(os.path.join(directory, f"{name}.*.log")))
    passed = failed = skipped = 0
    for log in logs:
        path = log[:-len(".log")] + ".json"
        try:
            with open(path) as f:
                report = json.load(f)
        except (OSError, ValueError) as error:
            bad = True
            print(f"{label}: {os.path.basename(log)} left no results ({error}); its end:")
            with open(log, errors="replace") as f:
                print("".join(f.readlines()[-30:]), end="")
            continue
        for suite in report.get("testsuites", []):
            for test in suite.get("testsuite", []):
                if test.get("status") != "RUN":
                    continue
                full = f"{suite['name']}.{test['name']}"
                if test.get("failures"):
                    failed += 1
                    print(f"FAILED {full} ({test.get('file', '?')}:{test.get('line', '?')})")
                    for failure in test["failures"]:
                        print("  " + failure.get("failure", "").replace("\n", "\n  ")[:4000])
                elif test.get("result") == "SKIPPED":
                    skipped += 1
                else:
                    passed += 1
    print(f"{label} {name}: {passed} passed, {failed} failed, {skipped} skipped ({len(logs)} shards)")
    if failed or passed == 0:
        bad = True
sys.exit(1 if bad else 0)
PYTHON
}
