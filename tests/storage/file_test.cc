// Creating, opening and closing files: the fresh header areas, the error
// numbers and their order, the header checks at open, update_flag, and the
// mode change at open. Also starting and stopping the kit.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>

#include "frame/allocator.h"
#include "storage/errors.h"
#include "storage/kit.h"
#include "tests/storage/file_check.h"
#include "tests/storage/kit_env.h"

namespace kit_test {
namespace {

// Checks the half-open range from `from` up to but not including `to`. It does no bounds check of
// its own, so callers assert the size of `b` before they ask.
bool AllZero(const Bytes &b, size_t from, size_t to) {
  for (size_t i = from; i < to; ++i) {
    if (b[i] != 0) return false;
  }
  return true;
}

// Fixture for tests of one index and one data file in the scratch directory. By habit the tests
// give the data file number 1 and the index number 2, so both can be open at once.
class FileTest : public KitTest {
 protected:
  std::string idx() const { return Path("w.idx"); }
  std::string dat() const { return Path("w.dat"); }
  // A closed word index holding one key, and its bytes.
  Bytes MakeIndex() {
    // These are EXPECT and not ASSERT because a gtest ASSERT returns from the function without a
    // value, which does not compile in one that returns Bytes. The close at the end leaves number
    // 2 free, so a caller can open the file under it again.
    EXPECT_EQ(creidx(2, idx().c_str(), 32, 0, 0, 0, 0, 2), 0);
    EXPECT_EQ(addkey(2, "WORD                            ", 262, 0), 0);
    EXPECT_EQ(clsfil(2, 0), 0);
    return ReadFile(idx());
  }
};

TEST_F(FileTest, FreshFilesHaveTheirExactHeaderArea) {
  ASSERT_EQ(credat(1, dat().c_str(), 32, 0, 6), 0);
  ASSERT_EQ(creidx(2, idx().c_str(), 32, 0, 0, 0, 0, 2), 0);
  ASSERT_EQ(clsfil(1, 0), 0);
  ASSERT_EQ(clsfil(2, 0), 0);
  Bytes d = ReadFile(dat());
  Bytes i = ReadFile(idx());
  // Sizes come first and are fatal: the zero checks and the field table below index straight into
  // the bytes. The data file's header area is 256 bytes and the index's is 512, the values both
  // carry at offset 2.
  ASSERT_EQ(d.size(), 256u);
  ASSERT_EQ(i.size(), 512u);
  EXPECT_TRUE(AllZero(d, 64, 256));
  EXPECT_TRUE(AllZero(i, 64, 512));
  // The widths add up without a gap from offset 0 to 63, so together with the zero checks every
  // byte of both fresh files is pinned. Offsets 28 and 32 hold the offset of a last byte, not a
  // length: 255 for the 256-byte data file, 511 for the 512-byte index.
  struct Field {
    int offset;
    int width;
    uint32_t dat;
    uint32_t idx;
  } fields[] = {
      {0, 2, 97, 97},    {2, 2, 256, 512}, {4, 2, 32, 0},   {6, 2, 0, 0},      {8, 2, 6, 2},
      {10, 2, 2, 1},     {12, 4, 0, 0},    {16, 1, 0, 0},   {17, 1, 0, 0},     {18, 1, 1, 0},
      {19, 1, 0, 0},     {20, 4, 0, 0},    {24, 4, 0, 0},   {28, 4, 255, 511}, {32, 4, 255, 511},
      {36, 4, 0, 0},     {40, 4, 0, 0},    {44, 4, 0, 0},   {48, 2, 0, 0},     {50, 2, 234, 436},
      {52, 2, 242, 498}, {54, 2, 40, 13},  {56, 2, 24, 13}, {58, 2, 6, 32},    {60, 2, 0, 0},
      {62, 2, 0, 0},
  };
  auto get = [](const Bytes &b, const Field &f) -> uint32_t {
    return f.width == 1 ? b[f.offset] : f.width == 2 ? U16(b, f.offset) : U32(b, f.offset);
  };
  for (const Field &f : fields) {
    EXPECT_EQ(get(d, f), f.dat) << "data file offset " << f.offset;
    EXPECT_EQ(get(i, f), f.idx) << "index file offset " << f.offset;
  }
}

TEST_F(FileTest, CreationErrorsInTheirOrder) {
  // This index stays open for the whole test: it supplies the number in use for the cases on file
  // 2 and the existing file for those that create over its path.
  ASSERT_EQ(creidx(2, idx().c_str(), 32, 0, 0, 0, 0, 2), 0);
  std::string missing = Path("no/such/dir/x");
  // The calls run while the array is built, and a braced list is evaluated from left to right, so
  // the rows are a sequence. Most use number 3, so a refused creation must release it, or a later
  // row would get kErrNumberInUse. Some rows break two rules to fix which check wins: number 9
  // with 40 members reports the members, and a key of 200 reports the node, not the key length.
  struct Case {
    const char *what;
    int16_t got;
    int16_t want;
  } cases[] = {
      {"member count 32", creidx(3, Path("a").c_str(), 32, 0, 0, 32, 0, 2), kErrBadMember},
      {"member count -1", creidx(3, Path("a").c_str(), 32, 0, 0, -1, 0, 2), kErrBadMember},
      {"member count before slots", creidx(9, Path("a").c_str(), 32, 0, 0, 40, 0, 2),
       kErrBadMember},
      {"number outside", creidx(8, Path("a").c_str(), 32, 0, 0, 0, 0, 2), kErrBadFileNumber},
      {"negative number", creidx(-1, Path("a").c_str(), 32, 0, 0, 0, 0, 2), kErrBadFileNumber},
      {"number plus members outside", creidx(7, Path("a").c_str(), 32, 0, 0, 1, 0, 2),
       kErrBadFileNumber},
      {"number in use", creidx(2, Path("a").c_str(), 32, 0, 0, 0, 0, 2), kErrNumberInUse},
      {"members", creidx(3, Path("a").c_str(), 32, 0, 0, 1, 0, 2), kErrBadMember},
      {"node too small before key too long", creidx(3, Path("a").c_str(), 200, 0, 0, 0, 0, 2),
       kErrNodeTooSmall},
      {"key length 65", creidx(3, Path("a").c_str(), 65, 0, 0, 0, 0, 2), kErrKeyTooLong},
      {"key length 0", creidx(3, Path("a").c_str(), 0, 0, 0, 0, 0, 2), kErrKeyTooLong},
      {"duplicates need 4 bytes", creidx(3, Path("a").c_str(), 3, 0, 1, 0, 0, 2), kErrKeyTooLong},
      {"index exists", creidx(3, idx().c_str(), 32, 0, 0, 0, 0, 2), kErrIndexExists},
      {"index cannot be created", creidx(3, missing.c_str(), 32, 0, 0, 0, 0, 2),
       kErrCannotCreateIndex},
      {"data number outside", credat(8, Path("b").c_str(), 32, 0, 6), kErrBadFileNumber},
      {"data number in use", credat(2, Path("b").c_str(), 32, 0, 6), kErrNumberInUse},
      {"fixed record below 5", credat(3, Path("b").c_str(), 4, 0, 2), kErrRecordTooShort},
      {"data exists", credat(3, idx().c_str(), 32, 0, 6), kErrDataExists},
      {"data cannot be created", credat(3, missing.c_str(), 32, 0, 6), kErrCannotCreateData},
  };
  for (const Case &c : cases) EXPECT_EQ(c.got, c.want) << c.what;
  // The refused index creations named this path, so none of them may leave a file behind.
  EXPECT_FALSE(std::filesystem::exists(Path("a")));
  EXPECT_EQ(ReadFile(idx()).size(), 512u) << "an existing file is not touched";

  // The bad key type also prints to stdout, so it stands outside the table and its output is
  // captured. Type 4 with the same key length as the last call is refused, though there 0x11
  // passes, being read as type 1.
  testing::internal::CaptureStdout();
  EXPECT_EQ(creidx(3, Path("t").c_str(), 4, 2, 0, 0, 0, 2), kFatalKeyType);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "\nstorage fatal error #210.");
  EXPECT_EQ(creidx(3, Path("t").c_str(), 4, 0x11, 0, 0, 0, 2), 0) << "bit 0x10 is ignored";
}

TEST_F(FileTest, CreationDropsModeBitsOneAndEight) {
  // Mode 15 is 8 + 4 + 2 + 1 and leaves 6; the index's 11 is 8 + 2 + 1 and leaves 2. Bit 8 makes a
  // file read-only at open, so the addkey below would fail if a creation kept it.
  ASSERT_EQ(credat(1, dat().c_str(), 32, 0, 15), 0);
  ASSERT_EQ(creidx(2, idx().c_str(), 32, 0, 0, 0, 0, 11), 0);
  EXPECT_EQ(addkey(2, "WORD                            ", 5, 0), 0)
      << "bit 8 of a creation is dropped";
  ASSERT_EQ(clsfil(1, 0), 0);
  ASSERT_EQ(clsfil(2, 0), 0);
  EXPECT_EQ(U16(ReadFile(dat()), 8), 6);
  EXPECT_EQ(U16(ReadFile(idx()), 8), 2);
}

// One header field damaged at a time: the open refuses with that field's
// number and leaves the file as it was.
TEST_F(FileTest, OpenChecksTheHeaderInOrder) {
  Bytes good = MakeIndex();
  // Each damage edits the raw header at the field's offset. Rows with two damages pin the order:
  // flag 0x63 is reported before bad members, but bad members before flag 0xFF, so the flag is
  // looked at twice, around the member check. The good file has one node after its 512-byte header
  // area, hence logical_end 1023; 1000 is not the last byte of a node, and 100 lies inside the
  // header area.
  struct Case {
    const char *what;
    std::function<void(Bytes &)> damage;
    int16_t want;
  } cases[] = {
      {"file_type 3", [](Bytes &b) { Put16(b, 10, 3); }, kErrBadFileType},
      {"file_type before format_id", [](Bytes &b) { Put16(b, 10, 0xFFFF), Put16(b, 0, 1); },
       kErrBadFileType},
      {"node_size above the buffers", [](Bytes &b) { Put16(b, 2, 1024); }, kErrNodeTooLarge},
      {"format_id", [](Bytes &b) { Put16(b, 0, 98); }, kErrBadFormat},
      {"key_length 65", [](Bytes &b) { Put16(b, 58, 65); }, kErrKeyTooLong},
      {"update_flag 0x63", [](Bytes &b) { b[16] = 0x63; }, kErrFlagRefused},
      {"0x63 before members", [](Bytes &b) { b[16] = 0x63, Put16(b, 60, 40); }, kErrFlagRefused},
      {"member_count 32", [](Bytes &b) { Put16(b, 60, 32); }, kErrBadMember},
      {"member_number 1", [](Bytes &b) { Put16(b, 62, 1); }, kErrBadMember},
      {"members before the flag", [](Bytes &b) { Put16(b, 62, 1), b[16] = 0xFF; }, kErrBadMember},
      {"update_flag 0xFF", [](Bytes &b) { b[16] = 0xFF; }, kErrNotClosed},
      {"update_flag 1", [](Bytes &b) { b[16] = 1; }, kErrNotClosed},
      {"member_count 3", [](Bytes &b) { Put16(b, 60, 3); }, kErrBadMember},
      {"leaf_slots", [](Bytes &b) { Put16(b, 54, 14); }, kErrNodeTooSmall},
      {"node_size 64", [](Bytes &b) { Put16(b, 2, 64); }, kErrNodeTooSmall},
      {"key_length 0", [](Bytes &b) { Put16(b, 58, 0); }, kErrKeyTooLong},
      {"logical_end off a node", [](Bytes &b) { Put32(b, 28, 1000); }, kErrUnreachable},
      {"logical_end inside the header", [](Bytes &b) { Put32(b, 28, 100); }, kErrUnreachable},
      {"header cut short", [](Bytes &b) { b.resize(40); }, kErrShortRead},
  };
  for (const Case &c : cases) {
    // A fresh copy for each case, so that damages do not add up and hide each other.
    Bytes bad = good;
    c.damage(bad);
    WriteFile(idx(), bad);
    EXPECT_EQ(opnfil(2, idx().c_str(), 2), c.want) << c.what;
    EXPECT_EQ(storage_error, c.want);
    EXPECT_EQ(ReadFile(idx()), bad) << c.what << ": file changed";
    // The failed open must have given number 2 back. If it stayed taken, the next case would see
    // kErrNumberInUse instead of its own error.
    EXPECT_EQ(addkey(2, "X                               ", 1, 0), kErrNotOpen) << "closed again";
  }
  Bytes bad = good;
  // Offset 17 holds the key type. This case stands apart from the table because its refusal also
  // prints to stdout, as it does at creation.
  bad[17] = 7;
  WriteFile(idx(), bad);
  testing::internal::CaptureStdout();
  EXPECT_EQ(opnfil(2, idx().c_str(), 2), kFatalKeyType);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "\nstorage fatal error #210.");

