/*
 * Checks the buffered text streams on real files in a scratch directory: line reading, writing and
 * appending, the life of the buffer, and the errno left by failures. A stream is opened, used
 * through StreamGetLine or StreamPut, and closed, after which the same TextStream may be opened
 * again. Its buffer comes from the frame's allocator, so the host's block list shows when it is
 * taken and given back, and the host can be made to refuse it.
 */
#include "frame/stream.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "frame/allocator.h"
#include "tests/frame/test_host.h"
#include "tests/support/scratch_dir.h"

namespace {

class StreamTest : public ::testing::Test {
 protected:
  void SetUp() override { host.Install(); }

  // The temporary ofstream is destroyed at the end of its statement, so the content is in the file
  // before the path is returned.
  std::string Make(const std::string &name, const std::string &content) {
    std::string path = dir.File(name);
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
  static std::string Slurp(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Every line StreamGetLine gives with a buffer of `size`.
  static std::vector<std::string> Lines(TextStream *s, int size) {
    std::vector<std::string> lines;
    std::vector<char> line(static_cast<size_t>(size));
    while (StreamGetLine(s, line.data(), size) != nullptr) lines.emplace_back(line.data());
    return lines;
  }

  TestHost host;
  ScratchDir dir{"kx-stream"};
};

TEST_F(StreamTest, LinesEndInLineFeedWhateverTheFileUsed) {
  // CR LF is reduced to a line feed, but a CR inside a line stays, as in "ga\rmma". The last line
  // has no line end, and none is added.
  std::string path = Make("in.txt", "alpha\r\nbeta\nga\rmma\r\n\r\nlast");
  TextStream s;
  ASSERT_EQ(StreamOpen(&s, path.c_str(), kStreamRead), 1);
  EXPECT_EQ(Lines(&s, 128),
            (std::vector<std::string>{"alpha\n", "beta\n", "ga\rmma\n", "\n", "last"}));
  // Lines stops at the first null, which may mean the end or a failed read; a zero error tells
  // that it was the end.
  EXPECT_EQ(s.error, 0);
  EXPECT_EQ(StreamClose(&s), 1);
}

TEST_F(StreamTest, LongLineComesIn127CharacterPieces) {
  std::string long_line(300, 'w');
  // The CR LF straddles the 512-byte buffer boundary.
  std::string filler(510, 'f');
  std::string path = Make("long.txt", long_line + "\r\n" + filler + "\r\nend\r\n");
  TextStream s;
  ASSERT_EQ(StreamOpen(&s, path.c_str(), kStreamRead), 1);
  std::vector<std::string> lines = Lines(&s, 128);
  // A buffer of 128 leaves room for 127 characters and the terminator. The 300 w's give 127 + 127
  // + 46, the last with the line feed; the 510 f's give four full pieces and "ff\n"; "end\n" makes
  // nine.
  ASSERT_EQ(lines.size(), 9u);
  EXPECT_EQ(lines[0], std::string(127, 'w'));
  EXPECT_EQ(lines[1], std::string(127, 'w'));
  EXPECT_EQ(lines[2], std::string(46, 'w') + "\n");
  EXPECT_EQ(lines[3] + lines[4] + lines[5] + lines[6] + lines[7], filler + "\n");
  EXPECT_EQ(lines[8], "end\n");
  StreamClose(&s);
}

TEST_F(StreamTest, BufferIsTakenAtFirstUseAndGivenBackAtClose) {
  std::string path = Make("in.txt", "one\n");
  TextStream s;
  ASSERT_EQ(StreamOpen(&s, path.c_str(), kStreamRead), 1);
  EXPECT_TRUE(host.blocks.empty());
  char line[128];
  ASSERT_NE(StreamGetLine(&s, line, sizeof line), nullptr);
  EXPECT_EQ(host.blocks.size(), 1u);
  EXPECT_EQ(host.alloc_requests, std::vector<unsigned>{kStreamBufferSize});
  EXPECT_EQ(StreamClose(&s), 1);
  EXPECT_TRUE(host.blocks.empty());
  EXPECT_EQ(AllocSlot(0), nullptr);
  EXPECT_EQ(StreamClose(&s), 1);  // closing again does nothing
  EXPECT_EQ(host.frees, 1);
}

TEST_F(StreamTest, WritesArriveWholeAcrossBufferFlushes) {
  std::string path = dir.File("out.txt");
  std::string expected;
  TextStream s;
  ASSERT_EQ(StreamOpen(&s, path.c_str(), kStreamWrite), 1);
  EXPECT_TRUE(host.blocks.empty());
  // The lines add up to 2290 bytes, several fills of a 512-byte buffer, so a flush that dropped or
  // repeated bytes would show in the comparison.
  for (int i = 0; i < 300; ++i) {
    std::string line = "word" + std::to_string(i) + "\n";
    expected += line;
    ASSERT_EQ(StreamPut(&s, line.c_str()), 1);
  }
  EXPECT_EQ(host.blocks.size(), 1u);
  EXPECT_EQ(StreamClose(&s), 1);
  EXPECT_TRUE(host.blocks.empty());
  EXPECT_EQ(Slurp(path), expected);

  ASSERT_EQ(StreamOpen(&s, path.c_str(), kStreamAppend), 1);
  ASSERT_EQ(StreamPut(&s, "more\n"), 1);
  EXPECT_EQ(StreamClose(&s), 1);
  EXPECT_EQ(Slurp(path), expected + "more\n");

  ASSERT_EQ(StreamOpen(&s, path.c_str(), kStreamWrite), 1);  // truncates
  EXPECT_EQ(StreamClose(&s), 1);
  EXPECT_EQ(Slurp(path), "");
}

TEST_F(StreamTest, FailuresLeaveTheCauseInErrno) {
  TextStream s;
  errno = 0;
  EXPECT_EQ(StreamOpen(&s, dir.File("missing").c_str(), kStreamRead), 0);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_TRUE(host.blocks.empty());

  std::string path = Make("in.txt", "text\n");
  ASSERT_EQ(StreamOpen(&s, path.c_str(), kStreamRead), 1);
  EXPECT_EQ(StreamPut(&s, "x"), 0);
  EXPECT_EQ(errno, EBADF);
  StreamClose(&s);

  // The host refuses the buffer: the read fails instead of crashing.
  ASSERT_EQ(StreamOpen(&s, path.c_str(), kStreamRead), 1);
  // Opening still succeeds because the buffer is only asked for at the first read or write. The
  // limit stays in force for the write case below.
  host.allocs_left = 0;
  char line[128];
  EXPECT_EQ(StreamGetLine(&s, line, sizeof line), nullptr);
  EXPECT_EQ(errno, ENOMEM);
  EXPECT_EQ(StreamClose(&s), 1);

  ASSERT_EQ(StreamOpen(&s, dir.File("w.txt").c_str(), kStreamWrite), 1);
  EXPECT_EQ(StreamPut(&s, "x"), 0);
  EXPECT_EQ(errno, ENOMEM);
  StreamClose(&s);
}

}  // namespace
