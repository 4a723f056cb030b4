// Text on Windows: answers typed at a console arrive as UTF-16 and are given on as UTF-8; piped
// answers are UTF-8 or in the ANSI code page; playlists that are not UTF-8 are in the ANSI code
// page.

#include <windows.h>

#include <optional>
#include <string>

#include "app/system_text.h"

namespace {

std::string narrowed(const wchar_t* units, int count) {
  if (count == 0) return {};
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, units, count, nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(size), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, units, count, &utf8[0], size, nullptr, nullptr);
  return utf8;
}

bool isUtf8(const std::string& text) {
  return text.empty() || ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                                               static_cast<int>(text.size()), nullptr, 0) > 0;
}

// Standard input, read through the system: a console with ReadConsoleW, whose UTF-16 is handed
// on as UTF-8 (Ctrl-Z at the start of a line ends it, as it ends console input everywhere);
// anything else, a pipe or a file, with ReadFile, less a UTF-8 byte-order mark at its start.
class StandardInput : public ConsoleInput {
 public:
  StandardInput() : handle_(::GetStdHandle(STD_INPUT_HANDLE)) {
    DWORD mode;
    console_ = ::GetConsoleMode(handle_, &mode) != 0;
  }

  int peek() override {
    while (next_ == held_.size()) {
      if (ended_) return kEnd;
      if (console_) {
        readConsole();
      } else {
        readFile();
      }
      next_ = 0;
    }
    return static_cast<unsigned char>(held_[next_]);
  }

  int next() override {
    ++next_;
    return peek();
  }

 private:
  void readConsole() {
    wchar_t units[4096];
    std::size_t count = 0;
    if (highSurrogate_ != 0) units[count++] = highSurrogate_;
    highSurrogate_ = 0;
    DWORD got = 0;
    for (;;) {
      if (::ReadConsoleW(handle_, units + count, static_cast<DWORD>(4095 - count), &got, nullptr)) {
        break;
      }
      if (::GetLastError() != ERROR_OPERATION_ABORTED) {  // Ctrl-C cuts a read short
        got = 0;
        break;
      }
    }
    if (got == 0) ended_ = true;
    count += got;
    for (std::size_t i = 0; i < count; ++i) {
      if (units[i] == 0x1A) {  // Ctrl-Z
        count = i;
        ended_ = true;
      }
    }
    if (!ended_ && count > 0 && units[count - 1] >= 0xD800 && units[count - 1] <= 0xDBFF) {
      highSurrogate_ = units[--count];  // its other half comes with the next read
    }
    held_ = narrowed(units, static_cast<int>(count));
  }

  void readFile() {
    held_.resize(4096);
    std::size_t count = 0;
    do {
      DWORD got = 0;
      if (!::ReadFile(handle_, &held_[count], static_cast<DWORD>(held_.size() - count), &got,
                      nullptr) ||
          got == 0) {
        ended_ = true;
        break;
      }
      count += got;
    } while (first_ && count < 3);
    held_.resize(count);
    if (first_ && held_.compare(0, 3, "\xEF\xBB\xBF") == 0) held_.erase(0, 3);
    first_ = false;
  }

  HANDLE handle_;
  bool console_ = false;
  bool first_ = true;
  bool ended_ = false;
  wchar_t highSurrogate_ = 0;
  std::string held_;
  std::size_t next_ = 0;  // the byte of held_ at the reading place
};

// Writes straight into the writer's block of 16-bit little-endian units, as Windows' own wide
// characters are.
char* decodeAnsi(std::string_view name, char* out) {
  static_assert(sizeof(wchar_t) == 2);
  const int size = static_cast<int>(name.size());
  const int count =
      ::MultiByteToWideChar(CP_ACP, 0, name.data(), size, reinterpret_cast<wchar_t*>(out), size);
  return count > 0 ? out + 2 * count : decodeWindows1252(name, out);
}

}  // namespace

ConsoleInput& consoleInput() {
  static StandardInput input;
  return input;
}

std::string pathOfAnswer(std::string answer) {
  if (isUtf8(answer)) return answer;
  const int size = static_cast<int>(answer.size());
  const int count = ::MultiByteToWideChar(CP_ACP, 0, answer.data(), size, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(count), L'\0');
  ::MultiByteToWideChar(CP_ACP, 0, answer.data(), size, &wide[0], count);
  return narrowed(wide.data(), count);
}

CodePageDecoder playlistCodePage() {
  // Where the ANSI code page is UTF-8, a name that is not UTF-8 is in no code page of its own.
  return ::GetACP() == CP_UTF8 ? decodeWindows1252 : decodeAnsi;
}

const LeadByteTable* playlistLeadBytes() {
  // GetCPInfo lists the lead bytes as ranges, in pairs of first and last, ended by a pair of 0.
  static const std::optional<LeadByteTable> table = []() -> std::optional<LeadByteTable> {
    CPINFO info;
    if (!::GetCPInfo(CP_ACP, &info) || info.MaxCharSize != 2) return std::nullopt;
    LeadByteTable lead{};
    for (int i = 0; i + 1 < MAX_LEADBYTES && info.LeadByte[i] != 0; i += 2) {
      for (int byte = info.LeadByte[i]; byte <= info.LeadByte[i + 1]; ++byte) lead[byte] = true;
    }
    return lead;
  }();
  return table ? &*table : nullptr;
}
