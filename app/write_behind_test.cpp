#include "app/write_behind.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/file_system.h"
#include "testing/test_support.h"

namespace {

// Any number of blocks, handed over or copied, reaches the file whole and in order, and each
// block handed over is given back at its size, for as long as the queue fills and empties.
TEST(WriteBehindTest, WritesEveryBlockInOrder) {
  TempFolder folder;
  FileSystem& fs = systemFileSystem();
  for (int blocks = 0; blocks <= 11; ++blocks) {
    for (const bool handOver : {true, false}) {
      SCOPED_TRACE(std::to_string(blocks) + (handOver ? " handed over" : " copied"));
      const std::string path =
          folder.path() + "out" + std::to_string(blocks) + (handOver ? "h" : "c");
      int fd = -1;
      ASSERT_EQ(fs.createNew(path, fd), 0);
      std::string expected;
      {
        WriteBehind writeBehind(fs, fd);
        OutputBlock block(1000 + 7 * blocks);
        for (int i = 0; i < blocks; ++i) {
          const std::size_t size = block.size() - static_cast<std::size_t>(i);
          for (std::size_t j = 0; j < size; ++j) block[j] = static_cast<char>('a' + (i + j) % 26);
          expected.append(block.data(), size);
          const std::size_t before = block.size();
          if (handOver) {
            writeBehind.writeBlock(block, size);
          } else {
            writeBehind.write(block.data(), size);
          }
          ASSERT_EQ(block.size(), before);
        }
        writeBehind.finish();
      }
      ASSERT_EQ(fs.close(fd), 0);
      EXPECT_EQ(readFile(path), expected);
    }
  }
}

}  // namespace
