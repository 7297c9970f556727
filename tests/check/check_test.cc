// The checker against hand-built files: the sound fixtures pass, and each
// kind of damage gives its message.
#include "check/check.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "tests/check/file_builder.h"
#include "tests/support/scratch_dir.h"

namespace {

using namespace checktest;

// Runs the checker on byte images built in memory, and at the end on real files through RunCheck.
// Sound images come from the builder helpers; a table row then damages a fresh copy, and the
// report must hold one exact line. Reports separate problems, which make a file unsound, from
// notes, which do not, and from the summary. Index, data file and the pair are tested in turn,
// then truncation, the message cap and the command's exit codes.
bool HasProblem(const CheckReport &r, const std::string &line) {
  return std::find(r.problems.begin(), r.problems.end(), line) != r.problems.end();
}

// Each line gets its own newline, so an empty list gives an empty string and one comparison covers
// number, order and text of the lines.
std::string Lines(const std::vector<std::string> &lines) {
  std::string all;
  for (const std::string &l : lines) all += l + "\n";
  return all;
}

// The stream is a temporary, closed at the end of the statement, so the bytes are written out
// before RunCheck opens the file.
void WriteFile(const std::string &path, const Bytes &b) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char *>(b.data()), static_cast<long>(b.size()));
}

TEST(CheckSound, FixturesPassWithTheirSummaries) {
  const CheckReport idx = CheckIndexImage("t.idx", SoundIndex());
  EXPECT_TRUE(idx.sound()) << Lines(idx.problems);
  // The three nodes are two leaves and the branch above them; the free node is counted apart.
  EXPECT_EQ(Lines(idx.summary), "t.idx: 4 keys, 3 nodes in 2 levels, 1 free nodes\n");

  const CheckReport dat = CheckDataImage("t.dat", SoundData());
  EXPECT_TRUE(dat.sound()) << Lines(dat.problems);
  EXPECT_TRUE(dat.notes.empty()) << Lines(dat.notes);
  EXPECT_EQ(Lines(dat.summary),
            "t.dat: 2 records, 1 free pieces, 1 space-index nodes in 1 levels, 0 free nodes\n");

  // The pair is checked with the same data image but another index, whose record positions point
  // into that image.
  const CheckReport base = CheckBaseImages("t", SoundBaseIndex(), SoundData());
  EXPECT_TRUE(base.sound()) << Lines(base.problems);
  EXPECT_TRUE(base.notes.empty()) << Lines(base.notes);
}

TEST(CheckSound, FreshFilesPass) {
  Bytes idx;
  // A header alone is a complete empty index: no root, no keys, and a logical end at the last byte
  // of the header area.
  WriteHeader(idx, HeaderFields());
  EXPECT_TRUE(CheckIndexImage("e.idx", idx).sound());
  EXPECT_EQ(idx.size(), 512u);

  // The header area is one node long, whatever the node size.
  Bytes small;
  HeaderFields one_sector;
  one_sector.node_size = 128;
  one_sector.key_length = 4;
  // Ends are offsets of the last byte, not sizes, so a header area of one 128-byte node ends at
  // 127.
  one_sector.logical_end = 127;
  WriteHeader(small, one_sector);
  EXPECT_TRUE(CheckIndexImage("s.idx", small).sound());

  Bytes dat;
  HeaderFields h = DataFileHeader();
  h.file_mode = 2;
  WriteHeader(dat, h);
  const CheckReport r = CheckDataImage("e.dat", dat);
  EXPECT_TRUE(r.sound()) << Lines(r.problems);
  EXPECT_EQ(Lines(r.summary),
            "e.dat: 0 records, 0 free pieces, 0 space-index nodes in 0 levels, 0 free nodes\n");
}

// What the format allows and the kit accepts passes: bit 0x10 of key_type
// is ignored in a data file too, and a record position is refused only
// when it is 0.
TEST(CheckSound, WhatTheFormatAllowsPasses) {
  Bytes dat = SoundData();
  PutU8(dat, 17, 0x10);
  const CheckReport d = CheckDataImage("t.dat", dat);
  EXPECT_TRUE(d.sound()) << Lines(d.problems);

  Bytes idx = SoundIndex();
  // Byte 14 of a leaf is the record position of its first entry. An index checked alone has no
  // data file to look the position up in; CheckBaseImages does that.
  PutU32Le(idx, 512 + 14, 0xFFFFFFFB);  // -5
  const CheckReport i = CheckIndexImage("t.idx", idx);
  EXPECT_TRUE(i.sound()) << Lines(i.problems);
}

