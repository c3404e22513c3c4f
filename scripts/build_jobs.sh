# Sourced by scripts/test and scripts/run: how many compile jobs to run at once. As many as
# cores, but no more than memory allows: the two largest sanitized units, the network layer's
# connections, peak at about 1.5 GB and the next ones under 1 GB, so 1.5 GB a job holds even
# with every job at the largest (a build without the sanitizers needs less).
orlind_build_jobs() {
  local jobs mem_jobs
  jobs="$(nproc)"
  mem_jobs=$(( $(awk '/MemAvailable/ {print $2}' /proc/meminfo) / 1500000 ))
  if [ "$mem_jobs" -lt 1 ]; then mem_jobs=1; fi
  if [ "$mem_jobs" -lt "$jobs" ]; then jobs="$mem_jobs"; fi
  printf '%s\n' "$jobs"
}
