#pragma once

#include <iosfwd>
#include <string>

#include "app/file_system.h"

// Converts the playlist "inName" into "outName". Throws ConversionError if it cannot; then any
// old file named "outName" is left as it was.
void convertPlaylist(FileSystem& fs, const std::string& inName, const std::string& outName);

// The whole program: asks on "out" for the playlist's folder and name, reads them from
// "console", converts the playlist and returns the exit status: 0 once the new playlist is in
// place, 1 after a failure, whose message goes to "err".
int runConversion(std::istream& console, std::ostream& out, std::ostream& err, FileSystem& fs);