// One row of a damage table, used for index and data files alike. The function changes the image
// in place, and the expected line must match in full, file name included.
struct Damage {
  const char *what;
  std::function<void(Bytes &)> damage;
  std::string problem;  // one line the report must hold
};

void ExpectDamage(const Damage &d, const Bytes &sound,
                  const std::function<CheckReport(const Bytes &)> &check) {
  // Damage goes to a copy, so rows don't add up and their order doesn't matter.
  Bytes b = sound;
  d.damage(b);
  const CheckReport r = check(b);
  EXPECT_FALSE(r.sound()) << d.what;
  // Other problems may stand beside the wanted one, since one changed field often breaks several
  // rules. Only stored lines are searched, so a line beyond the cap on messages would not be
  // found.
  EXPECT_TRUE(HasProblem(r, d.problem)) << d.what << ": wanted\n  " << d.problem << "\ngot\n"
                                        << Lines(r.problems);
}

TEST(CheckIndex, EachDamageIsReported) {
  const NodeGeometry g;
  // The sound index has its header at 0, leaves at 512 and 1024, their branch and root at 1536 and
  // a free node at 2048, ending at 2559. Node fields take 14 bytes and an entry 36, a 4-byte
  // position and a 32-byte key, so 1536 + 14 + 36 is the root's second child link. Links to the
  // next and previous node are at bytes 0 and 4 of a node, the entry count at 8 and the bytes used
  // at 10.
  const std::vector<Damage> cases = {
      {"format id", [](Bytes &b) { PutU16Le(b, 0, 98); }, "t.idx: format_id 98, expected 97"},
      {"file type", [](Bytes &b) { PutU16Le(b, 10, 2); },
       "t.idx: file_type 2, expected 1 (index file)"},
      {"not closed", [](Bytes &b) { PutU8(b, 16, 0xFF); },
       "t.idx: update_flag 0xff: not closed properly"},
      {"reserved", [](Bytes &b) { PutU8(b, 13, 1); },
       "t.idx: reserved bytes 12 to 15 not zero (byte 13 is 0x01)"},
      {"reserved 19", [](Bytes &b) { PutU8(b, 19, 2); },
       "t.idx: reserved byte 19 not zero (byte 19 is 0x02)"},
      {"header area", [](Bytes &b) { PutU8(b, 300, 5); },
       "t.idx: header area after the header record not zero (byte 300 is 0x05)"},
      {"branch slots", [](Bytes &b) { PutU16Le(b, 56, 12); },
       "t.idx: branch_slots 12, expected 13"},
      {"leaf bytes", [](Bytes &b) { PutU16Le(b, 50, 432); }, "t.idx: leaf_bytes 432, expected 436"},
      {"key type rule", [](Bytes &b) { PutU8(b, 17, 7); },
       "t.idx: key_type 7 has no comparison rule"},
      {"numeric keys", [](Bytes &b) { PutU8(b, 17, 2); },
       "t.idx: key_type 2: numeric and compressed keys are not checked"},
      {"members", [](Bytes &b) { PutU16Le(b, 60, 1); },
       "t.idx: member_count 1: files with members are not checked"},
      {"member number", [](Bytes &b) { PutU16Le(b, 62, 1); }, "t.idx: member_number 1, expected 0"},
      {"node size", [](Bytes &b) { PutU16Le(b, 2, 500); },
       "t.idx: node_size 500 is not a multiple of 128"},
      {"huge node size", [](Bytes &b) { PutU16Le(b, 2, 65280); },
       "t.idx: branch_bytes 498, expected 65266"},
      {"key length", [](Bytes &b) { PutU16Le(b, 58, 65); }, "t.idx: key_length 65 outside 1 to 64"},
      {"physical end", [](Bytes &b) { PutU32Le(b, 32, 3071); },
       "t.idx: physical_end 3071, expected 2559"},
      {"partial node",
       [](Bytes &b) {
         // Both ends move together, because physical_end must equal logical_end and would
         // otherwise be reported as well. Nodes end one below a multiple of 512, as 2559 does;
         // 2560 is one byte into a node.
         PutU32Le(b, 28, 2560);
         PutU32Le(b, 32, 2560);
       },
       "t.idx: logical_end 2560 does not end a whole node"},
      {"truncated", [](Bytes &b) { b.resize(2048); },
       "t.idx: file ends at 2048, before logical_end 2559"},
      {"trailing bytes", [](Bytes &b) { b.resize(2570); },
       "t.idx: file has 10 bytes after physical_end 2559"},
      {"key count", [](Bytes &b) { PutU32Le(b, 20, 5); },
       "t.idx: key_count 5, the leaves hold 4 keys"},
      {"keys swapped",
       [g](Bytes &b) {
         // The leaf is written again with its old high key and links (next 1024, previous 0), so
         // that only the order of the keys is wrong. AB must come before ABC.
         WriteLeaf(b, 512, g, {{"ABC", 300}, {"AB", 262}}, "ABC", 1024, 0);
       },
       "t.idx: node 512: keys out of order"},
      {"key above high key",
       [g](Bytes &b) {
         // The high key AB bounds the leaf from above, yet the leaf also holds ABC.
         WriteLeaf(b, 512, g, {{"AB", 262}, {"ABC", 300}}, "AB", 1024, 0);
       },
       "t.idx: node 512: key above the leaf's high key"},
      {"next leaf not above high key",
       [g](Bytes &b) {
         // The leaf's high key and the parent's entry are both raised to B2, so they still agree
         // with each other. What breaks is the boundary to leaf 1024, whose first key must lie
         // above B2.
         WriteLeaf(b, 512, g, {{"AB", 262}, {"ABC", 300}}, "B2", 1024, 0);
         WriteBranch(b, 1536, g, {{512, "B2"}, {1024, kTop}}, 0);
       },
       "t.idx: node 1024: first key not above the previous leaf's high key"},
      {"across leaves",
       [g](Bytes &b) {
         // ABC is already the last key of leaf 512. Keys must rise strictly from leaf to leaf, so
         // an equal key is refused too.
         WriteLeaf(b, 1024, g, {{"ABC", 400}, {"CAT", 500}}, kTop, 0, 512);
       },
       "t.idx: node 1024: first key not above the last key of the previous leaf"},
      {"parent range",
       [g](Bytes &b) {
         // A branch entry's key is the upper bound of its child. With the bound lowered to AB, key
         // ABC in leaf 512 falls outside it.
         WriteBranch(b, 1536, g, {{512, "AB"}, {1024, kTop}}, 0);
       },
       "t.idx: node 512: key outside the range of its parent entry"},
      {"high key above parent",
       [g](Bytes &b) {
         // The same damage as in the row before breaks a second rule: the leaf's own high key ABC
         // is above the parent's AB. Each row looks for one of the two lines.
         WriteBranch(b, 1536, g, {{512, "AB"}, {1024, kTop}}, 0);
       },
       "t.idx: node 512: high key above the key of its parent entry"},
      {"branch order",
       [g](Bytes &b) {
         // kTop is all 0xff, the highest key there is, so no entry may follow it.
         WriteBranch(b, 1536, g, {{512, kTop}, {1024, "ABC"}}, 0);
       },
       "t.idx: node 1536: keys out of order"},
      {"rightmost high key",
       [g](Bytes &b) {
         // ZZ is above both keys of the leaf, but that isn't enough: the last leaf must be open at
         // the top, so that any key has a leaf to belong to.
         WriteLeaf(b, 1024, g, {{"B1", 400}, {"CAT", 500}}, "ZZ", 0, 512);
       },
       "t.idx: node 1024: high key of the rightmost leaf is not all 0xff"},
      {"rightmost branch key",
       [g](Bytes &b) {
         // The same rule one level up: the last entry of the rightmost branch must take every key
         // above the others.
         WriteBranch(b, 1536, g, {{512, "ABC"}, {1024, "ZZ"}}, 0);
       },
       "t.idx: node 1536: last key of the rightmost node of its level is not all 0xff"},
      {"next link", [](Bytes &b) { PutU32Le(b, 512, 0); },
       "t.idx: node 512: next_node 0, expected 1024"},
      {"last next link", [](Bytes &b) { PutU32Le(b, 1024, 2048); },
       "t.idx: node 1024: next_node 2048, expected 0"},
      {"prev link", [](Bytes &b) { PutU32Le(b, 1028, 0); },
       "t.idx: node 1024: prev_node 0, expected 512"},
      {"branch prev", [](Bytes &b) { PutU32Le(b, 1540, 512); },
       "t.idx: node 1536: prev_node 512 in a non-leaf node, expected 0"},
      {"member byte", [](Bytes &b) { PutU8(b, 512 + 13, 1); },
       "t.idx: node 512: member byte 1, expected 0"},
      {"leaf flag", [](Bytes &b) { PutU8(b, 512 + 12, 7); },
       "t.idx: node 512: leaf_flag 7, expected 0 or 1"},
      {"entry count", [](Bytes &b) { PutU16Le(b, 512 + 8, 13); },
       "t.idx: node 512: entry_count 13 outside 0 to 12"},
      {"negative count", [](Bytes &b) { PutU16Le(b, 1024 + 8, 0xFFFF); },
       "t.idx: node 1024: entry_count -1 outside 0 to 12"},
      {"empty branch",
       [](Bytes &b) {
         // Count and bytes are both cleared to keep them consistent, leaving the empty branch as
         // the fault. A leaf may have no entries, but a branch needs at least one child to lead
         // to.
         PutU16Le(b, 1536 + 8, 0);
         PutU16Le(b, 1536 + 10, 0);
       },
       "t.idx: node 1536: entry_count 0 outside 1 to 13"},
      {"entry bytes", [](Bytes &b) { PutU16Le(b, 512 + 10, 70); },
       "t.idx: node 512: entry_bytes 70, expected 72"},
      {"record position", [](Bytes &b) { PutU32Le(b, 512 + 14, 0); },
       "t.idx: node 512: entry with record position 0"},
      {"root not a node", [](Bytes &b) { PutU32Le(b, 40, 513); },
       "t.idx: root_node 513 is not a node of the file"},
      {"child not a node", [](Bytes &b) { PutU32Le(b, 1536 + 14 + 36, 4096); },
       "t.idx: node 1536: entry 2: child 4096 is not a node of the file"},
      {"lost node", [](Bytes &b) { PutU32Le(b, 1536 + 14 + 36, 4096); },
       "t.idx: node 1024: neither in the tree nor on the free list"},
      {"tree cycle", [](Bytes &b) { PutU32Le(b, 1536 + 14 + 36, 1536); },
       "t.idx: node 1536: reached twice in the tree"},
      {"free form", [](Bytes &b) { PutU32Le(b, 2048 + 4, 0); },
       "t.idx: node 2048: free node with prev_node 0, expected -1"},
      {"free count", [](Bytes &b) { PutU16Le(b, 2048 + 8, 2); },
       "t.idx: node 2048: free node with entry_count 2, expected 0"},
      {"free cycle", [](Bytes &b) { PutU32Le(b, 2048, 2048); },
       "t.idx: node 2048: on the free list twice (the list has a cycle)"},
      {"free list into tree", [](Bytes &b) { PutU32Le(b, 2048, 512); },
       "t.idx: node 512: on the free list and in the tree"},
      {"free list off the area", [](Bytes &b) { PutU32Le(b, 2048, 9999); },
       "t.idx: free list: 9999 is not a node of the file"},
      {"free node dropped", [](Bytes &b) { PutU32Le(b, 24, 0); },
       "t.idx: node 2048: neither in the tree nor on the free list"},
  };
  const Bytes sound = SoundIndex();
  for (const Damage &d : cases) {
    ExpectDamage(d, sound, [](const Bytes &b) { return CheckIndexImage("t.idx", b); });
  }
}

