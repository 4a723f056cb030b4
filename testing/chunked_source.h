#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "m3u/byte_source.h"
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

// Every entry name the reader gives for "bytes", read "chunk" bytes at a time in blocks of
// "block" bytes, with names of at most "nameLimit" bytes, lines not UTF-8 in the double-byte code
// page of "leadBytes" where that is not nullptr. The names are taken by turns one at a time and a
// few at a time, so that both calls, and the one after the other, give what is checked.
inline std::vector<std::string> entryNamesOf(
    std::string_view bytes, std::size_t chunk = std::numeric_limits<std::size_t>::max(),
    std::size_t block = M3uReader::kBlockSize, std::size_t nameLimit = lineRules::kNameLimit,
    const LeadByteTable* leadBytes = nullptr) {
  ChunkedSource source(bytes, chunk);
  M3uReader reader(source, block, nameLimit, leadBytes);
  std::vector<std::string> names;
  std::string_view batch[3];
  for (bool oneAtATime = true;; oneAtATime = !oneAtATime) {
    if (oneAtATime) {
      const auto name = reader.nextEntry();
      if (!name) break;
      names.emplace_back(*name);
    } else {
      const std::size_t count = reader.nextEntries(batch, std::size(batch));
      if (count == 0) break;
      names.insert(names.end(), batch, batch + count);
    }
  }
  return names;
}
