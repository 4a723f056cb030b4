#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "m3u/byte_source.h"
#include "m3u/input_text.h"
#include "m3u/line_rules.h"
#include "m3u/m3u_reader_lines.h"
#include "m3u/m3u_reader_lines16.h"
#include "text/code_page.h"

// Reads entry names from an open playlist, one line at a time.
//
// The playlist is read as the text that InputText makes of its bytes: UTF-8, without a
// byte-order mark at its start, up to its end or its first 0x1A, which the reader finds itself. A
// line ends at LF, at CR, or at CR LF. What each line names is up to lineRules::entryOfLine.
//
// Lines may be of any length: the reader holds one block of input and, of a line longer than
// half of that, only what lineRules::LongLine keeps of it.
//
// Where the caller allows it (allowUtf16Names), UTF-16LE text is held as its units instead: the
// lines that name a path as it stands give their names as their units, each other line is
// decoded alone into UTF-8 and read by the rules as above.
//
// "in" must outlive the reader; the reader never closes it.
class M3uReader {
 public:
  static constexpr std::size_t kBlockSize = 256 * 1024;

  // "blockSize" is how much the reader asks of "in" at a time (at least 16 bytes are asked);
  // "nameLimit" the longest entry name it gives; "leadBytes", where not nullptr, those of the
  // double-byte code page that lines not UTF-8 are written in (it must outlive the reader).
  explicit M3uReader(ByteSource& in, std::size_t blockSize = kBlockSize,
                     std::size_t nameLimit = lineRules::kNameLimit,
                     const LeadByteTable* leadBytes = nullptr);
  M3uReader(const M3uReader&) = delete;
  M3uReader& operator=(const M3uReader&) = delete;

  // Returns the next entry name, or nothing at the end of the playlist. The view points into
  // the reader's own memory and stays valid until the next call. Lets through whatever the
  // source throws.
  std::optional<std::string_view> nextEntry();

  // Writes the next entry names to "names", at most "room" (at least 1) of them, and returns how
  // many: 0 at the end of the playlist. Gives the names as nextEntry would, more than one where
  // they come one after another in the block; the views stay valid until the next call of either.
  std::size_t nextEntries(std::string_view* names, std::size_t room);

  // Whether every name that the last call of either gave is well-formed UTF-8: true where the
  // text is, as InputText makes it of UTF-16, and each name is a stretch of its line as it stands,
  // none made by the rules (which may decode escapes into any bytes). A writer may then skip
  // checking them.
  bool namesWellFormed() const { return namesAsInText_ && !namesInUtf16_ && text_.wellFormed(); }

  // From this call on, made before the first call of nextEntry or nextEntries, where the text is
  // UTF-16LE the reader may give names as their UTF-16LE units, as they stand in the playlist,
  // rather than decode them into UTF-8 (namesInUtf16 tells).
  void allowUtf16Names() { text_.handOnUtf16Le(); }

  // As allowUtf16Names, but whatever the share of the text's units beyond ASCII, which decides
  // otherwise whether the names are read as units (InputText::handOnUtf16Le): for the tests.
  void allowUtf16NamesOfAnyText() { text_.handOnUtf16Le(true); }

  // Whether the names that the last call of nextEntry or nextEntries gave are UTF-16LE: each view
  // then holds a name's units, two bytes each, low byte first, every surrogate one half of a pair,
  // and stands for no more UTF-8 than the name limit. All the names of one call are in one form.
  // False before the first call, and always without allowUtf16Names().
  bool namesInUtf16() const { return namesInUtf16_; }

 private:
  // The held bytes are marked a stretch at a time: each stretch's line ends are listed, and
  // where a stretch holds a special byte, so that most lines need no scan but for their last
  // separator, sought from their end. Stretches of 8 KiB, and so fewer batches, took 0.99 of the
  // instructions on short lines, and no less time that paired runs could tell.
  static constexpr std::size_t kStretch = 4096;

  // The bytes held, in one buffer: the text from the start of the line being read on, as far as
  // it has been read, and the marks of the part marked so far.
  class Block {
   public:
    explicit Block(std::size_t room);

    char* held() { return bytes_.get() + kLead; }  // the bytes held, from the first
    const char* held() const { return bytes_.get() + kLead; }
    std::size_t end() const { return end_; }        // the end of the bytes held
    std::size_t marked() const { return marked_; }  // the held bytes before this are marked
    // The marked bytes from here on hold no NUL and no '%'.
    std::size_t specialsBefore() const { return specialsBefore_; }
    bool inputEnded() const { return inputEnded_; }  // all the rest of the text is held
    std::size_t room() const { return room_; }       // the most it holds