TEST(CheckIndex, DepthRules) {
  const NodeGeometry g;
  // Root over a leaf and a non-leaf node: leaves at depths 1 and 2.
  Bytes uneven;
  HeaderFields h;
  h.key_count = 2;
  h.logical_end = 2559;
  h.root_node = 512;
  WriteHeader(uneven, h);
  // The second child is itself a branch, which puts leaf 2048 one level deeper than leaf 1024. The
  // two leaves are still linked to each other, so their chain agrees with the tree.
  WriteBranch(uneven, 512, g, {{1024, "B"}, {1536, kTop}}, 0);
  WriteLeaf(uneven, 1024, g, {{"AB", 9}}, "B", 2048, 0);
  WriteBranch(uneven, 1536, g, {{2048, kTop}}, 0);
  WriteLeaf(uneven, 2048, g, {{"CD", 9}}, kTop, 0, 1024);
  const CheckReport r = CheckIndexImage("u.idx", uneven);
  EXPECT_TRUE(HasProblem(r, "u.idx: node 2048: leaf at depth 2, the first leaf at depth 1"))
      << Lines(r.problems);

  // Ten non-leaf levels in a chain: the tenth is refused, not followed.
  Bytes deep;
  h.key_count = 1;
  // Ten branches and one leaf follow the header: 512 + 11 * 512 - 1 = 6143.
  h.logical_end = 512 + 11 * 512 - 1;
  WriteHeader(deep, h);
  for (int level = 0; level < 10; ++level) {
    // Level 0 is the root at 512 and level 9 sits at 5120, each pointing at the node behind it;
    // the leaf comes last, at 5632.
    WriteBranch(deep, 512 + 512 * static_cast<size_t>(level), g, {{1024 + 512 * level, kTop}}, 0);
  }
  WriteLeaf(deep, 512 + 10 * 512, g, {{"AB", 9}}, kTop, 0, 0);
  const CheckReport d = CheckIndexImage("d.idx", deep);
  EXPECT_TRUE(HasProblem(d, "d.idx: node 5120: more than 9 non-leaf levels")) << Lines(d.problems);

  // Nine non-leaf levels are allowed.
  PutU32Le(deep, 28, 512 + 10 * 512 - 1);
  PutU32Le(deep, 32, 512 + 10 * 512 - 1);
  // The root moves on to 1024. Branches 1024 to 5120 are then nine levels, and node 512 is free to
  // become the leaf.
  PutU32Le(deep, 40, 1024);
  // The old leaf at 5632 is cut off, since bytes after physical_end would be reported.
  deep.resize(512 + 10 * 512);
  WriteLeaf(deep, 512, g, {{"AB", 9}}, kTop, 0, 0);  // moves the leaf to the top of the file
  // The last branch now points back to the leaf at 512. Nodes may lie in any order in the file;
  // only the links count.
  WriteBranch(deep, 512 + 9 * 512, g, {{512, kTop}}, 0);
  const CheckReport ok = CheckIndexImage("d.idx", deep);
  EXPECT_TRUE(ok.sound()) << Lines(ok.problems);
}

