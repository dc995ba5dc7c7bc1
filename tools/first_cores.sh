#!/usr/bin/env bash
# The first N cores (2 unless told) of the set this process may run on, as taskset -c takes
# them: a machine or container need not offer cores 0 and 1.
set -euo pipefail
want=${1:-2}
allowed=$(sed -n 's/^Cpus_allowed_list:[[:space:]]*//p' /proc/self/status)
cores=()
IFS=, read -ra ranges <<< "$allowed"
for range in "${ranges[@]}"; do
  low=${range%-*}
  high=${range#*-}
  for ((c = low; c <= high && ${#cores[@]} < want; c++)); do cores+=("$c"); done
  if ((${#cores[@]} >= want)); then break; fi
done
(IFS=,; echo "${cores[*]}")
