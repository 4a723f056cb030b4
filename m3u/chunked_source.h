#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <limits>
#include <string_view>

#include "m3u/m3u_reader.h"

// A playlist in memory, given at most "chunk" bytes a read, so that lines can be made to straddle
// reads. For tests, the fuzzer and the benchmark. "bytes" must outlive the source.
class ChunkedSource : public ByteSource {
 public:
  explicit ChunkedSource(std::string_view bytes,
                         std::size_t chunk = std::numeric_limits<std::size_t>::max())
      : bytes_(bytes), chunk_(chunk) {}

  std::size_t read(char* data, std::size_t size) override {
    const std::size_t n = std::min({size, chunk_, bytes_.size() - pos_});
    std::memcpy(data, bytes_.data() + pos_, n);
    pos_ += n;
    return n;
  }

 private:
  std::string_view bytes_;
  std::size_t chunk_;
  std::size_t pos_ = 0;
};
