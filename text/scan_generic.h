#pragma once

// The scan kernels of text/scan.h, each written once over a vector wrapper V (text/simd_sse2.h
// lists its operations) and included by the file of each instruction set, which instantiates them
// with its own wrapper. A kernel works V::kSize bytes at a time and hands what is too short for
// that to the same kernel over V::Half, down to the plain twin. Handed on so ("kRest"), it has
// fewer than 2 V::kSize bytes to see, and its loops run once at most ("more"), which keeps the
// kernels called for each short name small. Internal linkage, as the wrappers.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <type_traits>

#if defined(__BMI__)
#include <immintrin.h>
#endif

#include "text/code_page.h"
#include "text/scan.h"

namespace scan {
namespace {

// The smaller of two sizes, of this file's own: std::min, a template that other files use too,
// may be built once for every file under link-time optimization, from a file compiled for wider
// vectors, and is then called rather than inlined where the instruction sets differ (measured: a
// playlist of file: URIs took 1.08 of the instructions so, with the 32-byte lanes).
constexpr std::size_t smallerOf(std::size_t a, std::size_t b) { return a < b ? a : b; }

template <typename V, bool kRest = false>
[[gnu::always_inline]] inline const char* findLineEndOf(const char* begin, const char* end) {
  if constexpr (std::is_void_v<V>) {
    return plain::findLineEnd(begin, end);
  } else {
    const V cr = V::splat('\r');
    const V lf = V::splat('\n');
    for (bool more = true; more && static_cast<std::size_t>(end - begin) >= V::kSize;
         begin += V::kSize) {
      const V bytes = V::load(begin);
      const std::uint64_t hits = ((bytes == cr) | (bytes == lf)).bits();
      if (hits != 0) return begin + __builtin_ctzll(hits);
      more = !kRest;
    }
    return findLineEndOf<typename V::Half, true>(begin, end);
  }
}

// A lane at a time, for the path's three ends at once, where a search for each apart took a tenth
// of a playlist of file: URIs' time in memory (measured: 4% fewer instructions in all; its time in
// memory within the noise, 0 to 8% less); the last V::kSize bytes of a text of V::kSize or more
// are read as one lane, over bytes already seen, whose bits are dropped. A shorter text is handed
// to V::Half, down to the plain twin.
template <typename V>
[[gnu::always_inline]] inline const char* findPathEndOf(const char* begin, const char* end) {
  if constexpr (std::is_void_v<V>) {
    return plain::findPathEnd(begin, end);
  } else {
    const auto size = static_cast<std::size_t>(end - begin);
    if (size < V::kSize) return findPathEndOf<typename V::Half>(begin, end);
    const V nul = V::splat('\0');
    const V question = V::splat('?');
    const V hash = V::splat('#');
    const auto hitsAt = [&](std::size_t at) {
      const V bytes = V::load(begin + at);
      return ((bytes == nul) | (bytes == question) | (bytes == hash)).bits();
    };
    std::size_t at = 0;
    for (; size - at >= V::kSize; at += V::kSize) {
      if (const std::uint64_t hits = hitsAt(at)) return begin + at + __builtin_ctzll(hits);
    }
    if (at == size) return end;
    const std::size_t last = size - V::kSize;
    const std::uint64_t hits = hitsAt(last) >> (at - last);
    return hits != 0 ? begin + at + __builtin_ctzll(hits) : end;
  }
}

// The bits of the spaces and tabs among "bytes".
template <typename V>
[[gnu::always_inline]] inline std::uint64_t blanksOf(V bytes) {
  return ((bytes == V::splat(' ')) | (bytes == V::splat('\t'))).bits();
}

template <typename V, bool kRest = false>
[[gnu::always_inline]] inline const char* skipBlanksOf(const char* begin, const char* end) {
  if constexpr (std::is_void_v<V>) {
    return plain::skipBlanks(begin, end);
  } else {
    for (bool more = true; more && static_cast<std::size_t>(end - begin) >= V::kSize;
         begin += V::kSize) {
      const std::uint64_t others = ~blanksOf(V::load(begin)) & V::kAllBits;
      if (others != 0) return begin + __builtin_ctzll(others);
      more = !kRest;
    }
    return skipBlanksOf<typename V::Half, true>(begin, end);
  }
}

template <typename V, bool kRest = false>
[[gnu::always_inline]] inline const char* trimBlanksOf(const char* begin, const char* end) {
  if constexpr (std::is_void_v<V>) {
    return plain::trimBlanks(begin, end);
  } else {
    for (bool more = true; more && static_cast<std::size_t>(end - begin) >= V::kSize;
         end -= V::kSize) {
      const std::uint64_t others = ~blanksOf(V::load(end - V::kSize)) & V::kAllBits;
      if (others != 0) return end - V::kSize + 64 - __builtin_clzll(others);
      more = !kRest;
    }
    return trimBlanksOf<typename V::Half, true>(begin, end);
  }
}

// Writes at "ends" the offsets of the bits of "bits", the marks of the word at offset "base";
// returns where the next go. Most words hold one or two line ends: two are written whether or not
// there are as many, and the list moves on by those there are, counted at once where the
// processor counts bits in one instruction (measured on the marks alone, a block of short lines
// held in the cache: 0.72 of the time of a list moved on by each end), else one by one (measured
// against the loop alone: 4% faster on multilingual names, within 2% either way on the other
// shapes). Measured and dropped, on the marks alone: the offsets packed by AVX512_VBMI2's byte
// compress (1.4 times the time), four written at once where a word holds more than two (no gain
// on names of 16 bytes, three or four a word).
// Of a mask of units, a bit a unit, "kScale" is 2: bit i stands for offset base + 2 i.
template <std::uint32_t kScale = 1>
[[gnu::always_inline]] inline std::uint32_t* appendEnds(std::uint64_t bits, std::uint32_t base,
                                                        std::uint32_t* ends) {
#if defined(__BMI__) && defined(__POPCNT__)
  // Where the file is built for BMI1 (the forms for AVX-512), the count of trailing zeros is
  // defined for 0, 64, and needs no bit of its own to end it; the lowest bit is cleared in one
  // step. (Measured from memory with the reader's search of a whole word: see takeQuickLinesOf in
  // m3u/m3u_reader_lines.h.)
  const std::uint64_t second = _blsr_u64(bits);
  ends[0] = base + kScale * static_cast<std::uint32_t>(_tzcnt_u64(bits));
  ends[1] = base + kScale * static_cast<std::uint32_t>(_tzcnt_u64(second));
  std::uint32_t* more = ends + 2;
  for (std::uint64_t rest = _blsr_u64(second); rest != 0; rest = _blsr_u64(rest)) {
    *more++ = base + kScale * static_cast<std::uint32_t>(_tzcnt_u64(rest));
  }
  return ends + _mm_popcnt_u64(bits);
#else
  constexpr std::uint64_t kTop = std::uint64_t{1} << 63;  // ends the bit search when bits is 0
#if defined(__POPCNT__)
  const std::uint64_t second = bits & (bits - 1);
  ends[0] = base + kScale * static_cast<std::uint32_t>(__builtin_ctzll(bits | kTop));
  ends[1] = base + kScale * static_cast<std::uint32_t>(__builtin_ctzll(second | kTop));
  std::uint32_t* more = ends + 2;
  for (std::uint64_t rest = second & (second - 1); rest != 0; rest &= rest - 1) {
    *more++ = base + kScale * static_cast<std::uint32_t>(__builtin_ctzll(rest));
  }
  return ends + __builtin_popcountll(bits);
#else
  const auto next = [&] {
    *ends = base + kScale * static_cast<std::uint32_t>(__builtin_ctzll(bits | kTop));
    ends += bits != 0 ? 1 : 0;
    bits &= bits - 1;
  };
  next();
  next();
  for (; bits != 0; bits &= bits - 1)
    *ends++ = base + kScale * static_cast<std::uint32_t>(__builtin_ctzll(bits));
  return ends;
#endif
#endif
}

// Whether the 64-byte word at "p" holds a byte that may end a line or be special: a byte up to
// 0x1A (NUL, LF, CR and 0x1A among them) or a '%'. Most words of a long line hold none: those are
// passed over (measured: a playlist of 10 KB lines of folders is converted in memory in two thirds
// of the time; the shapes of short lines within 3% either way).
template <typename V>
[[gnu::always_inline]] inline bool mayEndOrBeSpecial(const char* p) {
  const V low = V::splat('\x1A');
  const V percent = V::splat('%');
  typename V::Mask lows = V::load(p) <= low;
  typename V::Mask percents = V::load(p) == percent;
  for (std::size_t lane = 1; lane < 64 / V::kSize; ++lane) {
    const V bytes = V::load(p + V::kSize * lane);
    lows = lows | (bytes <= low);
    percents = percents | (bytes == percent);
  }
  return anyOf(lows, percents);
}

// What marking has seen of the special bytes, as the least of each byte over the words marked:
// "special" of the bytes themselves and of them with '%' flipped off, which is 0 where a byte was
// NUL or '%', "endOfText" of them with 0x1A flipped off. Two vector operations a lane where
// compares would take three, and no mask to gather: gathered in AVX-512's mask registers, they
// made lanes of 64 bytes slower than two of 32 (measured on the marks alone, as for appendEnds:
// 0.61 of the time of masks gathered so).
template <typename V>
struct SeenBytes {
  const V percent = V::splat('%');
  const V endOfTextByte = V::splat('\x1A');
  V special = V::splat('\xFF');
  V endOfText = V::splat('\xFF');

