#!/usr/bin/env bash
# scripts/jack-soak.sh N [build folder]: runs the quick JACK tests N times in a
# row, each run once (no second try), then gives the real program SIGTERM at a
# table of moments, and prints the rounds, the failures, the crashes (a test
# that ended by a signal), the first failure's output and the longest time from
# SIGTERM to the program's exit. The build folder ("build" by default) must be
# built with the tests (scripts/test.sh, or the build line in the README).
# Each test runs as CTest runs it: as root with a /dev/shm of its own
# (tests/support/private-shm.sh). Exit status 0 when nothing failed, nothing
# crashed and every SIGTERM-to-exit is within the limit below.
set -uo pipefail

# The quick JACK tests (CTest names, a regular expression): they open and close
# JACK clients and ports, and the stress test runs a small count; one round
# takes seconds.
QUICK_TESTS=${TABRINE_SOAK_QUICK_TESTS:-'^(test_midi_jack|test_sim_jack|test_sim_program)$'}
# The test that gives the real program SIGTERM at a table of moments, printing
# one line "SIGTERM-to-exit <moment> <ms>" per case (CTest names, a regular
# expression), and how many times it runs each moment.
SIGTERM_TESTS=${TABRINE_SOAK_SIGTERM_TESTS:-'^test_e2e_sigterm$'}
SIGTERM_REPEAT=${TABRINE_SOAK_SIGTERM_REPEAT:-1}
# The longest SIGTERM-to-exit that passes, in milliseconds.
SIGTERM_LIMIT_MS=2000
# Rounds of the open-and-close stress test within one run of its test.
STRESS_ROUNDS=${TABRINE_SOAK_STRESS_ROUNDS:-10}
# Tests run side by side within a round (when each has its own /dev/shm; else
# CTest has them take turns).
JOBS=${TABRINE_SOAK_JOBS:-3}