  // With the good bytes back, the open of number 2 succeeds, which also shows that the fatal key
  // type error above did not keep the number.
  WriteFile(idx(), good);
  EXPECT_EQ(opnfil(2, Path("missing").c_str(), 2), kErrCannotOpen);
  EXPECT_EQ(opnfil(8, idx().c_str(), 2), kErrBadFileNumber);
  ASSERT_EQ(opnfil(2, idx().c_str(), 2), 0);
  EXPECT_EQ(opnfil(2, idx().c_str(), 2), kErrNumberInUse);
}

TEST_F(FileTest, DataFileWithMembersIsRefusedAsNotClosed) {
  ASSERT_EQ(credat(1, dat().c_str(), 32, 0, 6), 0);
  ASSERT_EQ(clsfil(1, 0), 0);
  Bytes b = ReadFile(dat());
  // Offset 60 is member_count. The same field in an index gives kErrBadMember, so the error
  // depends on the file type.
  Put16(b, 60, 1);
  WriteFile(dat(), b);
  EXPECT_EQ(opnfil(1, dat().c_str(), 6), kErrNotClosed);
}

// The first change writes update_flag 0xFF at once; a file that is not
// closed after it is refused later with 14 and not touched.
TEST_F(FileTest, UnclosedFileIsRefusedAndLeftUntouched) {
  Bytes closed = MakeIndex();
  EXPECT_EQ(closed[16], 0);
  ASSERT_EQ(opnfil(2, idx().c_str(), 2), 0);
  EXPECT_EQ(eqlkey(2, "WORD                            "), 262);
  EXPECT_EQ(ReadFile(idx()), closed) << "reading changes nothing";
  ASSERT_EQ(addkey(2, "ZEBRA                           ", 300, 0), 0);
  // The file is read while the kit still has it open, to see what a crash at this point would
  // leave: the flag is set, but key_count at offset 20 is still 1 although memory holds two keys.
  Bytes crashed = ReadFile(idx());
  EXPECT_EQ(crashed[16], 0xFF);
  EXPECT_EQ(U32(crashed, 20), 1u) << "later changes stay in memory until the close";

  // The copy stands for the file after a crash, since the original is still open under number 2
  // and can be closed properly below.
  std::string copy = Path("crashed.idx");
  WriteFile(copy, crashed);
  EXPECT_EQ(opnfil(3, copy.c_str(), 2), kErrNotClosed);
  EXPECT_EQ(ReadFile(copy), crashed);

  ASSERT_EQ(clsfil(2, 0), 0);
  Bytes after = ReadFile(idx());
  EXPECT_EQ(after[16], 0);
  EXPECT_EQ(U32(after, 20), 2u);
  CheckResult r = CheckIndexFile(idx());
  EXPECT_TRUE(r.problems.empty()) << Describe(r);
}

