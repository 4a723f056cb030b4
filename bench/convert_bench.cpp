// The reader and the writer in memory, on each shape of bench/playlists.h: input bytes per
// second, with no file system in the way.
//
//   convert_bench [Google Benchmark's flags]     runs the benchmarks
//   convert_bench --playlist SHAPE BYTES FILE    writes that playlist to FILE, for compare.py

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "bench/playlists.h"
#include "m3u/m3u_reader.h"
#include "plp/plp_writer.h"
#include "testing/chunked_source.h"

namespace {

class CountingSink : public ByteSink {
 public:
  void write(const char* data, std::size_t size) override {
    benchmark::DoNotOptimize(data);
    bytes += size;
  }
  std::size_t bytes = 0;
};

void convert(benchmark::State& state, std::string_view shape) {
  const std::string input = benchPlaylist(shape, 64 << 20);
  for (auto _ : state) {
    ChunkedSource source(input);
    CountingSink sink;
    PlpWriter writer(sink);
    writer.writeHeader();
    M3uReader reader(source);
    while (auto entry = reader.nextEntry()) writer.writeEntry(*entry);
    writer.finish();
    benchmark::DoNotOptimize(sink.bytes);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "--playlist") == 0) {
    const std::string text = benchPlaylist(argv[2], std::strtoull(argv[3], nullptr, 10));
    std::ofstream out(argv[4], std::ios::binary);
    out << text;
    return text.empty() || !out.flush() ? 1 : 0;
  }
  for (std::string_view shape : kBenchShapes) {
    benchmark::RegisterBenchmark(("BM_Convert/" + std::string(shape)).c_str(), convert, shape)
        ->Unit(benchmark::kMillisecond)
        ->MinTime(2.0);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
