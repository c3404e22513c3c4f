// The main of a benchmark that adds its own comparisons to the console report.
#pragma once

#include <benchmark/benchmark.h>

namespace orlind::bench {

// Runs the benchmarks the command line selects and reports them through `Reporter`.
template <class Reporter>
int run_reported(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

}  // namespace orlind::bench