  [[gnu::always_inline]] void see(V bytes) {
    special = min(special, min(bytes, bytes ^ percent));
    endOfText = min(endOfText, bytes ^ endOfTextByte);
  }
  [[gnu::always_inline]] static bool anyZero(V least) { return (least == V::splat('\0')).any(); }
};

// The bits of the bytes of the 64-byte word at "p" that end a line: CR, or an LF not right after a
// CR, the lanes loaded one byte back telling (3 to 5% faster than clearing the bits after the
// CRs' bits shifted by one). The bytes are shown to "seen".
template <typename V>
[[gnu::always_inline]] inline std::uint64_t lineEndsOf(const char* p, SeenBytes<V>& seen) {
  const V cr = V::splat('\r');
  std::uint64_t lineEnds = 0;
  for (std::size_t lane = 0; lane < 64 / V::kSize; ++lane) {
    const char* at = p + V::kSize * lane;
    const V bytes = V::load(at);
    const auto afterCr = V::load(at - 1) == cr;
    const auto ends = (bytes == cr) | andNot(bytes == V::splat('\n'), afterCr);
    seen.see(bytes);
    lineEnds |= ends.bits() << (V::kSize * lane);
  }
  return lineEnds;
}

template <typename V>
Marked markLinesOf(const char* base, std::size_t from, std::size_t to, std::uint32_t* ends) {
  Marked marked;
  if (from == to && from % 64 == 0) return marked;  // no word touched
  const std::size_t firstWord = from / 64;
  const std::size_t lastWord = (to - 1) / 64;
  const std::uint64_t all = ~std::uint64_t{0};
  // Lanes of the wrapper's width, 64 bytes with AVX-512 (measured on the marks alone, as for
  // appendEnds, against two lanes of 32 with the special bytes gathered by compares: 0.82 of the
  // time on short lines, 0.84 on multilingual names, within 4% on 10 KB lines).
  SeenBytes<V> seen;
  // The line ends of a word among those "wanted"; their bits, which say whether the next word may
  // be quiet. The words are walked by their address, and the ends by where the next goes, which
  // the compiler left as indices to be scaled at each word (measured on the marks alone, as for
  // appendEnds: 0.87 of the time on short lines).
  std::uint32_t* listed = ends;
  const auto mark = [&](const char* word, std::uint64_t wanted) {
    const std::uint64_t lineEnds = lineEndsOf<V>(word, seen) & wanted;
    listed = appendEnds(lineEnds, static_cast<std::uint32_t>(word - base), listed);
    return lineEnds;
  };
  // The first and last words are marked apart, as only they hold bytes outside the stretch.
  const std::uint64_t lastWanted = to % 64 == 0 ? all : all >> (64 - to % 64);
  const char* const first = base + 64 * firstWord;
  const char* const last = base + 64 * lastWord;
  if (first == last) {
    mark(first, (all << (from % 64)) & lastWanted);
  } else {
    // While words hold line ends, as most of a playlist of short lines do, the next is marked
    // without the test for a quiet word, which would find none (measured from memory: short lines
    // converted in 0.95 of the time, 0.97 of the instructions; 10 KB lines in 0.94 of the time).
    std::uint64_t lastEnds = mark(first, all << (from % 64));
    for (const char* word = first + 64; word != last; word += 64) {
      if (lastEnds == 0) {  // then quiet words are passed over
        while (word != last && !mayEndOrBeSpecial<V>(word)) word += 64;
        if (word == last) break;
      }
      lastEnds = mark(word, all);
    }
    mark(last, lastWanted);
  }
  marked.ends = static_cast<std::size_t>(listed - ends);
  marked.special = SeenBytes<V>::anyZero(seen.special);
  marked.endOfText = SeenBytes<V>::anyZero(seen.endOfText);
  return marked;
}

// Reads the bytes before "end" a step of one or two lanes (at most 64 bytes) at a time, back to
// the step that holds "begin".
template <typename V>
[[gnu::always_inline]] inline const char* lastSeparatorOf(const char* begin, const char* end) {
  constexpr std::size_t kLanes = V::kSize <= 32 ? 2 : 1;
  constexpr std::size_t kStep = kLanes * V::kSize;
  const V backslash = V::splat('\\');
  const V slash = V::splat('/');
  if (begin == end) return nullptr;
  for (;;) {  // end > begin
    const char* at = end - kStep;
    std::uint64_t hits = 0;
    for (std::size_t lane = 0; lane < kLanes; ++lane) {
      const V bytes = V::load(at + V::kSize * lane);
      hits |= ((bytes == backslash) | (bytes == slash)).bits() << (V::kSize * lane);
    }
    if (at <= begin) hits &= ~std::uint64_t{0} << (begin - at);  // less than kStep bits
    if (hits != 0) return at + 63 - __builtin_clzll(hits);
    if (at <= begin) return nullptr;
    end = at;
  }
}

// A text of at most 64 bytes: as lastSeparatorOf, but with 64-byte lanes in one load of the 64
// bytes before "end", the bits of those before "begin" dropped, with no loop and no branch but
// for the answer.
template <typename V>
[[gnu::always_inline]] inline const char* lastSeparatorShortOf(const char* begin, const char* end) {
  if constexpr (V::kSize < 64) {
    return lastSeparatorOf<V>(begin, end);
  } else {
    if (begin == end) return nullptr;
    const V bytes = V::load(end - 64);
    const std::uint64_t hits = ((bytes == V::splat('\\')) | (bytes == V::splat('/'))).bits() &
                               (~std::uint64_t{0} << (64 - (end - begin)));
    return hits != 0 ? end - 64 + (63 ^ __builtin_clzll(hits)) : nullptr;  // 63 ^ clz: one bsr
  }
}

// A lane at a time from the end; the first V::kSize bytes of a text of V::kSize or more are read
// as the last lane, over bytes already seen, whose bits are dropped. A shorter text is handed to
// V::Half, down to the plain twin.
template <typename V>
[[gnu::always_inline]] inline const char* lastSeparatorWithinOf(const char* begin,
                                                                const char* end) {
  if constexpr (std::is_void_v<V>) {
    return plain::lastSeparatorWithin(begin, end);
  } else {
    if (static_cast<std::size_t>(end - begin) < V::kSize) {
      return lastSeparatorWithinOf<typename V::Half>(begin, end);
    }
    const V backslash = V::splat('\\');
    const V slash = V::splat('/');
    for (const char* at = end;;) {  // at - begin >= V::kSize, or at is "begin"'s lane's end
      const char* const from =
          static_cast<std::size_t>(at - begin) >= V::kSize ? at - V::kSize : begin;
      const V bytes = V::load(from);
      std::uint64_t hits = ((bytes == backslash) | (bytes == slash)).bits();
      hits &= V::kAllBits >> (V::kSize - static_cast<std::size_t>(at - from));
      if (hits != 0) return from + 63 - __builtin_clzll(hits);
      if (from == begin) return nullptr;
      at = from;
    }
  }
}

// A lane at a time; the last V::kSize bytes of a text of V::kSize or more are copied as one lane,
// over bytes already copied, which come out the same, and only the '%'s of those not yet seen
// count. A shorter text is handed to V::Half, down to the plain twin.
template <typename V>
[[gnu::always_inline]] inline std::size_t copyToPercentOf(char* out, const char* begin,
                                                          const char* end) {
  if constexpr (std::is_void_v<V>) {
    return plain::copyToPercent(out, begin, end);
  } else {
    const auto size = static_cast<std::size_t>(end - begin);
    if (size < V::kSize) return copyToPercentOf<typename V::Half>(out, begin, end);
    const V percent = V::splat('%');
    std::size_t at = 0;
    for (; size - at >= V::kSize; at += V::kSize) {
      const V bytes = V::load(begin + at);
      std::memcpy(out + at, begin + at, V::kSize);
      const std::uint64_t hits = (bytes == percent).bits();
      if (hits != 0) return at + __builtin_ctzll(hits);
    }
    if (at == size) return size;
    const std::size_t last = size - V::kSize;
    const V bytes = V::load(begin + last);
    std::memcpy(out + last, begin + last, V::kSize);
    const std::uint64_t hits = (bytes == percent).bits() >> (at - last);
    return hits != 0 ? at + __builtin_ctzll(hits) : size;
  }
}

// Calls "take" with each of the "kLanes" lanes of the "size" bytes at "begin", V::kSize to
// kLanes V::kSize of them, and the place of the lane: the lanes past the bytes are taken over
// their last V::kSize bytes, which set the bits already set. The same loads for every size, with
// no branch on it.
template <typename V, std::size_t kLanes, typename Take>
[[gnu::always_inline]] inline void windowOf(const char* begin, std::size_t size, Take take) {
  for (std::size_t lane = 0; lane < kLanes; ++lane) {
    const std::size_t at = smallerOf(V::kSize * lane, size - V::kSize);
    take(V::load(begin + at), at);
  }
}

// The last 64 bytes at most, as windowOf reads them, for the separators and the '%'s at once; a
// longer component is handed to lastSeparatorWithinOf, a text shorter than a lane to V::Half,
// down to the plain twin. Handed on so ("kRest"), the text is shorter than two lanes, which two
// loads cover.
template <typename V, bool kRest = false>
[[gnu::always_inline]] inline ComponentMarks lastComponentMarksOf(const char* begin,
                                                                  const char* end) {
  if constexpr (std::is_void_v<V>) {
    return plain::lastComponentMarks(begin, end);
  } else {
    const auto size = static_cast<std::size_t>(end - begin);
    if (size < V::kSize) return lastComponentMarksOf<typename V::Half, true>(begin, end);
    constexpr std::size_t kLanes = kRest ? 2 : 64 / V::kSize;
    const std::size_t window = smallerOf(size, 64);
    const char* const from = end - window;
    std::uint64_t separators = 0;
    std::uint64_t percents = 0;  // bit i for from[i]
    windowOf<V, kLanes>(from, window, [&](V bytes, std::size_t at) {
      separators |= ((bytes == V::splat('\\')) | (bytes == V::splat('/'))).bits() << at;
      percents |= (bytes == V::splat('%')).bits() << at;
    });
    if (separators != 0) {
      const char* const start = from + 64 - __builtin_clzll(separators);
      return {start, start != end ? percents >> (start - from) : 0};
    }
    if (from == begin) return {begin, percents};
    const char* const separator = lastSeparatorWithinOf<V>(begin, from);
    const char* const start = separator != nullptr ? separator + 1 : begin;
    return {start, start == from ? percents : 0};
  }
}

// A path of 64 to 128 bytes, as most in playlists are, is read as its first 64 bytes, for a NUL,
// '?' or '#', and its last 64, for those, its separators and its '%'s at once: where neither
// holds a NUL, '?' or '#' and the last 64 bytes hold a separator, as in most paths, that is all
// there is to find (measured on a playlist of file: URIs: 0.98 of the instructions, about 0.97 of
// the time in memory). Any other path is searched for its end, then for its last component. (The
// lanes it compares with read from memory as the compares' operands, rather than made afresh at
// each call from immediates, nine fewer instructions a path, took 0.98 to 1.01 of the time.)
template <typename V>
PathMarks pathMarksOf(const char* begin, const char* end) {
  const auto size = static_cast<std::size_t>(end - begin);
  if (size >= 64 && size <= 128) {
    constexpr std::size_t kLanes = 64 / V::kSize;
    const auto endsOf = [](V bytes) {
      return ((bytes == V::splat('\0')) | (bytes == V::splat('?')) | (bytes == V::splat('#')))
          .bits();
    };
    std::uint64_t ends = 0;
    windowOf<V, kLanes>(begin, 64, [&](V bytes, std::size_t) { ends |= endsOf(bytes); });
    const char* const from = end - 64;
    std::uint64_t separators = 0;
    std::uint64_t percents = 0;  // bit i for from[i]
    windowOf<V, kLanes>(from, 64, [&](V bytes, std::size_t at) {
      ends |= endsOf(bytes);
      separators |= ((bytes == V::splat('\\')) | (bytes == V::splat('/'))).bits() << at;
      percents |= (bytes == V::splat('%')).bits() << at;
    });
    if (ends == 0 && separators != 0) {
      const int after = __builtin_clzll(separators);  // the bytes after the last separator
      return {end, {end - after, after != 0 ? percents >> (64 - after) : 0}};
    }
  }
  const char* const stop = findPathEndOf<V>(begin, end);
  return {stop, lastComponentMarksOf<V>(begin, stop)};
}

template <typename V, bool kRest = false>
[[gnu::always_inline]] inline bool isAsciiOf(const char* begin, const char* end) {
  if constexpr (std::is_void_v<V>) {
    return plain::isAscii(begin, end);
  } else {
    if (static_cast<std::size_t>(end - begin) < V::kSize) {
      return isAsciiOf<typename V::Half, true>(begin, end);
    }
    // The last bytes are read apart, over what the loop may read too.
    V seen = V::load(end - V::kSize);
    for (bool more = true; more && static_cast<std::size_t>(end - begin) > V::kSize;
         begin += V::kSize) {
      seen = seen | V::load(begin);
      more = !kRest;
    }
    return seen.bits() == 0;
  }
}

// Widens [begin, end) at "out"; with kCheck, also gathers the bytes' top bits from the same loads
// and gives nullptr where one is set: at once, having written nothing, where it is in the first
// or the last lane, as in most names beyond ASCII, which the writer then converts from the start
// (measured: the benchmark's names in several scripts converted in memory in 0.98 of the time,
// the median of paired runs, and with 0.97 of the instructions; ASCII names in 0.99 of the time
// and 1.003 of the instructions), else having written the units all the same.
template <typename V, bool kCheck, bool kRest = false>
[[gnu::always_inline]] inline char* widenBytesOf(char* out, const char* begin, const char* end) {
  if constexpr (std::is_void_v<V>) {
    return kCheck ? plain::widenIfAscii(out, begin, end) : plain::widen(out, begin, end);
  } else {
    const auto size = static_cast<std::size_t>(end - begin);
    if (size < V::kSize) return widenBytesOf<typename V::Half, kCheck, true>(out, begin, end);
    char* const outEnd = out + 2 * size;
    // The first and the last lane are widened apart, over each other where they overlap, and the
    // lanes between them (of a text of more than two) in a loop: most names are of one or two
    // lanes, which then take no step of a loop (measured: short ASCII names converted in memory in
    // 0.98 of the instructions).
    const V first = V::load(begin);
    const V last = V::load(end - V::kSize);
    V seen = first | last;
    if (kCheck && seen.bits() != 0) return nullptr;
    first.storeUnits(out);
    if constexpr (!kRest) {
      for (std::size_t at = V::kSize; size - at > V::kSize; at += V::kSize) {
        const V bytes = V::load(begin + at);
        if constexpr (kCheck) seen = seen | bytes;
        bytes.storeUnits(out + 2 * at);
      }
    }
    last.storeUnits(outEnd - 2 * V::kSize);
    return !kCheck || seen.bits() == 0 ? outEnd : nullptr;
  }
}

template <typename V>
[[gnu::always_inline]] inline char* widenOf(char* out, const char* begin, const char* end) {
  return widenBytesOf<V, false>(out, begin, end);
}

template <typename V>
[[gnu::always_inline]] inline char* widenIfAsciiOf(char* out, const char* begin, const char* end) {
  return widenBytesOf<V, true>(out, begin, end);
}

template <typename V, bool kRest = false>
[[gnu::always_inline]] inline std::size_t widenAsciiOf(char* out, const char* begin,
                                                       const char* end) {
  if constexpr (std::is_void_v<V>) {
    return plain::widenAscii(out, begin, end);
  } else {
    const char* at = begin;
    for (bool more = true; more && static_cast<std::size_t>(end - at) >= V::kSize; at += V::kSize) {
      const V bytes = V::load(at);
      bytes.storeUnits(out);
      out += 2 * V::kSize;
      const std::uint64_t high = bytes.bits();
      if (high != 0) return static_cast<std::size_t>(at - begin) + __builtin_ctzll(high);
      more = !kRest;
    }
    // What is left, fewer than V::kSize bytes, is seen at once as two halves that overlap, the
    // first and the last H::kSize, where there are that many: the units of the bytes they share
    // are written twice, alike. The run that ends most names in other scripts (" 12.mp3") took
    // each narrower form in turn, down to the byte loop (measured: a playlist of such names is
    // converted with 0.97 of the instructions, in memory in about 0.94 of the time).
    using H = typename V::Half;
    const auto left = static_cast<std::size_t>(end - at);
    if constexpr (!std::is_void_v<H>) {
      if (left >= H::kSize) {
        const H first = H::load(at);
        first.storeUnits(out);
        const std::uint64_t high = first.bits();
        if (high != 0) return static_cast<std::size_t>(at - begin) + __builtin_ctzll(high);
        const H last = H::load(end - H::kSize);
        last.storeUnits(out + 2 * (left - H::kSize));
        const std::uint64_t lastHigh = last.bits();
        return static_cast<std::size_t>(at - begin) +
               (lastHigh != 0 ? left - H::kSize + __builtin_ctzll(lastHigh) : left);
      }
    }
    return static_cast<std::size_t>(at - begin) + widenAsciiOf<H, true>(out, at, end);
  }
}

template <typename V, bool kRest = false>
[[gnu::always_inline]] inline std::size_t narrowAsciiOf(const char* units, std::size_t count,
                                                        bool littleEndian, char* out) {
  if constexpr (std::is_void_v<V>) {
    return plain::narrowAscii(units, count, littleEndian, out);
  } else {
    constexpr std::size_t kUnits = V::kSize / 2;
    const V notAscii = V::splat16(littleEndian ? 0xFF80 : 0x80FF);
    const V zero = V::splat('\0');
    std::size_t i = 0;
    for (bool more = true; more && count - i >= kUnits; i += kUnits) {
      V pair = V::load(units + 2 * i);
      if (((pair & notAscii) == zero).bits() != V::kAllBits) break;
      if (!littleEndian) pair = pair.swapUnitBytes();
      pair.storeNarrowed(out + i);
      more = !kRest;
    }
    return i +
           narrowAsciiOf<typename V::Half, true>(units + 2 * i, count - i, littleEndian, out + i);
  }
}

// Windows-1252 (codePage::plain::decodeWindows1252 says what it is): V::kSize bytes are widened at
// a time, and only those of 0x80 to 0x9F are looked up, one by one. A name of V::kSize bytes or
// more ends with its last V::kSize bytes, over units already written, which come out the same; a
// shorter one is decoded from a copy padded with NULs.
template <typename V>
[[gnu::always_inline]] inline void decodeWindows1252Lane(const char* in, char* out) {
  const V bytes = V::load(in);
  bytes.storeUnits(out);
  // 0x80 to 0x9F are the bytes that, less 0x80, are at most 0x1F.
  std::uint64_t looked = ((bytes - V::splat('\x80')) <= V::splat(0x1F)).bits();
  for (; looked != 0; looked &= looked - 1) {
    const auto i = static_cast<unsigned>(__builtin_ctzll(looked));
    const char16_t unit = codePage::kWindows1252[static_cast<unsigned char>(in[i]) - 0x80];
    out[2 * i] = static_cast<char>(unit & 0xFF);
    out[2 * i + 1] = static_cast<char>(unit >> 8);
  }
}

template <typename V>
char* decodeWindows1252Of(std::string_view name, char* out) {
  const char* in = name.data();
  const char* const end = in + name.size();
  for (; static_cast<std::size_t>(end - in) >= V::kSize; in += V::kSize, out += 2 * V::kSize) {
    decodeWindows1252Lane<V>(in, out);
  }
  if (in == end) return out;
  const auto left = static_cast<std::size_t>(end - in);
  if (name.size() >= V::kSize) {
    const std::size_t back = V::kSize - left;
    decodeWindows1252Lane<V>(in - back, out - 2 * back);
    return out + 2 * left;
  }
  char padded[V::kSize] = {};
  char units[2 * V::kSize];
  std::memcpy(padded, in, left);
  decodeWindows1252Lane<V>(padded, units);
  std::memcpy(out, units, 2 * left);
  return out + 2 * left;
}

// The scans of UTF-16LE units (scan.h): a unit's two bytes are compared apart, each compare giving
// a bit a byte, and a unit is found where its low byte's bit is set and its high byte's bit, moved
// down by one, says what it must; only the bits of low bytes (even offsets) are kept.
constexpr std::uint64_t kLowBytes = 0x5555555555555555;

// The bits of the units of "bytes" whose high byte is 0.
template <typename V>
[[gnu::always_inline]] inline std::uint64_t highZeroOf(V bytes) {
  return ((bytes == V::splat('\0')).bits() >> 1) & kLowBytes;
}

// The bits of the units of "bytes" that are surrogates (D800 to DFFF).
template <typename V>
[[gnu::always_inline]] inline std::uint64_t surrogatesOf(V bytes) {
  return (((bytes & V::splat('\xF8')) == V::splat('\xD8')).bits() >> 1) & kLowBytes;
}

// The units that the UTF-16 marks seek, and the compare of a lane's units for the special ones.
template <typename V>
struct UnitsSought {
  const V cr = V::splat16('\r');
  const V lf = V::splat16('\n');
  const V nul = V::splat16(0);
  const V percent = V::splat16('%');
  const V endOfText = V::splat16(0x1A);
  const V surrogateBits = V::splat16(0xF800);
  const V surrogate = V::splat16(0xD800);

