#include "app/write_behind.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/file_system.h"
#include "testing/test_support.h"

namespace {

// Any number of blocks, of sizes that differ, reaches the file whole and in order, for as long
// as the queue fills and empties.
TEST(WriteBehindTest, WritesEveryBlockInOrder) {
  TempFolder folder;
  FileSystem& fs = systemFileSystem();
  for (int blocks = 0; blocks <= 11; ++blocks) {
    SCOPED_TRACE(blocks);
    const std::string path = folder.path() + "out" + std::to_string(blocks);
    int fd = -1;
    ASSERT_EQ(fs.createNew(path, fd), 0);
    std::string expected;
    {
      WriteBehind writeBehind(fs, fd);
      std::vector<char> block(1000 + 7 * blocks);
      for (int i = 0; i < blocks; ++i) {
        const std::size_t size = block.size() - static_cast<std::size_t>(i);
        for (std::size_t j = 0; j < size; ++j) block[j] = static_cast<char>('a' + (i + j) % 26);
        expected.append(block.data(), size);
        writeBehind.write(block.data(), size);
      }
      writeBehind.finish();
    }
    ASSERT_EQ(fs.close(fd), 0);
    EXPECT_EQ(readFile(path), expected);
  }
}

}  // namespace