// Key type 1 compares from the last byte, so 4-byte page numbers stored low
// byte first sort by value.
TEST(CheckIndex, KeyTypeOneOrdersPageNumbers) {
  NodeGeometry g;
  g.key_length = 4;
  HeaderFields h;
  h.key_length = 4;
  h.key_type = 1;
  h.key_count = 2;
  h.logical_end = 1023;
  h.root_node = 512;
  Bytes b;
  WriteHeader(b, h);
  // Read low byte first the keys are 2 and 257, in order. The strings are given their length
  // because they contain zero bytes. Both entries may name record 23, as sharing is a matter for
  // the base check only.
  WriteLeaf(b, 512, g,
            {{std::string("\x02\x00\x00\x00", 4), 23}, {std::string("\x01\x01\x00\x00", 4), 23}},
            kTop, 0, 0);
  EXPECT_TRUE(CheckIndexImage("k.idx", b).sound());
  PutU8(b, 17, 0x11);  // bit 0x10 is ignored
  EXPECT_TRUE(CheckIndexImage("k.idx", b).sound());
  // With key type 0 the first bytes decide, and 2 before 1 is out of order: the same bytes are
  // sound or not depending on the rule in the header.
  PutU8(b, 17, 0);
  EXPECT_TRUE(HasProblem(CheckIndexImage("k.idx", b), "k.idx: node 512: keys out of order"));
}

