// The frame of kxbuild's commands: the command table, the order in which each
// command calls the host's services, and what each hands back.
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "build_fixture.h"
#include "frame/services.h"

namespace build_test {
namespace {

// A host that records the services called and serves values from cells.
struct RecordingHost {
  std::vector<int> calls;
  std::deque<std::string> texts;  // stable addresses, like the cells
  std::deque<ValueCell> cells;
  std::string result;             // text of the value handed to service 9
  uint16_t bool_answer = 1;       // service 21
  uint16_t flag_seen = 0xFFFF;    // flag given to service 24
  bool fetch_gives_value = true;  // service 24 answers with a value

  ValueRef Value(const std::string &text) {
    texts.push_back(text);
    cells.push_back(ValueCell{texts.back().c_str()});
    return &cells.back();
  }
};

RecordingHost *gHost;

intptr_t RecordingDispatch(unsigned service, ...) {
  va_list args;
  va_start(args, service);
  intptr_t result = 0;
  if (service != 3 && service != 4) gHost->calls.push_back(service);
  switch (service) {
    case 3:
      result = reinterpret_cast<intptr_t>(HostBlockAlloc(va_arg(args, unsigned)));
      break;
    case 4:
      HostBlockFree(va_arg(args, void *));
      break;
    case 9:
      gHost->result = va_arg(args, ValueRef)->text;
      break;
    case 11:
      result = atoi(va_arg(args, ValueRef)->text);
      break;
    case 16:
      result = reinterpret_cast<intptr_t>(gHost->Value(va_arg(args, const char *)));
      break;
    case 21:
      result = gHost->bool_answer;
      break;
    case 24: {
      gHost->flag_seen = static_cast<uint16_t>(va_arg(args, int));
      ValueRef source = va_arg(args, ValueRef);
      if (gHost->fetch_gives_value) result = reinterpret_cast<intptr_t>(gHost->Value(source->text));
      break;
    }
  }
  va_end(args);
  return result;
}

class CommandTest : public BuildTest {
 protected:
  void SetUp() override {
    BuildTest::SetUp();
    FrameUseDispatcher(RecordingDispatch);
    gHost = &host_;
    ExternInit = 1;
  }
  void TearDown() override {
    FrameUseDispatcher(TestDispatch);
    BuildTest::TearDown();
    ExternInit = 0;
  }

  // Calls the command named `name` with `args` and returns its result text.
  std::string Call(const char *name, const std::vector<std::string> &args) {
    std::vector<ValueRef> refs;
    for (const std::string &a : args) refs.push_back(host_.Value(a));
    host_.calls.clear();
    for (const CommandEntry *e = ModuleCommands; e->name != nullptr; e++) {
      if (strcmp(e->name, name) == 0) {
        EXPECT_EQ(e->entry(static_cast<int16_t>(refs.size()), refs.data()), 1);
        return host_.result;
      }
    }
    ADD_FAILURE() << "no command " << name;
    return "";
  }