  [[gnu::always_inline]] auto special(V units) const {
    return unitsEqual(units, nul) | unitsEqual(units, percent) |
           unitsEqual(units & surrogateBits, surrogate);
  }
};

// With a wrapper of 64 bytes, whose compares of units give a mask of a bit a unit: a word's units
// are compared as units, where the compares of bytes took twice as many operations to combine
// the bits of the two halves (measured from memory on names in several scripts: the marks'
// share of the samples 0.23, from 0.29), and a word with no special unit, as most are, is told
// by one test of their masks together.
template <typename V>
Marked16 markLines16InUnitsOf(const char* base, std::size_t from, std::size_t to,
                              std::uint32_t* ends, std::uint32_t* specials) {
  Marked16 marked;
  std::uint32_t* listed = ends;
  std::uint32_t* listedSpecials = specials;
  const UnitsSought<V> sought;
  const V belowControls = V::splat16(0x1B);
  if (from >= to) return marked;
  const char* word = base + from / 64 * 64;
  const char* const last = base + (to - 1) / 64 * 64;
  std::uint64_t crBefore = plain::unitAt(word - 2) == '\r' ? 1 : 0;
  const auto mark = [&](const char* at, std::uint64_t wanted) {
    const V units = V::load(at);
    const auto crMask = unitsEqual(units, sought.cr);
    const auto lfMask = unitsEqual(units, sought.lf);
    const std::uint64_t crs = crMask.bits();
    const std::uint64_t afterCr = crs << 1 | crBefore;
    crBefore = crs >> 31;
    const std::uint64_t lineEnds = (crs | (lfMask.bits() & ~afterCr)) & wanted;
    listed = appendEnds<2>(lineEnds, static_cast<std::uint32_t>(at - base), listed);
    // A NUL and a U+001A are units below U+001B that end no line: one compare for both, and the
    // word is looked at again only where it holds one (or a tab, or another control unit)
    // (measured from memory on names in several scripts: the marks' share of the samples 0.24 to
    // 0.25, from 0.26 to 0.27, two runs each).
    const auto rare = andNot(unitsAbove(belowControls, units), crMask | lfMask) |
                      unitsEqual(units, sought.percent) |
                      unitsEqual(units & sought.surrogateBits, sought.surrogate);
    if (rare.any()) {
      const auto ofText = unitsEqual(units, sought.endOfText);
      const auto special = sought.special(units);
      const std::uint64_t specialBits = special.bits() & wanted;
      if (specialBits != 0) {
        listedSpecials =
            appendEnds<2>(specialBits, static_cast<std::uint32_t>(at - base), listedSpecials);
      }
      if ((ofText.bits() & wanted) != 0) marked.endOfText = true;
    }
  };
  // Only the first and the last word hold units outside the stretch (a bit a unit, 32 a word).
  const std::uint64_t all = 0xFFFFFFFF;
  const std::uint64_t firstWanted = (all << (from % 64 / 2)) & all;
  const std::uint64_t lastWanted = to % 64 == 0 ? all : all >> (32 - to % 64 / 2);
  if (word == last) {
    mark(word, firstWanted & lastWanted);
  } else {
    mark(word, firstWanted);
    for (word += 64; word != last; word += 64) mark(word, all);
    mark(last, lastWanted);
  }
  marked.ends = static_cast<std::size_t>(listed - ends);
  marked.specials = static_cast<std::size_t>(listedSpecials - specials);
  return marked;
}

// With narrower wrappers, whose compares of units set both bytes' bits, each unit is told by the
// bit of its low byte; a word's special units are gathered only where it holds one (measured: the
// marks compared as bytes, each unit told from the bits of both, took 1.56 times the instructions
// of the AVX2 form on ASCII names).
template <typename V>
Marked16 markLines16Of(const char* base, std::size_t from, std::size_t to, std::uint32_t* ends,
                       std::uint32_t* specials) {
  if constexpr (V::kSize == 64) {
    return markLines16InUnitsOf<V>(base, from, to, ends, specials);
  } else {
    Marked16 marked;
    std::uint32_t* listed = ends;
    std::uint32_t* listedSpecials = specials;
    const UnitsSought<V> sought;
    std::size_t word = from / 64 * 64;
    std::uint64_t crBefore = plain::unitAt(base + word - 2) == '\r' ? 3 : 0;  // its two bits
    for (; word < to; word += 64) {
      std::uint64_t wanted = kLowBytes;
      if (word < from) wanted &= ~std::uint64_t{0} << (from - word);
      if (to - word < 64) wanted &= ~std::uint64_t{0} >> (64 - (to - word));
      std::uint64_t crs = 0;
      std::uint64_t lfs = 0;
      V seen = V::splat('\0');
      for (std::size_t lane = 0; lane < 64 / V::kSize; ++lane) {
        const V units = V::load(base + word + V::kSize * lane);
        crs |= unitsEqual(units, sought.cr).bits() << (V::kSize * lane);
        lfs |= unitsEqual(units, sought.lf).bits() << (V::kSize * lane);
        seen = seen | sought.special(units) | unitsEqual(units, sought.endOfText);
      }
      const std::uint64_t afterCr = crs << 2 | crBefore;
      crBefore = crs >> 62;
      listed =
          appendEnds((crs | (lfs & ~afterCr)) & wanted, static_cast<std::uint32_t>(word), listed);
      if (!seen.any()) continue;
      std::uint64_t special = 0;
      std::uint64_t ofText = 0;
      for (std::size_t lane = 0; lane < 64 / V::kSize; ++lane) {
        const V units = V::load(base + word + V::kSize * lane);
        special |= sought.special(units).bits() << (V::kSize * lane);
        ofText |= unitsEqual(units, sought.endOfText).bits() << (V::kSize * lane);
      }
      if ((special & wanted) != 0) {
        listedSpecials =
            appendEnds(special & wanted, static_cast<std::uint32_t>(word), listedSpecials);
      }
      if ((ofText & wanted) != 0) marked.endOfText = true;
    }
    marked.ends = static_cast<std::size_t>(listed - ends);
    marked.specials = static_cast<std::size_t>(listedSpecials - specials);
    return marked;
  }
}

template <typename V, bool kRest = false>
[[gnu::always_inline]] inline const char* lastSeparator16Of(const char* begin, const char* end) {
  if constexpr (std::is_void_v<V>) {
    return plain::lastSeparator16(begin, end);
  } else {
    for (bool more = true; more && static_cast<std::size_t>(end - begin) >= V::kSize;
         end -= V::kSize) {
      const V units = V::load(end - V::kSize);
      const auto found = unitsEqual(units, V::splat16('\\')) | unitsEqual(units, V::splat16('/'));
      if constexpr (V::kSize == 64) {  // a bit a unit
        if (found.bits() != 0) return end - V::kSize + 2 * (63 - __builtin_clzll(found.bits()));
      } else {  // both bits of a unit: its high byte's is the last
        if (found.bits() != 0) return end - V::kSize + 62 - __builtin_clzll(found.bits());
      }
      more = !kRest;
    }
    return lastSeparator16Of<typename V::Half, true>(begin, end);
  }
}

// lastSeparator16 of the units [begin, end), but the last 32 units before "end" read in one load of
// 64 bytes, which may begin before "begin" (they must be readable), for a wrapper of 64 bytes; the
// units before those, of a longer text, as lastSeparator16Of reads them.
template <typename V>
[[gnu::always_inline]] inline const char* lastSeparator16NearOf(const char* begin,
                                                                const char* end) {
  if constexpr (V::kSize < 64) {
    return lastSeparator16Of<V>(begin, end);
  } else {
    const auto size = static_cast<std::size_t>(end - begin);
    if (size == 0) return nullptr;
    const V bytes = V::load(end - 64);
    std::uint64_t hits =
        (unitsEqual(bytes, V::splat16('\\')) | unitsEqual(bytes, V::splat16('/'))).bits();
    if (size < 64) hits &= ~std::uint64_t{0} << (32 - size / 2);
    if (hits != 0) return end - 64 + 2 * (63 - __builtin_clzll(hits));
    return size <= 64 ? nullptr : lastSeparator16Of<V>(begin, end - 64);
  }
}

template <typename V, bool kRest = false>
[[gnu::always_inline]] inline std::size_t utf8Size16Of(const char* begin, const char* end) {
  if constexpr (std::is_void_v<V>) {
    return plain::utf8Size16(begin, end);
  } else {
    constexpr std::uint64_t kUnits = kLowBytes & V::kAllBits;
    std::size_t size = 0;
    for (bool more = true; more && static_cast<std::size_t>(end - begin) >= V::kSize;
         begin += V::kSize) {
      const V bytes = V::load(begin);
      // Past U+007F: a high byte not 0, or a low byte of 0x80 or more; past U+07FF: a high byte of
      // 8 or more; a surrogate counts one less than the other units past U+07FF.
      const std::uint64_t highZero = highZeroOf(bytes);
      const std::uint64_t beyondAscii = (~highZero & kUnits) | (bytes.bits() & kLowBytes);
      const std::uint64_t highBelow8 =
          (((bytes & V::splat('\xF8')) == V::splat('\0')).bits() >> 1) & kLowBytes;
      size += V::kSize / 2 + static_cast<std::size_t>(__builtin_popcountll(beyondAscii)) +
              static_cast<std::size_t>(__builtin_popcountll(~highBelow8 & kUnits)) -
              static_cast<std::size_t>(__builtin_popcountll(surrogatesOf(bytes)));
      more = !kRest;
    }
    return size + utf8Size16Of<typename V::Half, true>(begin, end);
  }
}

template <typename V, bool kRest = false>
[[gnu::always_inline]] inline unsigned specials16Of(const char* begin, const char* end) {
  if constexpr (std::is_void_v<V>) {
    return plain::specials16(begin, end);
  } else {
    unsigned found = 0;
    for (bool more = true; more && static_cast<std::size_t>(end - begin) >= V::kSize;
         begin += V::kSize) {
      const V bytes = V::load(begin);
      const std::uint64_t zeros = (bytes == V::splat('\0')).bits();
      const std::uint64_t percents = (bytes == V::splat('%')).bits();
      if (((zeros | percents) & (zeros >> 1) & kLowBytes) != 0) found |= kNulOrPercent;
      if (surrogatesOf(bytes) != 0) found |= kSurrogate;
      more = !kRest;
    }
    return found | specials16Of<typename V::Half, true>(begin, end);
  }
}

// A lane's low halves must be where its high halves are, a unit on, the first where the lane
// before ended with a high half; a high half at the end of the lanes is handed on with the rest.
template <typename V, bool kRest = false>
[[gnu::always_inline]] inline bool pairedSurrogates16Of(const char* begin, const char* end) {
  if constexpr (std::is_void_v<V>) {
    return plain::pairedSurrogates16(begin, end);
  } else {
    bool highBefore = false;
    for (bool more = true; more && static_cast<std::size_t>(end - begin) >= V::kSize;
         begin += V::kSize) {
      const V kinds = V::load(begin) & V::splat('\xFC');
      const std::uint64_t highs = (kinds == V::splat('\xD8')).bits() & ~kLowBytes;
      const std::uint64_t lows = (kinds == V::splat('\xDC')).bits() & ~kLowBytes;
      if (lows != (((highs << 2) | (highBefore ? 2 : 0)) & V::kAllBits)) return false;
      highBefore = (highs >> (V::kSize - 1)) != 0;
      more = !kRest;
    }
    if (highBefore) begin -= 2;
    return pairedSurrogates16Of<typename V::Half, true>(begin, end);
  }
}

// The table of an instruction set whose wrapper is V, with its forms of UTF-8 and UTF-16: their
// kernels need a byte shuffle, so the tables of sets without one hold narrower forms; and, where
// given, a UTF-16 marks of its own (else markLines16Of<V>).
template <typename V>
constexpr Implementation implementationOf(
    const char* name, Utf8ToUtf16 utf8ToUtf16, Utf16ToUtf8 utf16ToUtf8,
    Utf8ToUtf16 utf8ToUtf16Short = nullptr, Utf8ToUtf16 utf8ToUtf16ShortWellFormed = nullptr,
    decltype(Implementation::markLines16) markLines16 = nullptr) {
  return {name,
          findLineEndOf<V>,
          markLinesOf<V>,
          skipBlanksOf<V>,
          trimBlanksOf<V>,
          lastSeparatorOf<V>,
          lastSeparatorWithinOf<V>,
          lastSeparatorShortOf<V>,
          copyToPercentOf<V>,
          lastComponentMarksOf<V>,
          pathMarksOf<V>,
          isAsciiOf<V>,
          widenOf<V>,
          widenIfAsciiOf<V>,
          widenAsciiOf<V>,
          narrowAsciiOf<V>,
          utf8ToUtf16,
          utf8ToUtf16Short,
          utf8ToUtf16ShortWellFormed,
          utf16ToUtf8,
          decodeWindows1252Of<V>,
          markLines16 != nullptr ? markLines16 : markLines16Of<V>,
          lastSeparator16Of<V>,
          utf8Size16Of<V>,
          specials16Of<V>,
          pairedSurrogates16Of<V>};
}

}  // namespace
}  // namespace scan
