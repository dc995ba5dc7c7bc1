#!/usr/bin/env bash
# run_each.sh JOBS LOGDIR PATTERN -- COMMAND...
# Runs COMMAND once per executable on standard input (one path a line), up to JOBS at once;
# "{}" in COMMAND stands for the path. Each run's output goes to LOGDIR/<name>.log; after a
# run its lines matching PATTERN are printed, and the whole log of every run that failed.
# Exits non-zero when any run failed.
set -uo pipefail
jobs=$1 logdir=$2 pattern=$3
shift 3
[ "${1:-}" = "--" ] && shift
mkdir -p "$logdir"
export logdir pattern
printf '%s\0' "$@" > "$logdir/.command"
one() {
  local bin=$1 name log rc
  name=$(basename "$bin")
  log=$logdir/$name.log
  local -a cmd=()
  while IFS= read -r -d '' word; do cmd+=("${word//\{\}/$bin}"); done < "$logdir/.command"
  "${cmd[@]}" >"$log" 2>&1
  rc=$?
  {
    echo "== $name (exit $rc)"
    grep -E "$pattern" "$log" || true
    if [ $rc -ne 0 ]; then tail -n 80 "$log"; fi
  } | flock "$logdir/.print" cat
  return $rc
}
export -f one
xargs -P "$jobs" -I{} bash -c 'one "$1"' _ {}