TEST_F(FileTest, ModeChangeRewritesOnlyTheModeWord) {
  Bytes original = MakeIndex();
  ASSERT_EQ(opnfil(2, idx().c_str(), 6), 0);  // as the dump opens it
  Bytes dumped = ReadFile(idx());
  ASSERT_EQ(dumped.size(), original.size());
  for (size_t i = 0; i < dumped.size(); ++i) {
    // Offset 8 is the low byte of the mode word, and going from 2 to 6 changes only that byte.
    if (i != 8) {
      EXPECT_EQ(dumped[i], original[i]) << "byte " << i;
    }
  }
  EXPECT_EQ(U16(dumped, 8), 6);
  ASSERT_EQ(clsfil(2, 0), 0);
  EXPECT_EQ(ReadFile(idx()), dumped) << "closing an unchanged file writes nothing";
  ASSERT_EQ(opnfil(2, idx().c_str(), 2), 0);  // as the lookup opens it
  ASSERT_EQ(clsfil(2, 0), 0);
  EXPECT_EQ(ReadFile(idx()), original);

  // Read-only: no header write, and every change refused.
  ASSERT_EQ(opnfil(2, idx().c_str(), 8 | 1), 0);
  EXPECT_EQ(ReadFile(idx()), original);
  EXPECT_EQ(addkey(2, "NEW                             ", 9, 0), kErrReadOnly);
  // delbld returns the removed key's value, so 0 means nothing was removed and the reason is in
  // storage_error. addkey returns its error directly.
  EXPECT_EQ(delbld(2, "WORD                            "), 0);
  EXPECT_EQ(storage_error, kErrReadOnly);
  EXPECT_EQ(eqlkey(2, "WORD                            "), 262);
  ASSERT_EQ(clsfil(2, 0), 0);

  // A data file always carries bit 4; with 6 stored, opening with 2 changes nothing.
  ASSERT_EQ(credat(1, dat().c_str(), 32, 0, 6), 0);
  ASSERT_EQ(clsfil(1, 0), 0);
  Bytes d = ReadFile(dat());
  // The requested 2 becomes 6 once bit 4 is added, which equals the stored mode, so there is
  // nothing to rewrite.
  ASSERT_EQ(opnfil(1, dat().c_str(), 2), 0);
  ASSERT_EQ(clsfil(1, 0), 0);
  EXPECT_EQ(ReadFile(dat()), d);
}

