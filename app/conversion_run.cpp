#include "app/conversion_run.h"

#include <array>
#include <new>
#include <string_view>

#include "app/conversion_error.h"
#include "app/playlist_files.h"
#include "app/system_text.h"
#include "m3u/m3u_reader.h"
#include "plp/plp_writer.h"

namespace {

// How many entry names go from the reader to the writer at a time: a loop of each over a batch
// keeps its own place in registers, where one loop of both kept them in memory (measured: short
// ASCII names converted in memory in 0.87 of the time). A batch is at most the lines of one marked
// stretch, a few dozen to a few hundred.
constexpr std::size_t kEntriesAtOnce = 256;

bool isWhitespace(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

std::optional<std::string> readAnswer(ConsoleInput& console) {
  constexpr int kEnd = ConsoleInput::kEnd;
  int c = console.peek();
  while (c != kEnd && isWhitespace(c)) c = console.next();
  if (c == kEnd) return std::nullopt;
  std::string answer;
  bool quoted = false;
  for (; c != kEnd && (quoted || !isWhitespace(c)); c = console.next()) {
    if (c == '"') {
      quoted = !quoted;
      continue;
    }
    if (c == '\0' || answer.size() == kLongestAnswer) {
      throw ConversionError(kInFileNotOpened);
    }
    answer += static_cast<char>(c);
  }
  return answer;
}

void convertPlaylist(FileSystem& fs, const std::string& base) {
  InputFile inFile(fs, base + ".m3u", base + ".m3u8");
  OutputFile outFile(fs, base + ".plp");
  PlpWriter writer(outFile, PlpWriter::kBlockSize, playlistCodePage());
  M3uReader reader(inFile, M3uReader::kBlockSize, lineRules::kNameLimit, playlistLeadBytes());
  // Names read from UTF-16LE may come as their units, which the writer copies as they stand.
  reader.allowUtf16Names();
  // The files' failures carry their own messages. What else the reader and the writer could
  // throw (they throw nothing but bad_alloc of their own) would come from converting the
  // playlist's text, reported as reading it failed. One step for the whole loop: a step for
  // each entry would cost the loop its inlined calls.
  asStep(kInFileNotRead, [&] {
    writer.writeHeader();
    std::array<std::string_view, kEntriesAtOnce> names;
    while (const std::size_t count = reader.nextEntries(names.data(), names.size())) {
      if (reader.namesInUtf16()) {
        writer.writeUtf16Entries(names.data(), count);
      } else {
        writer.writeEntries(names.data(), count, reader.namesWellFormed());
      }
    }
    writer.finish();
  });
  inFile.close();
  outFile.commit();
}

int runConversion(ConsoleInput& console, TextOutput& out, TextOutput& err, FileSystem& fs) {
  out.show(
      "Please enter the path of the playlist directory\n"
      "The path must have a \\ at the end, ie D:\\Playlist\\ \n");
  try {
    // The conversion lets out only its own errors; anything else came from reading the answers.
    asStep(kInFileNotOpened, [&] {
      // The folder is used as typed, as a prefix: no separator is added. An empty one is the
      // current folder.
      const std::string folder = pathOfAnswer(readAnswer(console).value_or(""));
      out.show("Please enter m3u file name(don't include extension) \n");
      const std::optional<std::string> name = readAnswer(console);
      if (!name) throw ConversionError("no m3u file name was entered");
      convertPlaylist(fs, folder + pathOfAnswer(*name));
    });
  } catch (const std::bad_alloc&) {
    err.show("not enough memory\n");
    return 1;
  } catch (const ConversionError& e) {
    err.show(e.what());
    err.show("\n");
    return 1;
  }
  return 0;
}
