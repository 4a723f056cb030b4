// The reader and the writer in memory: input bytes per second, with no file system in the way.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "testing/chunked_source.h"
#include "m3u/m3u_reader.h"
#include "plp/plp_writer.h"

namespace {

// The same shape as bench/compare.py's playlist: an #EXTINF line and a Windows path of several
// folders for each track, CR LF line ends.
std::string playlist(std::size_t bytes, bool utf8) {
  std::string text = "#EXTM3U\r\n";
  const std::string artist = utf8 ? "Bj\xC3\xB6rk" : "Artist";
  for (int i = 0; text.size() < bytes; ++i) {
    const std::string n = std::to_string(i);
    text += "#EXTINF:215," + artist + " " + n + " - Title " + n + "\r\n";
    text += "C:\\Users\\Music\\" + artist + " " + std::to_string(i % 97) + "\\Album " +
            std::to_string(i % 13) + "\\" + n + " " + artist + ".mp3\r\n";
  }
  return text;
}

class CountingSink : public ByteSink {
 public:
  void write(const char* data, std::size_t size) override {
    benchmark::DoNotOptimize(data);
    bytes += size;
  }
  std::size_t bytes = 0;
};

void convert(benchmark::State& state, bool utf8) {
  const std::string input = playlist(64 << 20, utf8);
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

void BM_ConvertAscii(benchmark::State& state) { convert(state, false); }
void BM_ConvertUtf8(benchmark::State& state) { convert(state, true); }

BENCHMARK(BM_ConvertAscii)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ConvertUtf8)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