TEST(CheckData, EachDamageIsReported) {
  // Writes the first space-index entry: a 2-byte space and a 4-byte piece position, high byte
  // first, unlike the low-first header fields. The key starts right at byte 14, with no record
  // position before it.
  auto entry_key = [](Bytes &b, uint16_t space, uint32_t pos) {
    PutU16Be(b, kSpaceNode + 14, space);
    PutU32Be(b, kSpaceNode + 16, pos);
  };
  // Each piece has a 6-byte header before its position: marker at -6, space at -4, length at -2.
  // The next piece is at position + space + 6: 262 + 32 + 6 = 300, then 300 + 40 + 6 = 346, 346 +
  // 256 + 6 = 608, and 608 + 32 - 1 = 639 is the logical end. A space of 30 in the first record
  // therefore leads to 298, where no marker stands.
  const std::vector<Damage> cases = {
      {"file type", [](Bytes &b) { PutU16Le(b, 10, 1); },
       "t.dat: file_type 1, expected 2 (variable-length data file)"},
      {"node size", [](Bytes &b) { PutU16Le(b, 2, 512); },
       "t.dat: node_size 512, expected 128 or 256"},
      {"key length", [](Bytes &b) { PutU16Le(b, 58, 8); }, "t.dat: key_length 8, expected 6"},
      {"dup flag", [](Bytes &b) { PutU8(b, 18, 0); }, "t.dat: dup_flag 0, expected 1"},
      {"members", [](Bytes &b) { PutU16Le(b, 60, 2); }, "t.dat: member_count 2, expected 0"},
      {"leaf slots", [](Bytes &b) { PutU16Le(b, 54, 39); }, "t.dat: leaf_slots 39, expected 40"},
      {"bad marker", [](Bytes &b) { PutU16Le(b, kFreePiece - 6, 0x1234); },
       "t.dat: piece 300: marker 0x1234 is none of 0xfafa, 0xfdfd, 0xfbfb"},
      {"past logical end", [](Bytes &b) { PutU16Le(b, kRecord2 - 4, 64); },
       "t.dat: piece 608: space 64 runs past logical_end 639"},
      {"header past logical end",
       [](Bytes &b) {
         // The header of piece 608 takes bytes 602 to 607, so an end at 604 cuts through it. Both
         // ends and the file size change together, leaving no mismatch between them.
         PutU32Le(b, 28, 604);
         PutU32Le(b, 32, 604);
         b.resize(605);
       },
       "t.dat: piece 608: header runs past logical_end 604"},
      {"gap in chain", [](Bytes &b) { PutU16Le(b, kRecord1 - 4, 30); },
       "t.dat: piece 298: marker 0x0000 is none of 0xfafa, 0xfdfd, 0xfbfb"},
      {"length above space", [](Bytes &b) { PutU16Le(b, kRecord1 - 2, 33); },
       "t.dat: record 262: length 33 above its space 32"},
      {"free with length", [](Bytes &b) { PutU16Le(b, kFreePiece - 2, 3); },
       "t.dat: free piece 300: length 3, expected 0"},
      {"node piece size", [](Bytes &b) { PutU16Le(b, kSpaceNode - 2, 200); },
       "t.dat: node piece 346: space 256 and length 200, expected 256"},
      {"written body missing", [](Bytes &b) { b.resize(kRecord2 + 4); },
       "t.dat: piece 608: body lies past the end of the file (612 bytes)"},
      {"entry names a record", [entry_key](Bytes &b) { entry_key(b, 32, kRecord1); },
       "t.dat: space-index entry (32, 262): the piece is a record, not free"},
      {"entry names a node", [entry_key](Bytes &b) { entry_key(b, 256, kSpaceNode); },
       "t.dat: space-index entry (256, 346): the piece is a space-index node, not free"},
      {"entry space", [entry_key](Bytes &b) { entry_key(b, 41, kFreePiece); },
       "t.dat: space-index entry (41, 300): the piece has space 40"},
      {"entry nowhere", [entry_key](Bytes &b) { entry_key(b, 40, 301); },
       "t.dat: space-index entry (40, 301): no piece at that position"},
      {"key count", [](Bytes &b) { PutU32Le(b, 20, 0); },
       "t.dat: key_count 0, the leaves hold 1 keys"},
      {"alloc count", [](Bytes &b) { PutU32Le(b, 36, 1); },
       "t.dat: alloc_count 1 below the 2 records of the file"},
      {"root not a node piece", [](Bytes &b) { PutU32Le(b, 40, kFreePiece); },
       "t.dat: root_node 300 is not a node of the file"},
      {"node piece outside the tree", [](Bytes &b) { PutU32Le(b, 40, 0); },
       "t.dat: node 346: neither in the tree nor on the free list"},
  };
  const Bytes sound = SoundData();
  for (const Damage &d : cases) {
    ExpectDamage(d, sound, [](const Bytes &b) { return CheckDataImage("t.dat", b); });
  }
}

