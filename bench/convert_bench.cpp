// The reader and the writer in memory, on each shape of bench/playlists.h: input bytes per
// second, with no file system in the way, beside the memory limit of the same shape.
//
//   convert_bench [Google Benchmark's flags]     runs the benchmarks
//   convert_bench --playlist SHAPE BYTES FILE    writes that playlist to FILE, for compare.py
//
// BM_Convert/SHAPE converts a playlist of SHAPE (64 MB, or the shape's own size) from memory into
// a sink that only counts. BM_MemoryLimit/SHAPE is the least any conversion of it must do: read
// each input byte once and write each output byte once, in the fastest loop this file has, so
// that the ratio of the two says how close the conversion is to the memory, whatever the machine.

#include <benchmark/benchmark.h>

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
  while (auto entry = reader.nextEntry()) writer.writeEntry(*entry);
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

// 32 bytes, loaded and stored whole (two 16-byte halves where the processor has no AVX).
using Vector = std::uint8_t __attribute__((vector_size(32)));

// Reads "input" once, 4 KiB at a time, and after each 4 KiB writes the output's share of it into
// "block", over again from its start when it is full, as a writer hands its block to the file.
// What is written depends on what was read, so that neither can be left out.
__attribute__((always_inline)) inline void touchOnce(const char* input, std::size_t size,
                                                     std::size_t outputBytes, char* block,
                                                     std::size_t blockSize) {
  constexpr std::size_t kStretch = 4096;
  Vector sum = {};
  std::size_t written = 0, at = 0;
  for (std::size_t done = 0; done < size;) {
    const std::size_t end = std::min(size, done + kStretch);
    for (; done + 128 <= end; done += 128) {
      Vector a, b, c, d;
      std::memcpy(&a, input + done, 32);
      std::memcpy(&b, input + done + 32, 32);
      std::memcpy(&c, input + done + 64, 32);
      std::memcpy(&d, input + done + 96, 32);
      sum ^= (a | b) ^ (c | d);
    }
    for (; done < end; ++done) sum[0] ^= static_cast<std::uint8_t>(input[done]);
    const std::size_t due =
        done == size
            ? outputBytes
            : static_cast<std::size_t>(static_cast<double>(outputBytes) *
                                       static_cast<double>(done) / static_cast<double>(size));
    for (; written + 32 <= due; written += 32, at += 32) {
      if (at + 32 > blockSize) {
        benchmark::ClobberMemory();
        at = 0;
      }
      std::memcpy(block + at, &sum, 32);
    }
  }
  for (; written < outputBytes; ++written) block[0] = static_cast<char>(sum[written % 32]);
  benchmark::DoNotOptimize(block);
  benchmark::ClobberMemory();
}

__attribute__((target("avx2"))) void touchOnceAvx2(const char* input, std::size_t size,
                                                   std::size_t outputBytes, char* block,
                                                   std::size_t blockSize) {
  touchOnce(input, size, outputBytes, block, blockSize);
}

void touchOncePlain(const char* input, std::size_t size, std::size_t outputBytes, char* block,
                    std::size_t blockSize) {
  touchOnce(input, size, outputBytes, block, blockSize);
}

void memoryLimit(benchmark::State& state, std::string_view shape) {
  const Playlist& playlist = playlistOf(shape);
  const auto touch = __builtin_cpu_supports("avx2") ? touchOnceAvx2 : touchOncePlain;
  std::vector<char> block(PlpWriter::kBlockSize);
  for (auto _ : state) {
    touch(playlist.input.data(), playlist.input.size(), playlist.outputBytes, block.data(),
          block.size());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * playlist.input.size()));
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