// A non-zero extend_size claims space ahead in whole steps written as 0xFF;
// physical_end marks the end of the claimed space.
TEST_F(FileTest, ExtendSizeClaimsSpaceAhead) {
  // The seventh argument is extend_size. The header area ends at offset 511 and one node at 1023,
  // while one step reaches 511 + 1500 = 2011, for a file of 2012 bytes.
  ASSERT_EQ(creidx(2, idx().c_str(), 32, 0, 0, 0, 1500, 2), 0);
  ASSERT_EQ(addkey(2, "ONE                             ", 9, 0), 0);
  ASSERT_EQ(clsfil(2, 0), 0);
  Bytes b = ReadFile(idx());
  EXPECT_EQ(U32(b, 28), 1023u) << "logical_end: one node";
  EXPECT_EQ(U32(b, 32), 511u + 1500) << "physical_end: one step of 1500";
  ASSERT_EQ(b.size(), 512u + 1500);
  for (size_t i = 1024; i < b.size(); ++i) ASSERT_EQ(b[i], 0xFF) << i;
  ASSERT_EQ(opnfil(2, idx().c_str(), 2), 0);
  // With the first key that makes 41, too many for one leaf of 13 slots, so nodes are added. Three
  // nodes would already end at 511 + 3 * 512 = 2047, past 2011, and claim a second step up to
  // 3511.
  for (int i = 0; i < 40; ++i) {
    std::string k = "K" + std::to_string(i);
    k.resize(32, ' ');
    ASSERT_EQ(addkey(2, k.data(), 9, 0), 0);
  }
  ASSERT_EQ(clsfil(2, 0), 0);
  b = ReadFile(idx());
  uint32_t logical = U32(b, 28), physical = U32(b, 32);
  EXPECT_GT(logical, 1023u);
  EXPECT_EQ((physical - 511) % 1500, 0u);
  EXPECT_GE(physical, logical);
  // Less than one step of slack: no step is claimed before the nodes need it.
  EXPECT_LT(physical - logical, 1500u);
  EXPECT_EQ(b.size(), physical + 1);
}

