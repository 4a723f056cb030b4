#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "app/file_system.h"
#include "testing/test_support.h"

namespace {

// A link that changes while it is followed, between a short name and a long one: what it
// names is always one of the two, never a part of the long one.
TEST(PosixFileSystemTest, LinkThatChangesWhileItIsRead) {
  TempFolder folder;
  const std::string link = folder.path() + "party.plp";
  const std::string shortName = "s.plp";
  const std::string longName = std::string(200, 'a') + "/" + std::string(200, 'b') + ".plp";
  ASSERT_EQ(symlink(shortName.c_str(), link.c_str()), 0);
  std::atomic<bool> done{false};
  std::thread changer([&] {
    const std::string next = folder.path() + "next";
    for (int i = 0; !done; ++i) {
      if (symlink((i % 2 ? shortName : longName).c_str(), next.c_str()) != 0 ||
          ::rename(next.c_str(), link.c_str()) != 0) {
        ADD_FAILURE() << "the link could not be changed";
        return;
      }
    }
  });
  FileSystem& fs = systemFileSystem();
  int wrong = 0;
  std::string target, example;
  for (int i = 0; i < 20000; ++i) {
    ASSERT_EQ(fs.followLinks(link, target), 0);
    if (target != folder.path() + shortName && target != folder.path() + longName) {
      ++wrong;
      example = target;
    }
  }
  done = true;
  changer.join();
  EXPECT_EQ(wrong, 0) << "such as " << example;
}

// Forgetting what the system keeps of a file changes nothing in it; a name with no file is
// passed over.
TEST(PosixFileSystemTest, ForgettingCachedPagesLeavesTheFile) {
  TempFolder folder;
  const std::string path = folder.path() + "old.plp";
  const std::string bytes(3 << 20, 'p');
  writeFile(path, bytes);
  FileSystem& fs = systemFileSystem();
  fs.forgetCached(path);
  fs.forgetCached(folder.path() + "none.plp");
  EXPECT_EQ(readFile(path), bytes);
  EXPECT_EQ(folder.names(), (std::vector<std::string>{"old.plp"}));
}

}  // namespace