usage() {
  echo "usage: $0 N [build folder]   (N rounds of the quick JACK tests)" >&2
  exit 2
}
[[ $# -ge 1 && $# -le 2 && $1 =~ ^[1-9][0-9]*$ ]] || usage
rounds=$1
build=${2:-$(cd "$(dirname "$0")/.." && pwd)/build}
if [[ ! -f $build/CTestTestfile.cmake ]]; then
  echo "$build holds no tests: build with -DTABRINE_TESTS=ON first" >&2
  exit 2
fi
export TABRINE_JACK_STRESS_ROUNDS=$STRESS_ROUNDS TABRINE_JACK_STRESS_COUNT=$STRESS_ROUNDS

logs=$build/jack-soak
rm -rf "$logs"
mkdir -p "$logs"

# The tests a regular expression names in the build folder, one a line.
tests_named() {
  ctest --test-dir "$build" -N -R "$1" | sed -n 's/^ *Test *#[0-9]*: *//p'
}

# Counts from a verbose CTest run's output (file $1): the tests that did not
# pass, those of them that ended by a signal, and the test cases skipped. Adds
# to failed/crashed/skipped and names them; the first failure's output (its
# tests' lines and CTest's summary) is kept.
failed=0
crashed=0
skipped=0
first_failure=
count_results() {
  local log=$1 label=$2 line name number keep='' n
  [[ -z $first_failure ]] && keep=1
  while IFS= read -r line; do
    name=$(sed -n 's/^.*Test *#[0-9]*: \([^ ]*\) .*$/\1/p' <<<"$line")
    number=$(sed -n 's/^.*Test *#\([0-9]*\): .*$/\1/p' <<<"$line")
    if grep -Eq '\*\*\*Exception|Subprocess aborted|Child aborted|Subprocess killed' <<<"$line"; then
      crashed=$((crashed + 1))
      echo "  $label: $name crashed: ${line##*\*\*\*}"
    else
      echo "  $label: $name failed: ${line##*\*\*\*}"
    fi
    failed=$((failed + 1))
    if [[ -n $keep ]]; then
      first_failure=$logs/first-failure.log
      cp "$log" "$logs/first-failure-full.log"
      grep -E "^$number: |Test +#$number: " "$log" >>"$first_failure"
    fi
  done < <(grep -E 'Test +#[0-9]+: ' "$log" | grep -v ' Passed ' | grep -v '\*\*\*Skipped' || true)
  # A test case that skipped (no JACK server, say) proves nothing: counted apart.
  n=$(sed -En 's/^([0-9]+: )?\[  SKIPPED \] ([0-9]+) tests?, listed below:.*/\2/p' "$log" | awk '{ n += $1 } END { print n + 0 }')
  skipped=$((skipped + n))
  n=$(grep -Ec 'Test +#[0-9]+: .*\*\*\*Skipped' "$log" || true)
  skipped=$((skipped + n))
}

started=$(date -u +%s)
summary() {
  local elapsed=$(($(date -u +%s) - started))
  echo
  echo "== JACK soak: $done_rounds of $rounds rounds of $quick_list"
  echo "rounds: $done_rounds  failures: $failed  crashes: $crashed  skipped: $skipped"
  if [[ -n $sigterm_list ]]; then
    if [[ -n $longest_moment ]]; then
      echo "longest SIGTERM-to-exit: $longest_ms ms ($longest_moment) of $sigterm_cases cases;" \
        "$over_limit over $SIGTERM_LIMIT_MS ms"
    else
      echo "longest SIGTERM-to-exit: none measured"
    fi
  fi
  echo "time: $(date -u '+%F %T') UTC, ${elapsed} s; load average: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
  if [[ -n $first_failure ]]; then
    echo
    echo "== The first failure's output ($first_failure; the whole run: $logs/first-failure-full.log)"
    cat "$first_failure"
  fi
}

# "<moment> <ms>" from the lines "SIGTERM-to-exit <moment> <ms>" of a verbose
# CTest run (CTest puts "N: " before a test's lines).
sigterm_lines() {
  sed -En 's/^([0-9]+: )?SIGTERM-to-exit ([^ ]+) ([0-9]+)[[:space:]]*$/\2 \3/p' "$1"
}

quick_list=$(tests_named "$QUICK_TESTS" | paste -sd' ' -)
sigterm_list=$(tests_named "$SIGTERM_TESTS" | paste -sd' ' -)
done_rounds=0
sigterm_cases=0
over_limit=0
longest_ms=0
longest_moment=
trap 'summary; exit 130' INT TERM

if [[ -z $quick_list ]]; then
  echo "no quick JACK tests ($QUICK_TESTS) in $build" >&2
  exit 2
fi
echo "== $rounds rounds of: $quick_list (stress rounds $STRESS_ROUNDS, $JOBS side by side)"
for ((round = 1; round <= rounds; round++)); do
  log=$logs/round.log
  ctest --test-dir "$build" -R "$QUICK_TESTS" -j "$JOBS" -V >"$log" 2>&1
  before=$failed
  count_results "$log" "round $round"
  done_rounds=$round
  if ((round % 10 == 0 || failed != before)); then
    echo "round $round: $failed failures, $crashed crashes so far"
  fi
done

if [[ -z $sigterm_list ]]; then
  echo "== No SIGTERM test ($SIGTERM_TESTS) in $build: the program's end was not tried"
else
  echo "== SIGTERM to the real program at a table of moments: $sigterm_list (each moment $SIGTERM_REPEAT times)"
  log=$logs/sigterm.log
  TABRINE_SIGTERM_REPEAT=$SIGTERM_REPEAT ctest --test-dir "$build" -R "$SIGTERM_TESTS" -V >"$log" 2>&1
  count_results "$log" SIGTERM
  # "SIGTERM-to-exit <moment> <ms>", CTest's "N: " before it.
  while read -r moment ms; do
    sigterm_cases=$((sigterm_cases + 1))
    ((ms > SIGTERM_LIMIT_MS)) && over_limit=$((over_limit + 1))
    if ((ms >= longest_ms)); then
      longest_ms=$ms
      longest_moment=$moment
    fi
  done < <(sigterm_lines "$log")
  # The longest per moment.
  sigterm_lines "$log" | awk '{ if ($2 > m[$1]) m[$1] = $2 } END { for (k in m) printf "  %-28s %6d ms\n", k, m[k] }' | sort
fi

summary
((failed == 0 && crashed == 0 && over_limit == 0))