// A file that lost its claimed space past logical_end (cut short outside
// the kit) is written out to physical_end again by a close that changed it,
// though its reads never reached that far: the claimed space is the file's.
TEST_F(FileTest, AChangingCloseRestoresTheClaimedLength) {
  ASSERT_EQ(creidx(2, idx().c_str(), 32, 0, 0, 0, 1500, 2), 0);
  ASSERT_EQ(addkey(2, "ONE                             ", 9, 0), 0);
  ASSERT_EQ(clsfil(2, 0), 0);
  // Cuts off the 988 claimed bytes, while physical_end in the header still says 2011.
  std::filesystem::resize_file(idx(), 1024);  // header area and the one node
  ASSERT_EQ(opnfil(2, idx().c_str(), 2), 0);
  ASSERT_EQ(eqlkey(2, "ONE                             "), 9);
  ASSERT_EQ(clsfil(2, 0), 0);
  EXPECT_EQ(std::filesystem::file_size(idx()), 1024u) << "an unchanged file is left as it is";
  ASSERT_EQ(opnfil(2, idx().c_str(), 2), 0);
  ASSERT_EQ(addkey(2, "TWO                             ", 9, 0), 0);
  ASSERT_EQ(clsfil(2, 0), 0);
  const Bytes b = ReadFile(idx());
  ASSERT_EQ(b.size(), 512u + 1500);
  // The restored space reads as zeros, not as the 0xFF written when a step is first claimed; the
  // checker below accepts it either way.
  for (size_t i = 1024; i < b.size(); ++i) ASSERT_EQ(b[i], 0) << i;
  CheckResult x = CheckIndexFile(idx());
  EXPECT_TRUE(x.problems.empty()) << Describe(x);
  EXPECT_EQ(x.entries.size(), 2u);
}

