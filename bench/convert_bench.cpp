// The reader and the writer in memory, on each shape of bench/playlists.h: input bytes per
// second, with no file system in the way, beside the memory limit of the same shape.
//
//   convert_bench [Google Benchmark's flags]     runs the benchmarks
//   convert_bench --playlist SHAPE BYTES FILE    writes that playlist to FILE, for compare.py
//
// BM_Convert/SHAPE converts a playlist of SHAPE (64 MB, or the shape's own size) from memory into
// a sink that only counts. BM_MemoryLimit/SHAPE is the least any conversion of it must do: read
// each input byte once and write each output byte once, in the fastest such loop found, so that
// the ratio of the two says how close the conversion is to the memory, whatever the machine.

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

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

std::size_t convertOnce(const std::string& input) {
  ChunkedSource source(input);
  CountingSink sink;
  PlpWriter writer(sink);
  writer.writeHeader();
  M3uReader reader(source);
  reader.allowUtf16Names();
  // The loop of app/conversion_run.cpp.
  std::array<std::string_view, 256> names;
  while (const std::size_t count = reader.nextEntries(names.data(), names.size())) {
    if (reader.namesInUtf16()) {
      writer.writeUtf16Entries(names.data(), count);
    } else {
      writer.writeEntries(names.data(), count, reader.namesWellFormed());
    }
  }
  writer.finish();
  return sink.bytes;
}

// A playlist of each shape, made once, and the size of its output.
struct Playlist {
  std::string input;
  std::size_t outputBytes;
};

const Playlist& playlistOf(std::string_view shape) {
  static std::map<std::string, Playlist, std::less<>> made;
  auto found = made.find(shape);
  if (found == made.end()) {
    std::string input = benchPlaylist(shape, 64 << 20);
    const std::size_t outputBytes = convertOnce(input);
    found = made.emplace(std::string(shape), Playlist{std::move(input), outputBytes}).first;
  }
  return found->second;
}

void convert(benchmark::State& state, std::string_view shape) {
  const Playlist& playlist = playlistOf(shape);
  for (auto _ : state) benchmark::DoNotOptimize(convertOnce(playlist.input));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * playlist.input.size()));
}

// The input read once and the output's bytes written once, as fast as this machine does it: each
// 256 KiB of input is copied into a block, as read() hands a program its input, and the output's
// share of it is copied from there into a second block, as a writer fills its own. A plain memcpy
// of whole blocks was measured faster here than any loop of vector loads and stores (2 to 3
// times, 64 MB from memory), as the processor moves such copies in bulk.
void memoryLimit(benchmark::State& state, std::string_view shape) {
  const Playlist& playlist = playlistOf(shape);
  const std::string& input = playlist.input;
  constexpr std::size_t kBlockSize = M3uReader::kBlockSize;
  std::vector<char> block(kBlockSize), more(kBlockSize);
  for (auto _ : state) {
    std::size_t written = 0;
    for (std::size_t done = 0; done < input.size();) {
      const std::size_t n = std::min(kBlockSize, input.size() - done);
      std::memcpy(block.data(), input.data() + done, n);
      done += n;
      const std::size_t due =
          done == input.size() ? playlist.outputBytes
                               : static_cast<std::size_t>(
                                     static_cast<double>(playlist.outputBytes) *
                                     static_cast<double>(done) / static_cast<double>(input.size()));
      while (written < due) {
        const std::size_t m = std::min(kBlockSize, due - written);
        std::memcpy(more.data(), block.data(), m);
        written += m;
      }
      benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(written);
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
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("BM_MemoryLimit/" + std::string(shape)).c_str(), memoryLimit,
                                 shape)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
