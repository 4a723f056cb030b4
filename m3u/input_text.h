#pragma once

#include <cstddef>
#include <memory>

#include "m3u/byte_source.h"

// The text of a playlist, in UTF-8, from the playlist's bytes. The first bytes tell how it is
// written: FF FE starts UTF-16LE and FE FF UTF-16BE, handed on as the same text in UTF-8 (an
// unpaired surrogate as U+FFFD; an odd last byte is dropped); any other bytes are handed on as
// they stand. A byte-order mark at the very start (FF FE, FE FF, or EF BB BF) is dropped; one
// anywhere else is text. The text ends at the end of the bytes or at the first U+001A (the byte
// 0x1A), whichever comes first; "raw" is read no further than the chunk that holds it. A caller
// that marks every byte it is handed may find the U+001A itself: given EndOfText::kLeftToCaller,
// the text is handed on past it, and the caller reads no further once it has found it.
//
// Holds a fixed amount of memory whatever the input. "raw" must outlive the InputText, which never
// closes it.
class InputText : public ByteSource {
 public:
  enum class EndOfText { kCutHere, kLeftToCaller };

  explicit InputText(ByteSource& raw, EndOfText endOfText = EndOfText::kCutHere)
      : raw_(raw), cutsAtEndOfText_(endOfText == EndOfText::kCutHere) {}
  InputText(const InputText&) = delete;
  InputText& operator=(const InputText&) = delete;

  // Writes up to "size" bytes of the text at "data" and returns how many; returns 0 only at the
  // end of the text, and again at every call after that without reading "raw" again. Lets
  // through whatever "raw" throws.
  std::size_t read(char* data, std::size_t size) override;

  // Whether the text is well-formed UTF-8 whatever the bytes were, as it is where it is decoded
  // from UTF-16 (or would be, where its units are handed on): false before the first read(), which
  // tells.
  bool wellFormed() const { return form_ != Form::kUnknown && form_ != Form::kBytes; }

  // From this call on, made before the first read(), text that is UTF-16LE is handed on as its
  // units stand after the mark, two bytes each, low byte first, not decoded: only whole units (an
  // odd last byte is dropped), and past any U+001A, as with EndOfText::kLeftToCaller, for the
  // caller to find. read() must then be asked for 2 bytes at least. UTF-16BE is decoded still,
  // and so is UTF-16LE text whose first chunk is nearly all ASCII, unless "evenIfAscii": ASCII is
  // decoded by narrowing its units, faster than a caller reads it as units (measured in memory:
  // a playlist of ASCII names read as units took 1.18 of the time, one of names in several
  // scripts, 13% of its units beyond ASCII, 0.85).
  void handOnUtf16Le(bool evenIfAscii = false) {
    handsOnUtf16Le_ = true;
    evenIfAscii_ = evenIfAscii;
  }

  // Whether the text is handed on as UTF-16LE units (handOnUtf16Le): known after the first read().
  bool inUtf16Le() const { return form_ == Form::kLittleEndianUnits; }

 private:
  enum class Form { kUnknown, kBytes, kLittleEndian, kBigEndian, kLittleEndianUnits };

  // A buffer left uninitialised, as only what is written to it is read (measured: zeroing its
  // first chunk was a twentieth of the instructions of a run on a playlist of 1,000 tracks).
  class Buffer {
   public:
    void resize(std::size_t size) { bytes_.reset(new char[size]); }  // forgets what it held
    char* data() { return bytes_.get(); }
    char& operator[](std::size_t i) { return bytes_[i]; }

   private:
    std::unique_ptr<char[]> bytes_;
  };

  void start();
  std::size_t decodeMore(std::size_t from, char* target);
  std::size_t readUnits(char* data, std::size_t size);
  void endAtEndOfText(const char* begin, std::size_t& size);

  ByteSource& raw_;
  bool cutsAtEndOfText_;
  Form form_ = Form::kUnknown;
  Buffer in_;  // UTF-16 bytes read, and the odd byte kept for the next read
  std::size_t inHeld_ = 0;
  // Text not yet handed on: the first chunk, or one decoded where the caller had no room for it.
  Buffer out_;
  std::size_t outPos_ = 0;
  std::size_t outEnd_ = 0;
  char16_t highSurrogate_ = 0;  // waiting for its low half
  bool handsOnUtf16Le_ = false;
  bool evenIfAscii_ = false;
  char oddByte_ = 0;  // of UTF-16LE units handed on: the first half of the next unit
  bool oddHeld_ = false;
  bool rawEnded_ = false;
  bool textEnded_ = false;  // nothing follows what out_ holds
};