// A changing close writes the header again, and when its last node write
// begins at the first node it carries the header area there too: the bytes
// between the header record and the first node must stay as they were,
// whatever they hold, and the fields must be the final ones. One key changes
// the first node alone; thirty split it into new nodes after the old end.
TEST_F(FileTest, AChangingCloseKeepsTheHeaderAreaAndWritesTheFinalFields) {
  for (int added : {1, 30}) {
    SCOPED_TRACE(added);
    // MakeIndex creates the file, and creation refuses a path that exists, so the second round
    // must remove the first round's index.
    std::filesystem::remove(idx());
    MakeIndex();
    Bytes b = ReadFile(idx());
    // Neighbouring bytes differ (193 at offset 64, 200 at 65), so an area that was zeroed, shifted
    // or only partly kept would show. The header record in bytes 0 to 63 is left alone so that the
    // open still accepts the file.
    for (size_t i = 64; i < 512; ++i) b[i] = static_cast<uint8_t>(i * 7 + 1);
    WriteFile(idx(), b);
    ASSERT_EQ(opnfil(2, idx().c_str(), 2), 0);
    for (int i = 0; i < added; ++i) {
      std::string k = "K" + std::to_string(100 + i);
      k.resize(32, ' ');
      ASSERT_EQ(addkey(2, k.data(), 9, 0), 0);
    }
    ASSERT_EQ(clsfil(2, 0), 0);
    const Bytes a = ReadFile(idx());
    ASSERT_GE(a.size(), 1024u);
    EXPECT_TRUE(std::equal(b.begin() + 64, b.begin() + 512, a.begin() + 64));
    EXPECT_EQ(a[16], 0) << "update_flag";
    EXPECT_EQ(U32(a, 20), 1u + added) << "key_count";
    // Holds because extend_size is 0 here: no space is claimed past the last node. With one key
    // added the node ends at 1023 and the file has 1024 bytes.
    EXPECT_EQ(U32(a, 28) + 1, a.size()) << "logical_end";
    // The checker wants the header area zero: look at the tree in a copy.
    Bytes copy = a;
    std::fill(copy.begin() + 64, copy.begin() + 512, 0);
    WriteFile(Path("copy.idx"), copy);
    CheckResult x = CheckIndexFile(Path("copy.idx"));
    EXPECT_TRUE(x.problems.empty()) << Describe(x);
    EXPECT_EQ(x.entries.size(), 1u + added);
  }
}