TEST(CheckData, FreePiecesWithoutEntriesAreNotes) {
  // A piece an allocation took and that was never written keeps its free
  // marker without an entry: a note, not a fault.
  Bytes b = SoundData();
  // Entry count, entry bytes and the header's key count all go to zero, so the space index is a
  // consistent empty leaf while piece 300 keeps its free marker.
  PutU16Le(b, kSpaceNode + 8, 0);
  PutU16Le(b, kSpaceNode + 10, 0);
  PutU32Le(b, 20, 0);
  const CheckReport r = CheckDataImage("t.dat", b);
  EXPECT_TRUE(r.sound()) << Lines(r.problems);
  EXPECT_EQ(Lines(r.notes),
            "t.dat: 1 free pieces without a space-index entry (taken by an allocation and never "
            "written, or lost)\n");

  // A record appended at the end and never written has no body on disk yet.
  Bytes tail = SoundData();
  // Length 0 marks the record as never written, which is what makes the absent body acceptable;
  // with its length kept, the same cut is reported as a body past the end of the file.
  PutU16Le(tail, kRecord2 - 2, 0);
  tail.resize(kRecord2);
  const CheckReport t = CheckDataImage("t.dat", tail);
  EXPECT_TRUE(t.sound()) << Lines(t.problems);
}

