#pragma once

#include <string>
#include <string_view>
#include <vector>

// A fresh folder under the system's temporary folder, removed with all it holds at the end.
class TempFolder {
 public:
  TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  ~TempFolder();

  // The folder's path, ending in '/'.
  const std::string& path() const { return path_; }

  // The names of the files it holds, sorted.
  std::vector<std::string> names() const;

 private:
  std::string path_;
};

std::string readFile(const std::string& path);
void writeFile(const std::string& path, std::string_view bytes);

// The bytes a PLP file holds for "text" of plain ASCII: each byte, then 0x00.
std::string wide(std::string_view text);

// The 60-byte header every PLP file begins with.
extern const std::string kPlpHeader;

// A whole PLP file holding the given entry names, each plain ASCII.
std::string plpFile(const std::vector<std::string>& entryNames);