  RecordingHost host_;
};

TEST(CommandTable, ListsBeginNextEndThenAZeroEntry) {
  // The entries are packed: copy each field out before comparing it.
  struct Fields {
    const char *name;
    CommandFn entry;
    uint16_t first, second;
  };
  auto fields = [](int i) {
    const CommandEntry &e = ModuleCommands[i];
    return Fields{e.name, e.entry, e.first_word, e.second_word};
  };
  const char *names[] = {"KxBegin", "KxNext", "KxEnd"};
  for (int i = 0; i < 3; i++) {
    const Fields f = fields(i);
    EXPECT_STREQ(f.name, names[i]);
    EXPECT_NE(f.entry, nullptr);
    EXPECT_EQ(f.first, 0);
    EXPECT_EQ(f.second, 2);
  }
  const Fields end = fields(3);
  EXPECT_EQ(end.name, nullptr);
  EXPECT_EQ(end.entry, nullptr);
  EXPECT_EQ(end.first, 0);
  EXPECT_EQ(end.second, 0);
  EXPECT_EQ(ModuleStart(), 1);
}

TEST_F(CommandTest, WrongArgumentCountsDoNoWork) {
  struct Case {
    const char *command;
    std::vector<std::string> args;
    std::string result;
  } cases[] = {
      {"KxBegin", {"ix", "stop.txt"}, "#16 KxBegin: arg cnt err"},
      {"KxBegin", {"ix", "stop.txt", "1", "x"}, "#16 KxBegin: arg cnt err"},
      {"KxNext", {"1", "text"}, "#16 KxNext: arg cnt err"},
      {"KxEnd", {"x"}, "#16 KxEnd: arg cnt err"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.result);
    EXPECT_EQ(Call(c.command, c.args), c.result);
    EXPECT_EQ(host_.calls, (std::vector<int>{16, 9}));
  }
  EXPECT_FALSE(Exists("ix.DAT"));
}

TEST_F(CommandTest, NextCallsServicesInOrder) {
  host_.bool_answer = 0x0100;  // handed on whole, not cut to 8 bits
  EXPECT_EQ(Call("KxNext", {"7", "some words", "x"}), "#17 KxCrNext: not init");
  EXPECT_EQ(host_.calls, (std::vector<int>{21, 24, 11, 1, 16, 9}));
  EXPECT_EQ(host_.flag_seen, 0x0100);
}

TEST_F(CommandTest, NextWithoutAFetchedValueIsAnEmptyPage) {
  host_.fetch_gives_value = false;
  EXPECT_EQ(Call("KxNext", {"7", "ignored", "0"}), "#17 KxCrNext: not init");
  EXPECT_EQ(host_.calls, (std::vector<int>{21, 24, 11, 16, 9}));

  WriteFile("stop.txt", "");
  ASSERT_EQ(Call("KxBegin", {"ix", "stop.txt", "1"}), "");
  EXPECT_EQ(Call("KxNext", {"7", "ignored", "0"}), "");
  host_.fetch_gives_value = true;
  EXPECT_EQ(Call("KxNext", {"8", "found", "0"}), "");
  EXPECT_EQ(Call("KxEnd", {}), "");
  EXPECT_EQ(Lists({"ignored", "found"}), (std::vector<std::string>{"-", "8"}));
}

TEST_F(CommandTest, BeginConvertsTheFlagFirstAndUsesItsLow8Bits) {
  WriteFile("stop.txt", "");
  ASSERT_EQ(Call("KxBegin", {"ix", "stop.txt", "0"}), "");
  EXPECT_EQ(host_.calls.front(), 21);
  ASSERT_EQ(Call("KxEnd", {}), "");
  EXPECT_EQ(host_.calls, (std::vector<int>{16, 9}));
  EXPECT_TRUE(HeldBlocks().empty());

  host_.bool_answer = 0x0100;  // low 8 bits 0: no replace
  EXPECT_EQ(Call("KxBegin", {"ix", "stop.txt", "1"}), "#12 KxCrBegin: file exists: ");
  host_.bool_answer = 0x0101;
  EXPECT_EQ(Call("KxBegin", {"ix", "stop.txt", "1"}), "");
  EXPECT_EQ(Call("KxEnd", {}), "");
}

TEST_F(CommandTest, BeginBeforeInitDoesNothingAndRepeatsTheResult) {
  ExternInit = 0;
  strcpy(ResultBuf, "#17 KxCrNext: not init");
  EXPECT_EQ(Call("KxBegin", {"ix", "stop.txt", "1"}), "#17 KxCrNext: not init");
  EXPECT_EQ(Call("KxBegin", {"ix"}), "#17 KxCrNext: not init");
  EXPECT_EQ(host_.calls, (std::vector<int>{16, 9}));
  EXPECT_FALSE(Exists("ix.DAT"));
}

}  // namespace
}  // namespace build_test
