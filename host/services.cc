#include "host/services.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <limits>
#include <memory>
#include <sstream>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "frame/services.h"
#include "host/escape.h"

namespace kx::detail {
namespace {

// A host value: the cell a module sees, and the text it points at.
struct HostValue {
  ValueCell cell;
  std::string text;
  bool argument;  // a command argument: the module reads it, never releases it
};

struct Injection {
  uint64_t quiet_polls;
  uint8_t kind;
  uint8_t character;
};

struct ServiceState {
  EntryScope *scope = nullptr;
  // The values alive in the entry, and those dropped, kept for the next
  // values so that the calls of a build (a few values each) allocate
  // nothing. An entry holds a handful: they are searched from the newest.
  std::vector<std::unique_ptr<HostValue>> values;
  std::vector<std::unique_ptr<HostValue>> spare;
  std::unordered_map<void *, BlockAccount *> blocks;  // block -> owner
  std::optional<uint64_t> allocs_left;                // fault injection; nullopt serves all
  std::optional<Injection> injection;
};

ServiceState g;

void Warn(std::string text) {
  if (g.scope != nullptr) g.scope->warnings.push_back(std::move(text));
}

// Dropped values kept for reuse, and the most text one keeps room for.
constexpr size_t kSpareValues = 16;
constexpr size_t kSpareTextBytes = 1 << 20;

// Keeps `value` for a later NewValue, or lets it go.
void Spare(std::unique_ptr<HostValue> value) {
  if (g.spare.size() >= kSpareValues) return;
  if (value->text.capacity() > kSpareTextBytes) value->text = std::string();
  g.spare.push_back(std::move(value));
}

ValueRef NewValue(std::string_view text, bool argument) {
  std::unique_ptr<HostValue> value;
  if (g.spare.empty()) {
    value = std::make_unique<HostValue>();
  } else {
    value = std::move(g.spare.back());
    g.spare.pop_back();
  }
  value->text.assign(text);
  value->cell.text = value->text.c_str();
  value->argument = argument;
  ValueRef ref = &value->cell;
  g.values.push_back(std::move(value));
  return ref;
}

// Where `ref` is among the values alive, or values.size().
size_t Find(ValueRef ref) {
  for (size_t i = g.values.size(); i-- > 0;) {
    if (&g.values[i]->cell == ref) return i;
  }
  return g.values.size();
}

// The value behind `ref`, or null (and a warning naming `service`) when the
// host never made it or has dropped it.
HostValue *Known(ValueRef ref, int service) {
  const size_t at = Find(ref);
  if (at < g.values.size()) return g.values[at].get();
  Warn("service " + std::to_string(service) +
       " got a value the host never made or has already dropped");
  return nullptr;
}

// Drops the value behind `ref` (one Known has found).
void Drop(ValueRef ref) {
  const size_t at = Find(ref);
  if (at == g.values.size()) return;
  std::unique_ptr<HostValue> value = std::move(g.values[at]);
  g.values.erase(g.values.begin() + static_cast<std::ptrdiff_t>(at));
  Spare(std::move(value));
}

// Service 11: decimal with optional sign, clamped to 32 bits; no digits: 0.
int32_t ToLong(const std::string &text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int64_t value = 0;
  constexpr int64_t kLimit = int64_t{1} << 32;  // past either end of int32
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    if (value < kLimit) value = value * 10 + (text[i] - '0');
  }
  if (negative) value = -value;
  if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

// Service 21: false for "", "0" and "false" in any case.
bool ToBool(const std::string &text) {
  if (text.empty() || text == "0") return false;
  if (text.size() != 5) return true;
  static constexpr char kFalse[] = "false";
  for (size_t i = 0; i < 5; ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kFalse[i]) return true;
  }
  return false;
}

// Service 24 with the flag set: the whole file named by `path`.
std::string ReadPageFile(const std::string &path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream content;
  if (file) content << file.rdbuf();
  if (!file || file.bad()) {
    int err = errno;
    std::cout.flush();
    std::cerr << "kx: cannot read page file " << path << ": " << strerror(err) << std::endl;
    return "";
  }
  return content.str();
}

void *Alloc(unsigned bytes) {
  if (g.scope == nullptr || bytes == 0 || bytes > 0xFFFF) return nullptr;
  if (g.allocs_left) {
    if (*g.allocs_left == 0) return nullptr;
    --*g.allocs_left;
  }
  void *block = malloc(bytes);
  if (block == nullptr) return nullptr;
  g.blocks.emplace(block, g.scope->account);
  ++g.scope->account->blocks;
  return block;
}

void Free(void *block) {
  auto it = g.blocks.find(block);
  if (it == g.blocks.end() || g.scope == nullptr || it->second != g.scope->account) {
    Warn("service 4 got a block the host never gave this module");
    return;
  }
  --it->second->blocks;
  g.blocks.erase(it);
  free(block);
}

void Release(ValueRef ref) {
  HostValue *value = Known(ref, kSvcRelease);
  if (value == nullptr) return;
  if (value->argument) {
    Warn("service 1 got a command argument, which is not the module's to release");
    return;
  }
  Drop(ref);
}

void SetResult(ValueRef ref) {
  HostValue *value = Known(ref, kSvcSetResult);
  if (value == nullptr || g.scope == nullptr) return;
  if (value->argument) {
    g.scope->result = value->text;
    return;
  }
  // A made value goes with the handing over: its text moves, uncopied.
  g.scope->result = std::move(value->text);
  Drop(ref);
}

ValueRef MakeValue(const char *text) {
  if (text == nullptr) {
    Warn("service 16 got no text");
    return NewValue("", false);
  }
  return NewValue(text, false);
}

ValueRef FetchText(int flag, ValueRef source) {
  HostValue *value = Known(source, kSvcFetchText);
  if (value == nullptr) return nullptr;
  if (flag != 0) return NewValue(ReadPageFile(value->text), false);
  return NewValue(value->text, false);
}

void PollEvent(uint8_t *record) {
  if (record == nullptr) {
    Warn("service 39 got no event record");
    return;
  }
  uint8_t kind = 0;
  uint8_t character = 0;
  if (g.injection) {
    if (g.injection->quiet_polls > 0) {
      --g.injection->quiet_polls;
    } else {
      kind = g.injection->kind;
      character = g.injection->character;
      g.injection.reset();
    }
  } else if (TakeEscape()) {
    kind = kEventKindKey;
    character = kEventCharEscape;
  }
  memset(record, 0, kEventRecordSize);
  record[kEventKindOffset] = kind;
  record[kEventCharOffset] = character;
}

}  // namespace