    // Appends what "in" gives to the bytes held, or notes that the input has ended.
    void readMore(ByteSource& in);
    // Holds only the bytes from "from" on, moved to the front. Forgets the marks.
    void keepFrom(std::size_t from);
    // Marks the next stretch of the bytes held; writes its line ends to "ends" (room for
    // kStretch + scan::kEndsOverwrite of them), returns how many.
    std::size_t markStretch(std::uint32_t* ends);
    // Marks nothing before "from" any more: the bytes from there on are to be marked anew.
    void forgetMarks(std::size_t from);
    // Ends the bytes held, and the input, at the first 0x1A in [from, to), if there is one.
    bool endAtEndOfText(std::size_t from, std::size_t to);
    // As markStretch and endAtEndOfText, of UTF-16LE units; markStretch16 lists the stretch's
    // special units too (scan::markLines16).
    scan::Marked16 markStretch16(std::uint32_t* ends, std::uint32_t* specials);
    bool endAtEndOfText16(std::size_t from, std::size_t to);
    // Where the stretch marked last begins: the specials of a line that begins before it are not
    // all listed.
    std::size_t stretchFrom() const { return stretchFrom_; }

    std::size_t afterLineFeed(std::size_t begin) const;
    const char* nameStartFromMarks(std::size_t begin, std::size_t end) const;

   private:
    // Marking reads whole 64-byte words and the byte before each, and the search for a line's
    // last separator up to 63 bytes before the line, so the buffer has a word to spare past its
    // room, and bytes before the first held one.
    static constexpr std::size_t kSlack = 64;
    static constexpr std::size_t kLead = 64;

    // Left uninitialised but for the bytes before the held ones and the word past them, which
    // are all that is read of it besides the held bytes (measured: zeroing the whole buffer was a
    // fifth of the instructions of a run on a playlist of 1,000 tracks, start to exit).
    std::unique_ptr<char[]> bytes_;
    std::size_t room_;
    std::size_t end_ = 0;
    std::size_t marked_ = 0;
    std::size_t specialsBefore_ = 0;  // the marked bytes from here on hold no NUL and no '%'
    bool inputEnded_ = false;
    std::size_t stretchFrom_ = 0;  // where the stretch marked last begins
  };

  // The line ends of the stretch last marked, as offsets into the block, and which is next. Only
  // those listed are read: the rest is left uninitialised.
  struct ListedEnds {
    std::array<std::uint32_t, kStretch + 128> at;
    std::size_t count = 0;
    std::size_t next = 0;  // the first not yet taken
    // Of UTF-16 units: the special units of the stretch, and the first not before the next line.
    std::array<std::uint32_t, kStretch / 2 + 8> specialAt;
    std::size_t specials = 0;
    std::size_t nextSpecial = 0;
  };

  // Where the reader stands in the block.
  struct Place {
    std::size_t line = 0;     // the start of the line being read
    bool inLongLine = false;  // that line goes to longLine_, a piece at a time
  };

  struct Span {
    std::size_t begin, end;
  };
  static Span withoutBlanks(const char* buf, std::size_t begin, std::size_t end);

  static readerLines::TakeQuickLines quickLinesForm();
  static readerLines16::TakeLines16 lines16Form();

  std::size_t next(std::string_view* names, std::size_t room);
  std::size_t next16(std::string_view* names, std::size_t room);
  std::size_t takeListedLines16(std::string_view* names, std::size_t room);
  std::optional<std::string_view> entryOfUnits(const char* begin, const char* end);
  bool feedLongLine16();
  void keepPartialLine16();
  std::size_t takeListedLines(std::string_view* names, std::size_t room);
  void markMore();
  void readMore() { block_.readMore(text_); }
  void restartAt(std::size_t line);
  void keepPartialLine();
  bool feedLongLine();

  InputText text_;
  Block block_;
  ListedEnds ends_;
  Place place_;
  lineRules::LongLine longLine_;  // the line being read, where it is longer than half the block
  std::string decoded_;           // the entry name, where it had to be decoded
  // The names decoded for the lines taken at once, which stay valid until the next call; with
  // the kLinePadding bytes past its room that the rules may write past a name.
  static constexpr std::size_t kDecodedRoom = 8192;
  std::unique_ptr<char[]> decodedNames_;
  std::size_t nameLimit_;
  const LeadByteTable* leadBytes_;
  bool namesAsInText_ = false;  // the last names given were all stretches of their lines
  bool started_ = false;        // the first read has been made
  bool inUtf16_ = false;        // the text is held as UTF-16LE units (allowUtf16Names)
  bool namesInUtf16_ = false;   // the last names given were UTF-16LE
  std::string lineText_;        // a line of UTF-16LE units decoded for the rules
  char16_t longLineHigh_ = 0;   // the high half that the piece of a long line fed last ended with
  readerLines::TakeQuickLines quickLines_;
  readerLines16::TakeLines16 lines16_;
};
