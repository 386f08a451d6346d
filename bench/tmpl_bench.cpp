// SPDX-License-Identifier: GPL-3.0-or-later
// The home page's list of 50,000 episode tiles rendered by the engine from the compiled-in
// templates, beside a hand-written function that produces the same bytes (bench/episode_list).
// Both read the same `data` value. The two texts are compared once before anything is timed: a
// drift fails the run, as it fails the suite's test of the same pair.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "episode_list.h"

namespace {

using episode_list::Engine;

const tmpl::Value& data() {
  static const tmpl::Value d = episode_list::make_station(episode_list::benchmark_station());
  return d;
}

// Made once in main(), before any benchmark runs.
const Engine* engine = nullptr;

void BM_Engine(benchmark::State& state) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto out = engine->render(data(), false);
    bytes = out->size();
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_Engine)->Unit(benchmark::kMillisecond);

void BM_HandWritten(benchmark::State& state) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string out = episode_list::hand_written(data(), false);
    bytes = out.size();
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_HandWritten)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  const auto made = Engine::make();
  if (!made) {
    std::fprintf(stderr, "tmpl_bench: %s\n", made.error().to_string().c_str());
    return 1;
  }
  engine = &*made;
  const auto engine_out = engine->render(data(), false);
  if (!engine_out) {
    std::fprintf(stderr, "tmpl_bench: %s\n", engine_out.error().to_string().c_str());
    return 1;
  }
  const std::string hand_out = episode_list::hand_written(data(), false);
  if (const std::string diff = episode_list::first_difference(*engine_out, hand_out);
      !diff.empty()) {
    std::fprintf(stderr, "tmpl_bench: %s\n", diff.c_str());
    return 1;
  }
  std::printf("page: %s tiles of the %zu episodes, %zu bytes\n",
              episode_list::benchmark_station().home_limit.c_str(),
              data().find("episodes_by_date")->size(), hand_out.size());
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