intptr_t Dispatch(unsigned service, ...) {
  va_list args;
  va_start(args, service);
  intptr_t result = 0;
  switch (service) {
    case kSvcRelease:
      Release(va_arg(args, ValueRef));
      break;
    case kSvcAlloc:
      result = reinterpret_cast<intptr_t>(Alloc(va_arg(args, unsigned)));
      break;
    case kSvcFree:
      Free(va_arg(args, void *));
      break;
    case kSvcSetResult:
      SetResult(va_arg(args, ValueRef));
      break;
    case kSvcToLong: {
      HostValue *value = Known(va_arg(args, ValueRef), kSvcToLong);
      result = value != nullptr ? ToLong(value->text) : 0;
      break;
    }
    case kSvcMakeValue:
      result = reinterpret_cast<intptr_t>(MakeValue(va_arg(args, const char *)));
      break;
    case kSvcToBool: {
      HostValue *value = Known(va_arg(args, ValueRef), kSvcToBool);
      result = value != nullptr && ToBool(value->text) ? 1 : 0;
      break;
    }
    case kSvcFetchText: {
      int flag = va_arg(args, int);
      result = reinterpret_cast<intptr_t>(FetchText(flag, va_arg(args, ValueRef)));
      break;
    }
    case kSvcPollEvent:
      PollEvent(va_arg(args, uint8_t *));
      break;
    default:
      Warn("unknown service " + std::to_string(service));
      break;
  }
  va_end(args);
  return result;
}

void BeginEntry(EntryScope *scope) { g.scope = scope; }

void EndEntry() {
  for (std::unique_ptr<HostValue> &value : g.values) Spare(std::move(value));
  g.values.clear();
  g.scope = nullptr;
}

ValueRef MakeArgument(std::string_view text) { return NewValue(text, true); }

long FreeBlocksOf(BlockAccount *account) {
  long count = 0;
  for (auto it = g.blocks.begin(); it != g.blocks.end();) {
    if (it->second == account) {
      free(it->first);
      it = g.blocks.erase(it);
      ++count;
    } else {
      ++it;
    }
  }
  account->blocks = 0;
  return count;
}

void SetFailAlloc(std::optional<uint64_t> succeed) { g.allocs_left = succeed; }

void SetInjectedEvent(uint64_t quiet_polls, uint8_t kind, uint8_t character) {
  g.injection = Injection{quiet_polls, kind, character};
}

void ClearInjection() { g.injection.reset(); }

}  // namespace kx::detail
