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

// The heap host, recording the services called and serving values from cells.
struct RecordingHost : heap_host::HeapHost {
  std::deque<std::string> texts;  // stable addresses, like the cells
  std::deque<ValueCell> cells;
  std::string result;             // text of the value handed to service 9
  uint16_t bool_answer = 1;       // service 21
  uint16_t flag_seen = 0xFFFF;    // flag given to service 24
  bool fetch_gives_value = true;  // service 24 answers with a value

  RecordingHost() {
    record = true;
    set_result = [this](ValueRef value) { result = value->text; };
    to_long = [](ValueRef value) { return static_cast<int32_t>(atoi(value->text)); };
    make_value = [this](const char *text) { return Value(text); };
    to_bool = [this](ValueRef) { return bool_answer; };
    fetch_text = [this](int flag, ValueRef source) {
      flag_seen = static_cast<uint16_t>(flag);
      return fetch_gives_value ? Value(source->text) : nullptr;
    };
  }
  RecordingHost(const RecordingHost &) = delete;
  RecordingHost &operator=(const RecordingHost &) = delete;

  ValueRef Value(const std::string &text) {
    texts.push_back(text);
    cells.push_back(ValueCell{texts.back().c_str()});
    return &cells.back();
  }

  // The services called, memory apart, in order.
  std::vector<int> Calls() const {
    std::vector<int> calls;
    for (uint16_t s : services) {
      if (s != kSvcAlloc && s != kSvcFree) calls.push_back(s);
    }
    return calls;
  }
};

class CommandTest : public BuildTest {
 protected:
  void SetUp() override {
    BuildTest::SetUp();
    heap_host::Install(&host_);
    ExternInit = 1;
  }
  void TearDown() override {
    BuildTest::TearDown();  // a build left open ends through this host
    heap_host::Install();
    ExternInit = 0;
  }

  // Calls the command named `name` with `args` and returns its result text.
  std::string Call(const char *name, const std::vector<std::string> &args) {
    std::vector<ValueRef> refs;
    for (const std::string &a : args) refs.push_back(host_.Value(a));
    host_.services.clear();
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
    EXPECT_EQ(host_.Calls(), (std::vector<int>{16, 9}));
  }
  EXPECT_FALSE(Exists("ix.DAT"));
}

TEST_F(CommandTest, NextCallsServicesInOrder) {
  host_.bool_answer = 0x0100;  // handed on whole, not cut to 8 bits
  EXPECT_EQ(Call("KxNext", {"7", "some words", "x"}), "#17 KxCrNext: not init");
  EXPECT_EQ(host_.Calls(), (std::vector<int>{21, 24, 11, 1, 16, 9}));
  EXPECT_EQ(host_.flag_seen, 0x0100);
}

TEST_F(CommandTest, NextWithoutAFetchedValueIsAnEmptyPage) {
  host_.fetch_gives_value = false;
  EXPECT_EQ(Call("KxNext", {"7", "ignored", "0"}), "#17 KxCrNext: not init");
  EXPECT_EQ(host_.Calls(), (std::vector<int>{21, 24, 11, 16, 9}));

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
  EXPECT_EQ(host_.Calls().front(), 21);
  ASSERT_EQ(Call("KxEnd", {}), "");
  EXPECT_EQ(host_.Calls(), (std::vector<int>{16, 9}));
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
  EXPECT_EQ(host_.Calls(), (std::vector<int>{16, 9}));
  EXPECT_FALSE(Exists("ix.DAT"));
}

}  // namespace
}  // namespace build_test