TEST(CheckBase, EachBrokenReferenceIsReported) {
  // The base index is a single leaf at 512, with CAT in slot 0 and SAT in slot 1. Their record
  // positions are therefore at 526 and 562.
  auto point = [](Bytes &idx, int slot, uint32_t pos) { PutU32Le(idx, 512 + 14 + 36 * slot, pos); };
  // Unlike Damage, a row here may change either file, since a reference can break at both ends.
  struct Case {
    const char *what;
    std::function<void(Bytes &, Bytes &)> damage;
    std::string problem;
  };
  // Each line is reported under the index name and the key, even where the data file was changed.
  // In the "no terminator" row, 32 digits fill the record's whole space of 32, leaving no room for
  // an end mark.
  const std::vector<Case> cases = {
      {"free piece", [point](Bytes &i, Bytes &) { point(i, 0, kFreePiece); },
       "t.IDX: key CAT: record 300 is free space"},
      {"node piece", [point](Bytes &i, Bytes &) { point(i, 1, kSpaceNode); },
       "t.IDX: key SAT: record 346 is a space-index node"},
      {"no piece", [point](Bytes &i, Bytes &) { point(i, 1, 999); },
       "t.IDX: key SAT: record 999 is no piece of the data file"},
      {"shared record", [point](Bytes &i, Bytes &) { point(i, 1, kRecord1); },
       "t.IDX: key SAT: record 262 belongs to another key too"},
      {"never written", [](Bytes &, Bytes &d) { PutU16Le(d, kRecord2 - 2, 0); },
       "t.IDX: key SAT: record 608 was never written"},
      {"not a page list", [](Bytes &, Bytes &d) { PutText(d, kRecord1, "1  2"); },
       "t.IDX: key CAT: record 262 holds no page list"},
      {"no terminator", [](Bytes &, Bytes &d) { PutText(d, kRecord2, std::string(32, '7')); },
       "t.IDX: key SAT: record 608 holds no page list"},
      {"odd length", [](Bytes &, Bytes &d) { PutU16Le(d, kRecord2 - 2, 4); },
       "t.IDX: key SAT: record 608 holds no page list"},
  };
  for (const Case &c : cases) {
    Bytes idx = SoundBaseIndex(), dat = SoundData();
    c.damage(idx, dat);
    const CheckReport r = CheckBaseImages("t", idx, dat);
    EXPECT_TRUE(HasProblem(r, c.problem)) << c.what << ": got\n" << Lines(r.problems);
  }
  // A record no key points at is space lost by a failed update: a note.
  Bytes idx = SoundBaseIndex(), dat = SoundData();
  // Both keys now name record 262, so nothing refers to 608. The sharing is a problem of its own;
  // only the notes are compared here.
  point(idx, 1, kRecord1);
  const CheckReport r = CheckBaseImages("t", idx, dat);
  EXPECT_EQ(Lines(r.notes),
            "t.IDX: 1 records of the data file belong to no key (space lost by a failed update)\n");
}

