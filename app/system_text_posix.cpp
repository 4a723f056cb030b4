#include <iostream>

#include "app/system_text.h"

std::istream& consoleInput() { return std::cin; }

std::string pathOfAnswer(std::string answer) { return answer; }

CodePageDecoder playlistCodePage() { return decodeWindows1252; }

const LeadBytes* playlistLeadBytes() { return nullptr; }
