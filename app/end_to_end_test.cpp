// Runs the built program as a user would: answers piped to its standard input, in a fresh folder.
// M3U2PLP_EXE names another build to run (such as the Windows one), M3U2PLP_RUNNER a program to
// start it with, and M3U2PLP_WINDOWS=1 says that it takes Windows paths ("Z:\tmp\...\") and
// ends its console lines in CR LF.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "testing/test_support.h"

namespace {

// A folder as the user types it for the program under test.
std::string typed(const std::string& folder) {
  if (!windows()) return folder;
  std::string path = "Z:" + folder;
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

// Console text as the program under test writes it.
std::string console(std::string text) {
  if (!windows()) return text;
  std::string lines;
  for (char c : text) {
    if (c == '\n') lines += '\r';
    lines += c;
  }
  return lines;
}

std::string answers(const TempFolder& folder, const std::string& name) {
  return typed(folder.path()) + "\n" + name + "\n";
}

using Names = std::vector<std::string>;

Names TempFolderNames(const std::string& path) {
  Names names;
  for (const auto& entry : std::filesystem::directory_iterator(path)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

const char kParty[] = "#EXTM3U\r\n#EXTINF:215,Artist - Title\r\nD:\\Music\\Artist\\Title.mp3\r\n";

TEST(EndToEndTest, WorkedExample) {
  TempFolder folder;
  writeFile(folder.path() + "party.m3u", kParty);
  const Result result = run(answers(folder, "party"));
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, console(kDialogue));
  EXPECT_EQ(result.err, "");
  const std::string plp = readFile(folder.path() + "party.plp");
  EXPECT_EQ(plp.size(), 120u);
  EXPECT_EQ(plp, plpFile({"Title.mp3"}));
  EXPECT_EQ(folder.names(), (Names{"party.m3u", "party.plp"}));
}

// Answers are words: spaces, tabs and blank lines before them are skipped, and both may come on
// one line. An old playlist is replaced.
TEST(EndToEndTest, AnswersAreWords) {
  TempFolder folder;
  writeFile(folder.path() + "party.m3u", kParty);
  writeFile(folder.path() + "party.plp", "old");
  for (const std::string& input :
       {typed(folder.path()) + " party\n", "\n  \t\r\n" + typed(folder.path()) + "\n\n   party",
        typed(folder.path()) + "\tparty trailing words\n"}) {
    SCOPED_TRACE(input);
    const Result result = run(input);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, console(kDialogue));
    EXPECT_EQ(readFile(folder.path() + "party.plp"), plpFile({"Title.mp3"}));
  }
  EXPECT_EQ(folder.names(), (Names{"party.m3u", "party.plp"}));
}

// The name is used as typed, with the extension added even when one is there.
TEST(EndToEndTest, NamesAreComposedAsTyped) {
  TempFolder folder;
  writeFile(folder.path() + "party.m3u.m3u", kParty);
  EXPECT_EQ(run(answers(folder, "party.m3u")).status, 0);
  EXPECT_EQ(readFile(folder.path() + "party.m3u.plp"), plpFile({"Title.mp3"}));
}

// A UTF-8 playlist with its byte-order mark: names in several scripts become UTF-16; a line
// that is not UTF-8 keeps a unit per byte.
TEST(EndToEndTest, Utf8Playlist) {
  TempFolder folder;
  writeFile(folder.path() + "utf8.m3u",
            "\xEF\xBB\xBF#EXTM3U\r\n"
            "#EXTINF:200,Bj\xC3\xB6rk - J\xC3\xB3ga\r\n"
            "C:\\Music\\Bj\xC3\xB6rk.mp3\r\n"
            "#EXTINF:180,\xD0\x9A\xD0\xB8\xD0\xBD\xD0\xBE\r\n"
            "/music/\xD0\x9A\xD0\xB8\xD0\xBD\xD0\xBE.mp3\r\n"
            "D:\\\xE5\x9D\x82\xE6\x9C\xAC.mp3\r\n"
            "\xF0\x9F\x8E\xB5.ogg\r\n"
            "Caf\xE9.mp3\r\n");
  const Result result = run(answers(folder, "utf8"));
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  const std::string& prefix = kPlpPrefix;
  const std::string& lineEnd = kPlpLineEnd;
  const std::string mp3 = wide(".mp3");
  // The units written out by hand, low byte first.
  const std::string expected =
      kPlpHeader +                                                                   //
      prefix + std::string("\x42\0\x6A\0\xF6\0\x72\0\x6B\0", 10) + mp3 + lineEnd +   // Björk
      prefix + std::string("\x1A\x04\x38\x04\x3D\x04\x3E\x04", 8) + mp3 + lineEnd +  // Кино
      prefix + std::string("\x42\x57\x2C\x67", 4) + mp3 + lineEnd +                  // 坂本
      prefix + std::string("\x3C\xD8\xB5\xDF", 4) + wide(".ogg") + lineEnd +         // U+1F3B5
      prefix + std::string("\x43\0\x61\0\x66\0\xE9\0", 8) + mp3 + lineEnd;           // Café
  EXPECT_EQ(readFile(folder.path() + "utf8.plp"), expected);
}

// Each failure: its message, status 1, an old playlist as it was, and nothing new left behind.
TEST(EndToEndTest, Failures) {
  TempFolder folder;
  const std::string dir = folder.path();
  writeFile(dir + "list.m3u", kParty);
  writeFile(dir + "list.plp", "old playlist");
  ASSERT_EQ(mkdir((dir + "folder.m3u").c_str(), 0777), 0);
  writeFile(dir + "unreadable.plp", "old playlist");
  ASSERT_EQ(symlink("/proc/self/mem", (dir + "unreadable.m3u").c_str()), 0);
  const Names before = folder.names();

  const struct {
    const char* what;
    std::string input;
    std::string message;
  } cases[] = {
      {"missing playlist", answers(folder, "nothing"), "inFile could not be opened\n"},
      {"missing folder", typed(dir + "none/") + " list\n", "inFile could not be opened\n"},
      {"playlist is a folder", answers(folder, "folder"), "inFile could not be opened\n"},
      {"playlist cannot be read", answers(folder, "unreadable"), "inFile could not be read\n"},
      {"no name entered", typed(dir) + "\n \n", "no m3u file name was entered\n"},
      {"nothing entered", "", "no m3u file name was entered\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Result result = run(c.input);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, console(kDialogue));
    EXPECT_EQ(result.err, console(c.message));
    EXPECT_EQ(folder.names(), before);
    EXPECT_EQ(readFile(dir + "list.plp"), "old playlist");
    EXPECT_EQ(readFile(dir + "unreadable.plp"), "old playlist");
  }

  // The output name is a folder: the new file cannot be put in its place.
  writeFile(dir + "folderout.m3u", kParty);
  ASSERT_EQ(mkdir((dir + "folderout.plp").c_str(), 0777), 0);
  const Names withOutFolder = folder.names();
  const Result result = run(answers(folder, "folderout"));
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, console("outFile could not be opened\n"));
  EXPECT_EQ(folder.names(), withOutFolder);
}

// The disk fills part way: the write fails, and the old playlist stays, whether SIGXFSZ is
// ignored or at its default, as in a shell.
TEST(EndToEndTest, FileSizeLimit) {
  if (windows()) GTEST_SKIP() << "the size limit is not passed on through the Windows runner";
  TempFolder folder;
  std::string playlist;
  for (int i = 0; i < 50000; ++i) playlist += "C:\\Music\\Track " + std::to_string(i) + ".mp3\n";
  writeFile(folder.path() + "list.m3u", playlist);
  writeFile(folder.path() + "list.plp", "old playlist");
  for (bool ignored : {true, false}) {
    SCOPED_TRACE(ignored ? "SIGXFSZ ignored" : "SIGXFSZ at its default");
    Limits limits;
    limits.fileSize = 1'000'000;
    limits.ignoreFileSizeSignal = ignored;
    const Result result = run(answers(folder, "list"), limits);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "outFile could not be written\n");
    EXPECT_EQ(readFile(folder.path() + "list.plp"), "old playlist");
    EXPECT_EQ(folder.names(), (Names{"list.m3u", "list.plp"}));
  }
}

// Short of address space or of threads (ulimit -v, ulimit -u 1), a playlist of several blocks is
// still written, on the run's own thread; or, where memory runs out, the run says so. Either way
// no temporary file is left.
TEST(EndToEndTest, NoThreadToWriteWith) {
  if (windows()) GTEST_SKIP() << "the limits are not passed on through the Windows runner";
#ifdef M3U2PLP_SANITIZED
  GTEST_SKIP() << "the sanitizers need more address space than the limits leave";
#endif
  TempFolder folder;
  std::string playlist;
  std::vector<std::string> names;
  for (int i = 0; i < 20000; ++i) {
    names.push_back("Track " + std::to_string(i) + ".mp3");
    playlist += "C:\\Music\\" + names.back() + "\n";
  }
  writeFile(folder.path() + "list.m3u", playlist);
  const std::string newPlp = plpFile(names);
  // A user of its own, that no other process counts against.
  constexpr int kUser = 64711;
  const bool asUser = geteuid() == 0 && chown(folder.path().c_str(), kUser, kUser) == 0;
  std::vector<Limits> cases;
  for (unsigned long long kib : {6000, 8000, 10000, 12000, 16000}) {
    cases.emplace_back();
    cases.back().addressSpace = kib * 1024;
  }
  if (asUser) {
    cases.emplace_back();
    cases.back().processes = 1;
    cases.back().user = kUser;
  }
  int written = 0;
  for (const Limits& limits : cases) {
    SCOPED_TRACE("address space " + std::to_string(limits.addressSpace) + ", processes " +
                 std::to_string(limits.processes));
    writeFile(folder.path() + "list.plp", "old playlist");
    const Result result = run(answers(folder, "list"), limits);
    if (result.status == 127) continue;  // the program could not be loaded in so little
    if (result.status == 0) {
      ++written;
      EXPECT_EQ(result.err, "");
      EXPECT_EQ(readFile(folder.path() + "list.plp"), newPlp);
    } else {
      EXPECT_EQ(result.status, 1);
      EXPECT_EQ(result.err, "not enough memory\n");
      EXPECT_EQ(readFile(folder.path() + "list.plp"), "old playlist");
    }
    EXPECT_EQ(folder.names(), (Names{"list.m3u", "list.plp"}));
  }
  EXPECT_GT(written, 0);
}

// The new playlist has the permissions a plain create gives.
TEST(EndToEndTest, PermissionsOfANewPlaylist) {
  if (windows()) GTEST_SKIP() << "POSIX permissions";
  TempFolder folder;
  writeFile(folder.path() + "list.m3u", kParty);
  for (mode_t mask : {mode_t{022}, mode_t{077}, mode_t{0}}) {
    Limits limits;
    limits.umask = mask;
    ASSERT_EQ(run(answers(folder, "list"), limits).status, 0);
    struct stat info;
    ASSERT_EQ(stat((folder.path() + "list.plp").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask);
  }
}

// Seen in the system calls themselves: the new file reaches the disk before it replaces the old
// one, and the folder's record of the rename after.
TEST(EndToEndTest, SyncsBeforeAndAfterReplacing) {
  if (windows() || std::system("command -v strace >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "needs strace";
  }
  TempFolder folder;
  TempFolder traceFolder;
  writeFile(folder.path() + "list.m3u", kParty);
  writeFile(folder.path() + "list.plp", "old playlist");
  const std::string log = traceFolder.path() + "trace";
  // (LeakSanitizer cannot run under strace; in a plain build the setting does nothing.)
  const std::string command =
      "printf '%s list\\n' '" + folder.path() + "' | ASAN_OPTIONS=detect_leaks=0 strace -f -o '" +
      log + "' -e trace=openat,write,fsync,close,rename " M3U2PLP_PROGRAM " >/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::istringstream trace(readFile(log));

  // The steps, in order; each may follow others, and "\1" in one stands for the temporary
  // file's descriptor, "\2" for the folder's.
  const std::string plp = folder.path() + "list.plp";
  const std::string temp = folder.path() + "\\.m3u2plp-[0-9a-f]{16}";
  const std::string steps[] = {
      "openat\\(AT_FDCWD, \"" + temp + "\", O_WRONLY\\|O_CREAT\\|O_EXCL.*\\) += (\\d+)",
      "write\\(\\1, .*",
      "fsync\\(\\1\\) += 0",
      "close\\(\\1\\) += 0",
      "rename\\(\"" + temp + "\", \"" + plp + "\"\\) += 0",
      "openat\\(AT_FDCWD, \"" + folder.path() + "\", O_RDONLY.*O_DIRECTORY.*\\) += (\\d+)",
      "fsync\\(\\2\\) += 0",
  };
  std::string tempFd, folderFd, line;
  std::size_t step = 0;
  while (step < std::size(steps) && std::getline(trace, line)) {
    std::string pattern = steps[step];
    for (const auto& [mark, fd] : {std::pair{"\\1", &tempFd}, std::pair{"\\2", &folderFd}}) {
      const std::size_t at = pattern.find(mark);
      if (at != std::string::npos) pattern.replace(at, 2, *fd);
    }
    std::smatch match;
    // With -f, a line may begin with the id of the thread that made the call.
    if (!std::regex_match(line, match, std::regex("(?:\\d+ +)?" + pattern))) continue;
    if (step == 0) tempFd = match[1];
    if (step == 5) folderFd = match[1];
    ++step;
  }
  EXPECT_EQ(step, std::size(steps))
      << "next step not seen: " << steps[std::min(step, std::size(steps) - 1)];
  EXPECT_EQ(readFile(plp), plpFile({"Title.mp3"}));
}

// Eight runs at once on the same playlist: all succeed, and one whole playlist remains.
TEST(EndToEndTest, ConcurrentRuns) {
  TempFolder folder;
  std::string playlist;
  Names names;
  for (int i = 0; i < 30000; ++i) {
    names.push_back("Track " + std::to_string(i) + ".mp3");
    playlist += "#EXTINF:1,x\r\nC:\\Music\\" + names.back() + "\r\n";
  }
  writeFile(folder.path() + "list.m3u", playlist);
  std::vector<Process> runs;
  runs.reserve(8);
  for (int i = 0; i < 8; ++i) runs.emplace_back(answers(folder, "list"));
  for (auto& process : runs) {
    const Result result = process.wait();
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
  }
  EXPECT_EQ(readFile(folder.path() + "list.plp"), plpFile(names));
  EXPECT_EQ(folder.names(), (Names{"list.m3u", "list.plp"}));
}

// Huge lines, separator runs, NULs and stray bytes: the run succeeds, and its memory stays flat,
// whatever the length of a line.
TEST(EndToEndTest, HostileInput) {
  TempFolder folder;
  {
    // Written in pieces: a forked child's peak counts the memory it shares with this process.
    std::ofstream out(folder.path() + "list.m3u", std::ios::binary);
    const auto repeat = [&out](const std::string& piece, int times) {
      std::string block;
      for (int i = 0; i < 1000; ++i) block += piece;
      for (int i = 0; i < times / 1000; ++i) out << block;
    };
    repeat("Folder\\", 400'000);  // one path of 2.8 MB
    out << "deep.mp3\r\n";
    repeat("\\", 8'000'000);
    out << "\n#";
    repeat("c", 8'000'000);
    out << "\n";
    repeat(std::string(1, '\0'), 4'000'000);
    out << "\na\xFF\xFE\x01\x7F\x80.mp3\n";
    repeat("/x/", 1'000'000);
    out << "\nC:\\";
    repeat("n", 100'000'000);  // a name of 100 MB, which names no file
    out << "\r\n";
    repeat(" ", 100'000'000);
    out << "\r\n";
    repeat("%41", 1'000'000);
    out << "\r\nlast.mp3\r\n";
    ASSERT_TRUE(out.flush());
  }
  Limits limits;
  limits.measurePeak = true;
  const Result result = run(answers(folder, "list"), limits);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(readFile(folder.path() + "list.plp"),
            plpFile({"deep.mp3"}) +
                wide("HDD, System\\Music\\a").append("\xFF\0\xFE\0\x01\0\x7F\0\xAC\x20", 10) +
                wide(".mp3\r\r\n") + wide("HDD, System\\Music\\x\r\r\n") +
                wide("HDD, System\\Music\\last.mp3\r\r\n"));
#ifndef M3U2PLP_SANITIZED
  if (!windows()) {
    EXPECT_LT(result.peakKib, 6 * 1024);  // -1 where it cannot be measured
  }
#endif
}

// Folders and names with spaces, quoted as a console types a dragged folder.
TEST(EndToEndTest, QuotedAnswers) {
  TempFolder folder;
  ASSERT_EQ(mkdir((folder.path() + "My Lists").c_str(), 0777), 0);
  const std::string lists = folder.path() + "My Lists/";
  writeFile(lists + "my party.m3u", kParty);
  const Result result = run("\"" + typed(lists) + "\"\n\"my party\"\n");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, console(kDialogue));
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(readFile(lists + "my party.plp"), plpFile({"Title.mp3"}));
}

// "party" finds party.m3u8 where there is no party.m3u; where both are, party.m3u is read.
TEST(EndToEndTest, M3u8Playlists) {
  TempFolder folder;
  writeFile(folder.path() + "party.m3u8", "#EXTM3U\nC:\\M\\eight.mp3\n");
  EXPECT_EQ(run(answers(folder, "party")).status, 0);
  EXPECT_EQ(readFile(folder.path() + "party.plp"), plpFile({"eight.mp3"}));
  writeFile(folder.path() + "party.m3u", kParty);
  EXPECT_EQ(run(answers(folder, "party")).status, 0);
  EXPECT_EQ(readFile(folder.path() + "party.plp"), plpFile({"Title.mp3"}));
  EXPECT_EQ(folder.names(), (Names{"party.m3u", "party.m3u8", "party.plp"}));
}

// The README's recipe for many playlists, run with sh as it is written there, in a folder whose
// name and playlists' names hold spaces; a playlist that cannot be converted is named.
TEST(EndToEndTest, ManyPlaylistsRecipe) {
  if (windows()) GTEST_SKIP() << "the recipe for sh";
  const std::string readme = readFile(M3U2PLP_SOURCE_DIR "/README.md");
  const std::size_t loop = readme.find("\nfor f in ");
  const std::size_t start = readme.rfind("```sh\n", loop);
  const std::size_t end = readme.find("```", loop);
  ASSERT_NE(loop, std::string::npos);
  ASSERT_NE(start, std::string::npos);
  ASSERT_NE(end, std::string::npos);

  TempFolder folder;
  const std::string bin = folder.path() + "bin/";
  const std::string lists = folder.path() + "My Lists/";
  ASSERT_EQ(mkdir(bin.c_str(), 0777), 0);
  ASSERT_EQ(mkdir(lists.c_str(), 0777), 0);
  ASSERT_EQ(symlink(envOr("M3U2PLP_EXE", M3U2PLP_PROGRAM).c_str(), (bin + "m3u2plp").c_str()), 0);
  writeFile(folder.path() + "recipe.sh", readme.substr(start + 6, end - start - 6));
  writeFile(lists + "Party Mix.m3u", "#EXTM3U\r\nD:\\Music\\Party.mp3\r\n");
  writeFile(lists + "Road Trip.m3u", "/music/Road/01 Drive.mp3\n");
  writeFile(lists + "Late Night Set.m3u8", "#EXTM3U\nfile:///music/Night%20One.flac\n");
  writeFile(lists + "Broken Set.m3u", "x.mp3\n");
  ASSERT_EQ(mkdir((lists + "Broken Set.plp").c_str(), 0777), 0);

  const std::string command = "cd '" + lists + "' && PATH='" + bin + "':\"$PATH\" sh '" +
                              folder.path() + "recipe.sh' > '" + folder.path() + "out' 2> '" +
                              folder.path() + "err'";
  EXPECT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(readFile(folder.path() + "out"), "not converted: Broken Set.m3u\n");
  EXPECT_EQ(readFile(folder.path() + "err"), "outFile could not be opened\n");
  EXPECT_EQ(readFile(lists + "Party Mix.plp"), plpFile({"Party.mp3"}));
  EXPECT_EQ(readFile(lists + "Road Trip.plp"), plpFile({"01 Drive.mp3"}));
  EXPECT_EQ(readFile(lists + "Late Night Set.plp"), plpFile({"Night One.flac"}));
  EXPECT_EQ(TempFolderNames(lists),
            (Names{"Broken Set.m3u", "Broken Set.plp", "Late Night Set.m3u8", "Late Night Set.plp",
                   "Party Mix.m3u", "Party Mix.plp", "Road Trip.m3u", "Road Trip.plp"}));
}

// Runs that read one file of answers in turn each take their own: a run leaves the file just
// past the answers it took.
TEST(EndToEndTest, RunsTakeTheirOwnAnswers) {
  if (windows()) GTEST_SKIP() << "a file shared by the commands of sh";
  TempFolder folder;
  writeFile(folder.path() + "a.m3u", "a.mp3\n");
  writeFile(folder.path() + "b.m3u", "b.mp3\n");
  writeFile(folder.path() + "answers", folder.path() + " a\n" + folder.path() + " \"b\" rest\n");
  const std::string program = envOr("M3U2PLP_EXE", M3U2PLP_PROGRAM);
  const std::string command = "{ '" + program + "' && '" + program + "' && cat; } < '" +
                              folder.path() + "answers' > '" + folder.path() + "out'";
  EXPECT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(readFile(folder.path() + "out"), std::string(kDialogue) + kDialogue + " rest\n");
  EXPECT_EQ(readFile(folder.path() + "a.plp"), plpFile({"a.mp3"}));
  EXPECT_EQ(readFile(folder.path() + "b.plp"), plpFile({"b.mp3"}));
}

// A playlist name as long as a file name may be, 251 bytes and ".m3u".
TEST(EndToEndTest, LongestName) {
  TempFolder folder;
  const std::string name(251, 'n');
  writeFile(folder.path() + name + ".m3u", kParty);
  const Result result = run(answers(folder, name));
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(readFile(folder.path() + name + ".plp"), plpFile({"Title.mp3"}));
}

// Standard input that never ends, and answers that can name no file: refused at once, nothing
// touched.
TEST(EndToEndTest, AnswersThatNameNoFile) {
  TempFolder folder;
  writeFile(folder.path() + "party.m3u", kParty);
  const Result withNul = run(typed(folder.path()) + "\n" + std::string("party\0junk\n", 11));
  EXPECT_EQ(withNul.status, 1);
  EXPECT_EQ(withNul.err, console("inFile could not be opened\n"));
  EXPECT_EQ(folder.names(), (Names{"party.m3u"}));
  if (windows()) return;  // a file as standard input is not passed on through the runner
  Limits zeros;
  zeros.input = "/dev/zero";
  zeros.measurePeak = true;
  const Result endless = run("", zeros);
  EXPECT_EQ(endless.status, 1);
  EXPECT_EQ(endless.err, "inFile could not be opened\n");
  EXPECT_EQ(folder.names(), (Names{"party.m3u"}));
#ifndef M3U2PLP_SANITIZED
  EXPECT_LT(endless.peakKib, 6 * 1024);
#endif
}

// Only regular files are read: a FIFO is not waited on, a device not read for ever.
TEST(EndToEndTest, OnlyRegularFilesAreRead) {
  if (windows()) GTEST_SKIP() << "POSIX FIFOs and devices";
  TempFolder folder;
  ASSERT_EQ(mkfifo((folder.path() + "fifo.m3u").c_str(), 0666), 0);
  ASSERT_EQ(symlink("/dev/zero", (folder.path() + "zero.m3u").c_str()), 0);
  const Names before = folder.names();
  Limits limits;
  limits.alarm = 5;  // a run that waits or reads for ever ends with SIGALRM
  for (const char* name : {"fifo", "zero"}) {
    SCOPED_TRACE(name);
    const Result result = run(answers(folder, name), limits);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "inFile could not be opened\n");
    EXPECT_EQ(folder.names(), before);
  }
}

// A .plp that is a symbolic link: the file it points to gets the new playlist, and the link
// stays; a link to a folder is refused like a folder; a dangling link creates its target.
TEST(EndToEndTest, SymbolicLinks) {
  if (windows()) GTEST_SKIP() << "POSIX links";
  TempFolder folder;
  const std::string dir = folder.path();
  ASSERT_EQ(mkdir((dir + "sub").c_str(), 0777), 0);
  ASSERT_EQ(mkdir((dir + "folder").c_str(), 0777), 0);
  for (const char* name : {"file", "folder", "dangling", "chain"}) {
    writeFile(dir + name + ".m3u", kParty);
  }
  writeFile(dir + "sub/real.plp", "old playlist");
  ASSERT_EQ(symlink("sub/real.plp", (dir + "file.plp").c_str()), 0);
  ASSERT_EQ(symlink((dir + "folder").c_str(), (dir + "folder.plp").c_str()), 0);
  ASSERT_EQ(symlink("sub/new.plp", (dir + "dangling.plp").c_str()), 0);
  ASSERT_EQ(symlink("file.plp", (dir + "chain.plp").c_str()), 0);
  const auto linkOf = [&dir](const std::string& name) {
    char to[256] = {};
    return readlink((dir + name).c_str(), to, sizeof to - 1) > 0 ? std::string(to) : "";
  };

  EXPECT_EQ(run(answers(folder, "file")).status, 0);
  EXPECT_EQ(readFile(dir + "sub/real.plp"), plpFile({"Title.mp3"}));
  EXPECT_EQ(linkOf("file.plp"), "sub/real.plp");

  writeFile(dir + "sub/real.plp", "old playlist");
  EXPECT_EQ(run(answers(folder, "chain")).status, 0);
  EXPECT_EQ(readFile(dir + "sub/real.plp"), plpFile({"Title.mp3"}));
  EXPECT_EQ(linkOf("chain.plp"), "file.plp");

  const Result toFolder = run(answers(folder, "folder"));
  EXPECT_EQ(toFolder.status, 1);
  EXPECT_EQ(toFolder.err, "outFile could not be opened\n");
  EXPECT_EQ(linkOf("folder.plp"), dir + "folder");
  EXPECT_TRUE(TempFolderNames(dir + "folder").empty());

  EXPECT_EQ(run(answers(folder, "dangling")).status, 0);
  EXPECT_EQ(readFile(dir + "sub/new.plp"), plpFile({"Title.mp3"}));
  EXPECT_EQ(linkOf("dangling.plp"), "sub/new.plp");
  EXPECT_EQ(TempFolderNames(dir + "sub"), (Names{"new.plp", "real.plp"}));
}

// The Windows build follows no link: a .plp that is a link to a file is replaced itself, and
// the file it pointed to stays as it was; a link to a folder is refused like a folder. (Under
// Wine, the links are the Linux side's.)
TEST(EndToEndTest, WindowsReplacesLinks) {
  if (!windows()) GTEST_SKIP() << "the Windows build";
  TempFolder folder;
  const std::string dir = folder.path();
  ASSERT_EQ(mkdir((dir + "sub").c_str(), 0777), 0);
  writeFile(dir + "sub/real.plp", "old playlist");
  for (const char* name : {"file", "folder"}) writeFile(dir + name + ".m3u", kParty);
  ASSERT_EQ(symlink("sub/real.plp", (dir + "file.plp").c_str()), 0);
  ASSERT_EQ(symlink("sub", (dir + "folder.plp").c_str()), 0);

  EXPECT_EQ(run(answers(folder, "file")).status, 0);
  struct stat info;
  ASSERT_EQ(lstat((dir + "file.plp").c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  EXPECT_EQ(readFile(dir + "file.plp"), plpFile({"Title.mp3"}));
  EXPECT_EQ(readFile(dir + "sub/real.plp"), "old playlist");

  const Result toFolder = run(answers(folder, "folder"));
  EXPECT_EQ(toFolder.status, 1);
  EXPECT_EQ(toFolder.err, console("outFile could not be opened\n"));
  ASSERT_EQ(lstat((dir + "folder.plp").c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  EXPECT_EQ(TempFolderNames(dir + "sub"), (Names{"real.plp"}));
}

// Sets fs.protected_symlinks to 1 for its life, where the system lets it: the system then
// follows a link in a sticky folder that all may write only for the link's owner or the
// folder's.
class ProtectedLinks {
 public:
  ProtectedLinks() : old_(readFile(kKnob)) {
    if (old_ != "1\n") set("1\n");
  }
  ~ProtectedLinks() {
    if (old_ != "1\n" && old_ != "<missing>") set(old_);
  }
  bool on() const { return readFile(kKnob) == "1\n"; }

 private:
  static constexpr const char* kKnob = "/proc/sys/fs/protected_symlinks";
  static void set(const std::string& value) { std::ofstream(kKnob) << value; }
  std::string old_;
};

// A link planted in a sticky folder that all may write, by a user other than the one running
// the program and the folder's owner: the system would not follow it, so the run is refused
// and neither the file it points to nor anything else is touched, be it another user's file or
// nothing at all. A link of the runner's own there is followed as before.
TEST(EndToEndTest, LinksTheSystemWouldNotFollow) {
  if (windows() || geteuid() != 0) GTEST_SKIP() << "needs root, to own files as other users";
  TempFolder folder;
  const std::string dir = folder.path();
  const std::string shared = dir + "shared/";
  ASSERT_EQ(mkdir(shared.c_str(), 0777), 0);
  ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
  constexpr int kPlanter = 65534, kVictim = 65533;
  writeFile(dir + "victim.plp", "victim's playlist");
  if (chown((dir + "victim.plp").c_str(), kVictim, kVictim) != 0) {
    GTEST_SKIP() << "files cannot be given to other users here";
  }
  ASSERT_EQ(chmod((dir + "victim.plp").c_str(), 0600), 0);
  writeFile(dir + "mine.plp", "old playlist");
  for (const char* name : {"party", "dangling", "mine"}) writeFile(shared + name + ".m3u", kParty);
  ASSERT_EQ(symlink((dir + "victim.plp").c_str(), (shared + "party.plp").c_str()), 0);
  ASSERT_EQ(symlink((dir + "planted.plp").c_str(), (shared + "dangling.plp").c_str()), 0);
  ASSERT_EQ(symlink((dir + "mine.plp").c_str(), (shared + "mine.plp").c_str()), 0);
  for (const char* name : {"party.plp", "dangling.plp"}) {
    ASSERT_EQ(lchown((shared + name).c_str(), kPlanter, kPlanter), 0);
  }
  const ProtectedLinks knob;
  if (!knob.on()) GTEST_SKIP() << "fs.protected_symlinks cannot be set to 1 here";
  const Names before = folder.names(), sharedBefore = TempFolderNames(shared);

  for (const char* name : {"party", "dangling"}) {
    SCOPED_TRACE(name);
    const Result result = run(answers(folder, std::string("shared/") + name));
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "outFile could not be opened\n");
    EXPECT_EQ(folder.names(), before);
    EXPECT_EQ(TempFolderNames(shared), sharedBefore);
  }
  struct stat info;
  ASSERT_EQ(stat((dir + "victim.plp").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  EXPECT_EQ(info.st_uid, static_cast<uid_t>(kVictim));
  EXPECT_EQ(readFile(dir + "victim.plp"), "victim's playlist");

  EXPECT_EQ(run(answers(folder, "shared/mine")).status, 0);
  EXPECT_EQ(readFile(dir + "mine.plp"), plpFile({"Title.mp3"}));
  EXPECT_EQ(folder.names(), before);
  EXPECT_EQ(TempFolderNames(shared), sharedBefore);
}

// The new playlist replaces only a regular file: a FIFO, a socket or a device, named directly or
// through a link, is refused like a folder, and stays as it was.
TEST(EndToEndTest, OnlyRegularFilesAreReplaced) {
  if (windows()) GTEST_SKIP() << "POSIX FIFOs, sockets and devices";
  TempFolder folder;
  const std::string dir = folder.path();
  ASSERT_EQ(mkfifo((dir + "fifo.plp").c_str(), 0666), 0);
  ASSERT_EQ(mkfifo((dir + "pipe").c_str(), 0666), 0);
  ASSERT_EQ(symlink("pipe", (dir + "to-fifo.plp").c_str()), 0);
  const int listening = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(listening, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(dir.size() + 12, sizeof address.sun_path);
  std::strcpy(address.sun_path, (dir + "socket.plp").c_str());
  ASSERT_EQ(bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // A device of /dev/null's kind, made here so that nothing of the system's is at stake.
  const bool devices = mknod((dir + "null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
  if (devices) {
    ASSERT_EQ(symlink("null", (dir + "to-device.plp").c_str()), 0);
  }
  const std::vector<std::pair<std::string, mode_t>> nodes = {
      {"fifo.plp", S_IFIFO}, {"pipe", S_IFIFO}, {"socket.plp", S_IFSOCK}, {"null", S_IFCHR}};
  const Names before = folder.names();

  Names outputs = {"fifo", "to-fifo", "socket"};
  if (devices) outputs.push_back("to-device");
  for (const std::string& name : outputs) {
    SCOPED_TRACE(name);
    writeFile(dir + name + ".m3u", kParty);
    const Result result = run(answers(folder, name));
    std::remove((dir + name + ".m3u").c_str());
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, console("outFile could not be opened\n"));
    EXPECT_EQ(folder.names(), before);
    for (const auto& [node, kind] : nodes) {
      struct stat info;
      if (node == "null" && !devices) continue;
      ASSERT_EQ(lstat((dir + node).c_str(), &info), 0) << node;
      EXPECT_EQ(info.st_mode & S_IFMT, kind) << node;
      if (kind == S_IFCHR) {
        EXPECT_EQ(info.st_rdev, makedev(1, 3));
      }
    }
  }
  close(listening);
  if (!devices) GTEST_SKIP() << "no device could be made here (mknod needs root)";
}

// A folder that may be written but not read (mode 0311): its new playlist is in place, and the
// run succeeds, though the folder cannot be opened to sync it.
TEST(EndToEndTest, FolderThatCannotBeRead) {
  if (windows() || geteuid() != 0) GTEST_SKIP() << "needs root, to run as another user";
  TempFolder folder;
  writeFile(folder.path() + "list.m3u", kParty);
  constexpr int kNobody = 65534;
  ASSERT_EQ(chown(folder.path().c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(chmod(folder.path().c_str(), 0311), 0);
  Limits limits;
  limits.user = kNobody;
  const Result result = run(answers(folder, "list"), limits);
  if (result.status == 127) GTEST_SKIP() << "the program cannot be run as another user here";
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  ASSERT_EQ(chmod(folder.path().c_str(), 0700), 0);
  EXPECT_EQ(readFile(folder.path() + "list.plp"), plpFile({"Title.mp3"}));
  EXPECT_EQ(folder.names(), (Names{"list.m3u", "list.plp"}));
}

// SIGINT, SIGTERM or SIGHUP while the new playlist is being written: the program ends as the
// signal ends it, and leaves the old playlist and no temporary file.
TEST(EndToEndTest, SignalsLeaveNoTemporaryFile) {
  if (windows()) GTEST_SKIP() << "POSIX signals";
  TempFolder folder;
  {
    std::ofstream out(folder.path() + "list.m3u", std::ios::binary);
    std::string block;
    for (int i = 0; i < 1000; ++i)
      block += "#EXTINF:1,x\r\nC:\\Music\\Track " + std::to_string(i) + ".mp3\r\n";
    for (int i = 0; i < 400; ++i) out << block;
    ASSERT_TRUE(out.flush());
  }
  writeFile(folder.path() + "list.plp", "old playlist");
  const Names before = folder.names();
  const auto temporary = [&folder] {
    for (const std::string& name : folder.names()) {
      if (name.rfind(".m3u2plp-", 0) == 0) return true;
    }
    return false;
  };
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal));
    Process process(answers(folder, "list"));
    // Held still once its temporary file is there, so that the signal surely comes mid-run.
    bool seen = false;
    for (int wait = 0; wait < 20000 && !(seen = temporary()); ++wait) usleep(100);
    ASSERT_TRUE(seen) << "no temporary file seen";
    kill(process.pid(), SIGSTOP);
    kill(process.pid(), signal);
    kill(process.pid(), SIGCONT);
    const Result result = process.wait();
    EXPECT_EQ(result.status, 128 + signal);
    EXPECT_EQ(folder.names(), before);
    EXPECT_EQ(readFile(folder.path() + "list.plp"), "old playlist");
  }
}

// Two signals back to back, the same or different, sent the moment the temporary file shows,
// and again once it holds more than a block (its writing thread running): the second comes
// while the first is being handled, or before, and may reach either thread. The program ends as
// one of them ends it, and leaves no temporary file. Repeated, so that the second signal surely
// comes at every point of the handling of the first.
TEST(EndToEndTest, TwoSignalsLeaveNoTemporaryFile) {
  if (windows()) GTEST_SKIP() << "POSIX signals";
  TempFolder folder;
  {
    std::ofstream out(folder.path() + "list.m3u", std::ios::binary);
    std::string block;
    for (int i = 0; i < 1000; ++i) block += "C:\\Music\\Track " + std::to_string(i) + ".mp3\r\n";
    for (int i = 0; i < 200; ++i) out << block;
    ASSERT_TRUE(out.flush());
  }
  writeFile(folder.path() + "list.plp", "old playlist");
  const Names before = folder.names();
  // Fewer runs once the thread runs: each is longer, and the moment it shows covers the rest.
  for (const auto& [size, runCount] : {std::pair{"0", 50}, std::pair{"300000", 20}}) {
    for (int first : {SIGINT, SIGTERM, SIGHUP}) {
      for (int second : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(std::string(strsignal(first)) + ", then " + strsignal(second) + ", at " +
                     size + " bytes");
        const std::string command = std::string(M3U2PLP_SIGNAL_DRIVER) + " " +
                                    std::to_string(runCount) + " " + std::to_string(first) + " " +
                                    std::to_string(second) + " " + size + " '" + folder.path() +
                                    "' '" + folder.path() + " list' " + M3U2PLP_PROGRAM;
        FILE* driver = popen(command.c_str(), "r");
        ASSERT_NE(driver, nullptr);
        std::string report;
        char line[64];
        while (std::fgets(line, sizeof line, driver)) report += line;
        ASSERT_EQ(pclose(driver), 0) << report;
        // A line per run: its status, and how many temporary files it left.
        std::istringstream runs(report);
        int count = 0, leftFiles = 0, otherEnds = 0;
        std::string status;
        for (int left; runs >> status >> left; ++count) {
          leftFiles += left > 0;
          otherEnds +=
              status != std::to_string(128 + first) && status != std::to_string(128 + second);
        }
        EXPECT_EQ(count, runCount) << report;
        EXPECT_EQ(leftFiles, 0) << "runs that left a temporary file";
        EXPECT_EQ(otherEnds, 0) << "runs not ended by either signal:\n" << report;
        EXPECT_EQ(folder.names(), before);
        EXPECT_EQ(readFile(folder.path() + "list.plp"), "old playlist");
      }
    }
  }
}

// The Windows build: folders beyond ASCII, piped as UTF-8 (with or without a byte-order mark) or
// in the ANSI code page, and a name longer than the 259 characters of a plain Windows path.
TEST(EndToEndTest, WindowsAnswers) {
  if (!windows()) GTEST_SKIP() << "the Windows build";
  TempFolder folder;
  // "Música_Привет_音楽" and "Canción", as the Linux side names them.
  const std::string utf8 =
      "M\xC3\xBAsica_\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82_\xE9\x9F\xB3\xE6\xA5\xBD/";
  const std::string cancion = "Canci\xC3\xB3n/";
  const std::string deep = std::string(150, 'a') + "/" + std::string(150, 'b') + "/";
  for (const std::string& sub : {utf8, cancion, std::string(150, 'a') + "/", deep}) {
    ASSERT_EQ(mkdir((folder.path() + sub).c_str(), 0777), 0);
    writeFile(folder.path() + sub + "party.m3u", kParty);
  }
  Limits western;
  western.environment = {"LANG=C.UTF-8"};  // Wine's ANSI code page is then 1252
  const struct {
    const char* what;
    std::string input;
    std::string plp;
  } cases[] = {
      {"UTF-8", typed(folder.path() + utf8) + " party\n", folder.path() + utf8 + "party.plp"},
      {"UTF-8 after a byte-order mark", "\xEF\xBB\xBF" + typed(folder.path() + utf8) + " party\n",
       folder.path() + utf8 + "party.plp"},
      {"Windows-1252", typed(folder.path()) + "Canci\xF3n\\ party\n",
       folder.path() + cancion + "party.plp"},
      {"over 300 characters", typed(folder.path() + deep) + " party\n",
       folder.path() + deep + "party.plp"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Result result = run(c.input, western);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(readFile(c.plp), plpFile({"Title.mp3"}));
    std::remove(c.plp.c_str());
  }
}

// The Windows build in a terminal of tmux's, where Wine gives it a console of its own: the
// screen is read and keys are typed as a user types them. "command" is the program's command
// line after the runner; its exit status is kept once it ends.
class WineTerminal {
 public:
  WineTerminal(const TempFolder& folder, const std::string& command)
      : folder_(folder),
        tmux_("tmux -L m3u2plp-test-" + std::to_string(getpid()) + " "),
        status_(folder.path() + "status") {
    std::remove(status_.c_str());
    started_ = shell(tmux_ + "new-session -d -s console -x 250 -y 20 \"env LANG=C.UTF-8 '" +
                     envOr("M3U2PLP_RUNNER", "") + "' " + command + "; echo \\$? > '" + status_ +
                     "'; sleep 30\"") == 0;
  }
  WineTerminal(const WineTerminal&) = delete;
  WineTerminal& operator=(const WineTerminal&) = delete;
  ~WineTerminal() { shell(tmux_ + "kill-server"); }

  bool started() const { return started_; }

  std::string screen() const {
    const std::string shot = folder_.path() + "screen";
    shell(tmux_ + "capture-pane -p -t console > '" + shot + "' 2>/dev/null");
    return readFile(shot);
  }

  // Keys sent before a prompt shows may be lost, so each answer waits for its prompt.
  bool waitFor(const std::string& text) const {
    for (int i = 0; i < 600; ++i) {
      if (screen().find(text) != std::string::npos) return true;
      usleep(50'000);
    }
    return false;
  }

  // Types "text", then Enter.
  void type(const std::string& text) const {
    if (!text.empty()) shell(tmux_ + "send-keys -t console -l '" + text + "'");
    shell(tmux_ + "send-keys -t console Enter");
  }

  // The program's exit status once it has ended, waiting up to "seconds" for that; "<missing>"
  // while it runs.
  std::string status(int seconds = 30) const {
    for (int i = 0; i < seconds * 20 && readFile(status_) == "<missing>"; ++i) usleep(50'000);
    return readFile(status_);
  }

 private:
  static int shell(const std::string& command) { return std::system(command.c_str()); }

  const TempFolder& folder_;
  const std::string tmux_;
  const std::string status_;
  bool started_ = false;
};

bool canRunInTerminal() { return windows() && std::system("command -v tmux >/dev/null 2>&1") == 0; }

// The Windows build at a console, answers typed beyond ASCII.
TEST(EndToEndTest, WindowsConsole) {
  if (!canRunInTerminal()) GTEST_SKIP() << "the Windows build, and tmux";
  TempFolder folder;
  const std::string sub = "M\xC3\xBAsica_\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82/";
  ASSERT_EQ(mkdir((folder.path() + sub).c_str(), 0777), 0);
  writeFile(folder.path() + sub + "party.m3u", kParty);
  WineTerminal terminal(folder, "'" + envOr("M3U2PLP_EXE", "") + "'");
  ASSERT_TRUE(terminal.started());
  EXPECT_TRUE(terminal.waitFor("ie D:\\Playlist\\"));
  terminal.type(typed(folder.path() + sub));
  EXPECT_TRUE(terminal.waitFor("file name(don't include extension)"));
  terminal.type("party");
  EXPECT_EQ(terminal.status(), "0\n") << terminal.screen();
  EXPECT_EQ(readFile(folder.path() + sub + "party.plp"), plpFile({"Title.mp3"}));
}

// A failure in a console of the program's own (as Explorer starts it) waits for Enter after its
// message, so that the window does not close on it; in a console that cmd shares it does not.
TEST(EndToEndTest, WindowsFailureStaysOnScreen) {
  if (!canRunInTerminal()) GTEST_SKIP() << "the Windows build, and tmux";
  TempFolder folder;
  const std::string exe = envOr("M3U2PLP_EXE", "");
  {
    WineTerminal alone(folder, "'" + exe + "'");
    ASSERT_TRUE(alone.started());
    EXPECT_TRUE(alone.waitFor("ie D:\\Playlist\\"));
    alone.type(typed(folder.path() + "none/") + " party");
    EXPECT_TRUE(alone.waitFor("inFile could not be opened"));
    EXPECT_EQ(alone.status(2), "<missing>") << alone.screen();
    alone.type("");
    EXPECT_EQ(alone.status(), "1\n") << alone.screen();
  }
  {
    WineTerminal shared(folder, "cmd /c '" + typed(exe) + "'");
    ASSERT_TRUE(shared.started());
    EXPECT_TRUE(shared.waitFor("ie D:\\Playlist\\"));
    shared.type(typed(folder.path() + "none/") + " party");
    EXPECT_EQ(shared.status(), "1\n") << shared.screen();
    EXPECT_NE(shared.screen().find("inFile could not be opened"), std::string::npos);
  }
}

// The Windows build reads a playlist that is not UTF-8 in the system's ANSI code page: here
// 1251, in which "Клава" is CA EB E0 E2 E0.
TEST(EndToEndTest, WindowsAnsiPlaylist) {
  if (!windows()) GTEST_SKIP() << "the Windows build";
  TempFolder folder;
  writeFile(folder.path() + "ru.m3u",
            "#EXTM3U\r\nC:\\\xCC\xF3\xE7\xFB\xEA\xE0\\\xCA\xEB\xE0\xE2\xE0.mp3\r\n");
  Limits cyrillic;
  cyrillic.environment = {"LANG=ru_RU.UTF-8"};
  const Result result = run(answers(folder, "ru"), cyrillic);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(readFile(folder.path() + "ru.plp"),
            kPlpHeader + wide("HDD, System\\Music\\") +
                std::string("\x1A\x04\x3B\x04\x30\x04\x32\x04\x30\x04", 10) + wide(".mp3\r\r\n"));
}

// Under a double-byte code page (932 here) a line that is not UTF-8 is cut into folders as the
// code page reads it: the second byte of 表, ソ, 能, 十 and 予 is 0x5C, the byte of a backslash,
// and no separator. A UTF-8 line beside them is still read as UTF-8, and cut byte by byte: read in
// 932, the 81 of Á (C3 81) would take the backslash after it along.
TEST(EndToEndTest, WindowsDoubleBytePlaylist) {
  if (!windows()) GTEST_SKIP() << "the Windows build";
  TempFolder folder;
  writeFile(folder.path() + "ja.m3u",
            "#EXTM3U\r\n"
            "D:\\Music\\\x95\x5C\x8E\xA6.mp3\r\n"               // 表示.mp3
            "D:\\Music\\\x83\x5C\x83\x74\x83\x67.mp3\r\n"       // ソフト.mp3
            "D:\\Music\\\x94\x5C\x97\xCD\\\r\n"                 // 能力\ (a folder)
            "D:\\\x97\x5C\x92\xE8\\\x8F\x5C.mp3\r\n"            // 予定\十.mp3
            "D:\\\xC3\x81\\\xE8\xA1\xA8\xE7\xA4\xBA.mp3\r\n");  // Á\表示.mp3 in UTF-8
  Limits japanese;
  japanese.environment = {"LANG=ja_JP.UTF-8"};
  const Result result = run(answers(folder, "ja"), japanese);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  const auto entry = [](std::u16string name) {
    std::string bytes;
    for (char16_t unit : name)
      bytes += {static_cast<char>(unit & 0xFF), static_cast<char>(unit >> 8)};
    return kPlpPrefix + bytes + kPlpLineEnd;
  };
  EXPECT_EQ(readFile(folder.path() + "ja.plp"),
            kPlpHeader + entry(u"\u8868\u793A.mp3") + entry(u"\u30BD\u30D5\u30C8.mp3") +
                entry(u"\u80FD\u529B") + entry(u"\u5341.mp3") + entry(u"\u8868\u793A.mp3"));
}

// An export with lone CRs for line ends, and a UTF-16 one with its byte-order mark.
TEST(EndToEndTest, CrOnlyAndUtf16Playlists) {
  TempFolder folder;
  writeFile(folder.path() + "cr.m3u",
            "#EXTM3U\r#EXTINF:215,Artist - Title\r/Users/jo/Music/Artist/Title.mp3\r"
            "#EXTINF:100,Other\rfile:///Users/jo/Music/My%20Album/02%20Other.m4a\r");
  // "#EXTM3U", "C:\M\Björk.mp3", "春.flac", CR LF line ends, in UTF-16LE; then a file URI whose
  // escape decodes to a byte that is not UTF-8, which is read as Windows-1252 as in any playlist.
  writeFile(folder.path() + "utf16.m3u",
            std::string("\xFF\xFE#\0E\0X\0T\0M\0"
                        "3\0U\0\r\0\n\0C\0:\0\\\0M\0\\\0B\0j\0\xF6\0r\0k\0"
                        ".\0m\0p\0"
                        "3\0\r\0\n\0\x25\x66.\0f\0l\0a\0c\0\r\0\n\0",
                        68) +
                wide("file:///C:/M/Caf%E9.mp3\r\n"));
  EXPECT_EQ(run(answers(folder, "cr")).status, 0);
  EXPECT_EQ(run(answers(folder, "utf16")).status, 0);
  const std::string& prefix = kPlpPrefix;
  const std::string& lineEnd = kPlpLineEnd;
  EXPECT_EQ(readFile(folder.path() + "cr.plp"), kPlpHeader + prefix + wide("Title.mp3") + lineEnd +
                                                    prefix + wide("02 Other.m4a") + lineEnd);
  EXPECT_EQ(readFile(folder.path() + "utf16.plp"),
            kPlpHeader + prefix + std::string("B\0j\0\xF6\0r\0k\0", 10) + wide(".mp3") + lineEnd +
                prefix + std::string("\x25\x66", 2) + wide(".flac") + lineEnd + prefix +
                wide("Caf\xE9.mp3") + lineEnd);
}

}  // namespace