// Every shorter prefix of a sound file is a damaged file: it must be reported,
// and never read outside its bytes (the fuzz target covers random damage).
TEST(CheckRobust, EveryTruncationIsReported) {
  const Bytes idx = SoundIndex(), dat = SoundData(), base_idx = SoundBaseIndex();
  // Starts with the empty file and stops one byte short of the full one, so even the loss of the
  // last byte must be noticed.
  for (size_t n = 0; n < idx.size(); ++n) {
    EXPECT_FALSE(CheckIndexImage("t.idx", Bytes(idx.begin(), idx.begin() + n)).sound()) << n;
  }
  for (size_t n = 0; n < dat.size(); ++n) {
    const Bytes cut(dat.begin(), dat.begin() + static_cast<long>(n));
    EXPECT_FALSE(CheckDataImage("t.dat", cut).sound()) << n;
    // The index stays whole, so the fault can come only from the shortened data file.
    EXPECT_FALSE(CheckBaseImages("t", base_idx, cut).sound()) << n;
  }
}

TEST(CheckRobust, MessagesAreCapped) {
  Bytes b = SoundIndex();
  const int blocks = 200;
  // 200 further blocks lie inside the declared file: the end becomes 2559 + 200 * 512 = 104959.
  // The resize fills them with zeros, and neither the tree nor the free list reaches them, which
  // gives one problem each.
  PutU32Le(b, 28, 2559 + blocks * 512);
  PutU32Le(b, 32, 2559 + blocks * 512);
  b.resize(2560 + blocks * 512);
  const CheckReport r = CheckIndexImage("t.idx", b);
  // The count goes on past the cap while the stored lines stop at it, so a verdict can still give
  // the full number.
  EXPECT_EQ(r.problem_count, blocks);
  EXPECT_EQ(r.problems.size(), static_cast<size_t>(kCheckMaxProblems));
}

TEST(RunCheck, ChoosesTheCheckByNameAndPrintsTheVerdict) {
  const ScratchDir dir("kxcheck");
  WriteFile(dir.File("t.IDX"), SoundBaseIndex());
  WriteFile(dir.File("t.DAT"), SoundData());
  Bytes broken = SoundIndex();
  // Only the key count is wrong (9 for 4 keys), so exactly one problem is expected in the output
  // below.
  PutU32Le(broken, 20, 9);
  WriteFile(dir.File("b.Idx"), broken);

  std::ostringstream out;
  // A name without an extension stands for a base: .IDX and .DAT are added and both are checked.
  // The exit code is 0 when sound and 1 when there are problems.
  EXPECT_EQ(RunCheck(dir.File("t"), out), 0);
  const std::string t = dir.File("t");
  EXPECT_EQ(out.str(), t + ".IDX: 2 keys, 1 nodes in 1 levels, 0 free nodes\n" + t +
                           ".DAT: 2 records, 1 free pieces, 1 space-index nodes in 1 levels, 0 "
                           "free nodes\n" +
                           t + ": sound\n");

  out.str("");
  EXPECT_EQ(RunCheck(dir.File("t.DAT"), out), 0);
  EXPECT_NE(out.str().find(": sound\n"), std::string::npos);

  out.str("");
  const std::string b = dir.File("b.Idx");
  // The extension is matched whatever its case, and the file is checked as an index alone.
  // Problems are printed first, then the summary, then the verdict.
  EXPECT_EQ(RunCheck(b, out), 1);
  EXPECT_EQ(out.str(), b + ": key_count 9, the leaves hold 4 keys\n" + b +
                           ": 4 keys, 3 nodes in 2 levels, 1 free nodes\n" + b + ": 1 problem\n");

  out.str("");
  // Failure to open the index doesn't stop the run: the data file is tried too, and each failure
  // counts as a problem.
  EXPECT_EQ(RunCheck(dir.File("missing"), out), 1);
  const std::string m = dir.File("missing");
  EXPECT_EQ(out.str(), m + ".IDX: cannot open: No such file or directory\n" + m +
                           ".DAT: cannot open: No such file or directory\n" + m + ": 2 problems\n");

  out.str("");
  EXPECT_EQ(RunCheck(dir.File("."), out), 1);  // a directory is no index
  out.str("");
  // An empty name gives 2, which keeps a wrong call apart from a check that found problems.
  EXPECT_EQ(RunCheck("", out), 2);
}

}  // namespace
