#pragma once

#include <string>

#include "app/console.h"
#include "text/code_page.h"

// How text reaches the program on this system, and how its playlists are written. On POSIX
// systems answers and paths are bytes, taken as they are; on Windows they are UTF-8 inside the
// program.

// The standard input that the answers are read from. On Windows a console is read as UTF-16 and
// given on as UTF-8, and piped input loses a UTF-8 byte-order mark at its start.
ConsoleInput& consoleInput();

// The path an answer names. On Windows an answer that is not UTF-8 is in the ANSI code page, and
// is converted to UTF-8.
std::string pathOfAnswer(std::string answer);

// How the playlists of this system are read where a name is not UTF-8: Windows-1252, or on
// Windows the system's own ANSI code page.
CodePageDecoder playlistCodePage();

// The lead bytes of that code page where it is a double-byte one, so that a name not UTF-8 is cut
// into folders as the code page reads it: on Windows with code page 932, 936, 949 or 950.
// Otherwise nullptr. The table lives as long as the program.
const LeadByteTable* playlistLeadBytes();
