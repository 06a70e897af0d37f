# The test command's CTest pass (sourced, not run): it shows each case as it
# ends and adds the counts to the caller's `passed`, `failed` and `status`.
# Needs QX_JOBS.

# ctest_pass NAME DIR: runs CTest in DIR and adds its counts.
ctest_pass() {
  local name="$1" dir="$2" log failures
  log="$(mktemp)"
  failures="$(mktemp)"
  echo "== $name: ctest"
  # At least four at a time: most cases spend their time waiting on loopback
  # servers and child processes, which leaves a small machine's cores idle.
  local jobs=$((QX_JOBS < 4 ? 4 : QX_JOBS))
  # A line per case as it ends and CTest's summary, as they come. A failed case's
  # own lines (from its status line, failed, timed out, crashed or not run, to the
  # next; skipped and disabled cases are no failures) are set aside, without the
  # other cases' start lines, and printed whole after the summary.
  # (A shell loop, as awk may hold its input back until a block is full.)
  local case_end='^ *[0-9]+/[0-9]+ Test +#[0-9]+: ' start='^ +Start +[0-9]+: '
  local no_failure='\*\*\*(Skipped|Not Run \(Disabled\))' summary='^[0-9]+% tests passed'
  (cd "$dir" && ctest -j "$jobs" --output-on-failure --timeout 300) 2>&1 | tee "$log" | {
    own=0
    while IFS= read -r l || [ -n "$l" ]; do
      if [[ $l =~ $case_end ]]; then
        printf '%s\n' "$l"
        own=0
        if [[ $l == *'***'* && ! $l =~ $no_failure ]]; then
          own=1
          printf '%s\n' "$l" >>"$failures"
        fi
      elif [[ ! $l =~ $start ]]; then
        [[ $l =~ $summary ]] && own=0
        if ((own)); then
          printf '%s\n' "$l" >>"$failures"
        else
          printf '%s\n' "$l"
        fi
      fi
    done
  }
  if [ -s "$failures" ]; then
    echo "== $name: the failed cases' output"
    # Without the blank lines that end the last case's.
    printf '%s\n' "$(<"$failures")"
  fi
  local line total fails
  line="$(grep -E 'tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1)"
  if [ -z "$line" ]; then
    echo "$name: ctest printed no summary" >&2
    failed=$((failed + 1))
    status=1
  else
    fails="$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$line")"
    total="$(sed -E 's/.* failed out of ([0-9]+).*/\1/' <<<"$line")"
    passed=$((passed + total - fails))
    failed=$((failed + fails))
    [ "$fails" -eq 0 ] || status=1
  fi
  rm -f "$log" "$failures"
}
