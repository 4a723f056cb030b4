/*
 * Gives tests a scratch folder, whole-file reads and writes, and the expected bytes of a playlist.
 * plpFile() builds on kPlpHeader and wide(), so its result can be compared byte for byte with what
 * readFile() returns.
 */
#include "app/test_support.h"

#include <dirent.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

TempFolder::TempFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "m3u2plp-XXXXXX").string();
  // mkdtemp replaces the X's in place, so pattern then holds the real name.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern + "/";
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  // Without the owner's rights the folder could not be listed or emptied; errors are dropped
  // because a destructor must not throw.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

std::vector<std::string> TempFolder::names() const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path_)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "<missing>";
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void writeFile(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Flushing brings a failed write to light here, before the destructor would swallow it.
  if (!out.flush()) throw std::runtime_error("cannot write " + path);
}

std::string wide(std::string_view text) {
  std::string bytes;
  for (char c : text) {
    bytes += c;
    bytes += '\0';
  }
  return bytes;
}

// Written out from the file format's table, not computed.
const std::string kPlpHeader(
    "\x50\x00\x4C\x00\x50\x00\x20\x00\x50\x00\x4C\x00\x41\x00\x59\x00\x4C\x00\x49\x00"
    "\x53\x00\x54\x00\x0D\x00\x0A\x00\x56\x00\x45\x00\x52\x00\x53\x00\x49\x00\x4F\x00"
    "\x4E\x00\x20\x00\x31\x00\x2E\x00\x32\x00\x30\x00\x0D\x00\x0A\x00\x0D\x00\x0A\x00",
    60);

std::string plpFile(const std::vector<std::string>& entryNames) {
  std::string bytes = kPlpHeader;
  // The name a.mp3 gives 26 characters, line end included, so 52 bytes.
  for (const auto& name : entryNames) bytes += wide("HDD, System\\Music\\" + name + "\r\r\n");
  return bytes;
}
