#pragma once

// The loop that makes the line marks of text/scan.h, for each width of lanes. Included by the
// file of each width alone, each compiled for its own instructions: what is here has internal
// linkage, so that no file's copy stands in for another's.

#include <cstddef>
#include <cstdint>

#include "text/scan.h"

namespace scan {
namespace {

// Appends the offsets of the bits of "bits", word "word" of the marks, to "ends" at "count";
// returns the new count. Most words hold one or two line ends: two are written whether or not
// there are as many, and the count moves on only by those there are.
__attribute__((always_inline)) inline std::size_t appendEnds(std::uint64_t bits, std::size_t word,
                                                             std::uint32_t* ends,
                                                             std::size_t count) {
  const auto base = static_cast<std::uint32_t>(64 * word);
  constexpr std::uint64_t kTop = std::uint64_t{1} << 63;  // ends the bit search when bits is 0
  const auto next = [&] {
    ends[count] = base + static_cast<std::uint32_t>(__builtin_ctzll(bits | kTop));
    count += bits != 0 ? 1 : 0;
    bits &= bits - 1;
  };
  next();
  next();
  for (; bits != 0; bits &= bits - 1) {
    ends[count++] = base + static_cast<std::uint32_t>(__builtin_ctzll(bits));
  }
  return count;
}

// The words of marks are made alike with lanes of 16 or 32 bytes: "Lanes" gives, for the lane
// at "p", the bytes that end a line (CR, or an LF not right after a CR, the lane one byte back
// telling), the separators, and the special bytes, each as a lane of 0xFF or 0.
template <typename Lanes>
Marked markWords(const char* base, std::size_t from, std::size_t to, std::uint64_t* separators,
                 std::uint32_t* ends) {
  Marked marked;
  const std::size_t firstWord = from / 64;
  const std::size_t endWord = (to + 63) / 64;
  const std::uint64_t kept = from % 64 == 0 ? 0 : ~std::uint64_t{0} >> (64 - from % 64);
  const std::uint64_t keptSeparators = separators[firstWord] & kept;
  typename Lanes::Seen special = Lanes::none();
  for (std::size_t word = firstWord; word < endWord; ++word) {
    std::uint64_t lineEnds = 0;
    std::uint64_t seps = 0;
    Lanes::word(base + 64 * word, lineEnds, seps, special);
    if (word == firstWord) lineEnds &= ~kept;
    if (word + 1 == endWord && to % 64 != 0) {
      const std::uint64_t before = ~std::uint64_t{0} >> (64 - to % 64);
      lineEnds &= before;
      seps &= before;
    }
    separators[word] = seps;
    marked.ends = appendEnds(lineEnds, word, ends, marked.ends);
  }
  separators[firstWord] = (separators[firstWord] & ~kept) | keptSeparators;
  marked.special = Lanes::any(special);
  return marked;
}

}  // namespace
}  // namespace scan