TEST_F(FileTest, FileNumbersAreChecked) {
  uint8_t key[32] = {};
  EXPECT_EQ(addkey(8, key, 1, 0), kErrBadFileNumber);
  EXPECT_EQ(addkey(-1, key, 1, 0), kErrBadFileNumber);
  EXPECT_EQ(addkey(3, key, 1, 0), kErrNotOpen);
  // Calls that return a position or a value use 0 for failure and leave the reason in
  // storage_error; addkey and clsfil return the error itself. Number 8 is out of range, while 3 is
  // valid but has no file.
  EXPECT_EQ(eqlkey(3, key), 0);
  EXPECT_EQ(storage_error, kErrNotOpen);
  EXPECT_EQ(newvrec(3, 10), 0);
  EXPECT_EQ(storage_error, kErrNotOpen);
  EXPECT_EQ(clsfil(3, 0), kErrNotOpen);
  EXPECT_EQ(clsfil(8, 0), kErrBadFileNumber);
}

// A started kit holds its three blocks; a stopped one refuses work.
TEST(KitStartTest, StartParametersMemoryAndStop) {
  heap_host::Install();
  // The arguments are node buffers, files and sectors per node. Two buffers are refused where
  // three are enough, and each refused start must leave no block held.
  EXPECT_EQ(intree(2, 8, 4), kErrBadStart);
  EXPECT_EQ(intree(12, -1, 4), kErrBadStart);
  EXPECT_EQ(intree(12, 8, 0), kErrBadStart);
  EXPECT_EQ(intisam(12, 41, 4), kErrTooManyFiles);
  EXPECT_TRUE(HeldBlocks().empty());

  ASSERT_EQ(intisam(12, 40, 4), 0);
  EXPECT_EQ(HeldBlocks().size(), 3u);
  int used = 0;
  for (int i = 0; i < kAllocSlots; ++i) used += AllocSlot(i) != nullptr;
  EXPECT_EQ(used, 3) << "seven slots stay for the module's own buffers";
  // A second start is refused even with valid parameters; the kit must be stopped first.
  EXPECT_EQ(intree(kKitNodeBuffers, kKitFileCount, kKitSectors), kErrAlreadyStarted);
  EXPECT_EQ(clisam(), 0);
  EXPECT_TRUE(HeldBlocks().empty());

  uint8_t key[32] = {};
  EXPECT_EQ(addkey(2, key, 1, 0), kErrNotStarted);
  EXPECT_EQ(frskey(2, key), 0);
  EXPECT_EQ(storage_error, kErrNotStarted);
  EXPECT_EQ(rdvrec(1, 262, key, 32), kErrNotStarted);
  // On a stopped kit, calls that create, open or close a file report a bad file number, unlike the
  // key and record calls above, which report kErrNotStarted.
  EXPECT_EQ(creidx(2, "/tmp/never", 32, 0, 0, 0, 0, 2), kErrBadFileNumber);
  EXPECT_EQ(credat(1, "/tmp/never", 32, 0, 6), kErrBadFileNumber);
  EXPECT_EQ(opnfil(2, "/tmp/never", 2), kErrBadFileNumber);
  EXPECT_EQ(clsfil(2, 0), kErrBadFileNumber);
  EXPECT_EQ(clisam(), 0) << "stopping a stopped kit";

  // Node buffers of 171 sectors do not fit 65,535 bytes three times over.
  testing::internal::CaptureStdout();
  // With sectors of 128 bytes, 171 * 128 * 3 is 65,664, just over the limit; 170 sectors would
  // give 65,280. The parameters pass the start checks, so the failure comes from the allocation.
  EXPECT_EQ(intree(3, 8, 171), kErrNoMemory);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "myCalloc: cnt * sz too big");
  EXPECT_TRUE(HeldBlocks().empty()) << "blocks already taken go back";
}

}  // namespace
}  // namespace kit_test
