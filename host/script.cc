/*
 * Runs a script of one statement per line against a Host of its own and writes the results to a
 * stream. SplitStatement cuts a line into words, and Runner takes the first as load, unload, host
 * or else a command of a loaded module. What module entries leave behind goes through Report, and
 * failures through Fail, which makes the final status 1 but lets the next line run; an interrupt
 * seen by Report ends the reading. Modules still loaded at the end are unloaded, the last loaded
 * first, and a build left open is ended before its module goes.
 */
#include "host/script.h"

#include <unistd.h>

#include <charconv>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include "host/host.h"

namespace kx {
namespace {

// Gives the same file name that Module::Name() reports, so a path can be compared with the loaded
// modules before it is loaded.
std::string ImageName(const std::string &path) {
  return std::filesystem::path(path).filename().string();
}

// The commands that begin and end a build: between them the index files are
// open.
constexpr const char *kBeginCommand = "KxBegin";
constexpr const char *kEndCommand = "KxEnd";

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads the quoted text that starts at line[*i] (the opening quote) into
// `word`, leaving *i after the closing quote.
bool ReadQuoted(std::string_view line, size_t *i, std::string *word, std::string *error) {
  // *i is moved only on success; after an error, `word` may hold the part read so far.
  size_t at = *i + 1;
  while (at < line.size() && line[at] != '"') {
    char c = line[at++];
    if (c != '\\') {
      word->push_back(c);
      continue;
    }
    // A backslash as the last character ends the loop and is reported below as a missing closing
    // quote.
    if (at >= line.size()) break;
    char e = line[at++];
    switch (e) {
      case '\\':
        word->push_back('\\');
        break;
      case '"':
        word->push_back('"');
        break;
      case 'n':
        word->push_back('\n');
        break;
      case 'r':
        word->push_back('\r');
        break;
      case 't':
        word->push_back('\t');
        break;
      case 'f':
        word->push_back('\f');
        break;
      case 'v':
        word->push_back('\v');
        break;
      case 'x': {
        // Both digits are looked up with a bounds check, so a line ending in \x or \x4 is an
        // error. \x41 gives 4 * 16 + 1 = 65, the letter A.
        int high = at < line.size() ? HexDigit(line[at]) : -1;
        int low = at + 1 < line.size() ? HexDigit(line[at + 1]) : -1;
        if (high < 0 || low < 0) {
          *error = "bad quoting: \\x needs two hex digits";
          return false;
        }
        word->push_back(static_cast<char>(high * 16 + low));
        at += 2;
        break;
      }
      default:
        *error = std::string("bad quoting: unknown escape \\") + e;
        return false;
    }
  }
  if (at >= line.size()) {
    *error = "bad quoting: text has no closing quote";
    return false;
  }
  ++at;  // the closing quote
  // Text such as "a"b is refused instead of being read as two words; the end of the line is as
  // good as a blank.
  if (at < line.size() && !IsBlank(line[at])) {
    *error = "bad quoting: closing quote not followed by a blank";
    return false;
  }
  *i = at;
  return true;
}

// The whole text must be a decimal number that fits: signs, blanks, trailing characters and
// overflow give false. *value may have changed even then, as "12x" stores 12 before it is refused.
bool ParseCount(const std::string &text, uint64_t *value) {
  const char *end = text.data() + text.size();
  auto [p, ec] = std::from_chars(text.data(), end, *value);
  return ec == std::errc() && p == end && !text.empty();
}

bool ParseByte(const std::string &text, uint8_t *value) {
  uint64_t n = 0;
  // The range is tested before the value is narrowed; otherwise 256 would pass as 0.
  if (!ParseCount(text, &n) || n > 255) return false;
  *value = static_cast<uint8_t>(n);
  return true;
}

// Like ParseCount, but a leading minus is accepted.
bool ParseInt(const std::string &text, int *value) {
  const char *end = text.data() + text.size();
  auto [p, ec] = std::from_chars(text.data(), end, *value);
  return ec == std::errc() && p == end && !text.empty();
}

// One run of a script.
class Runner {
 public:
  Runner(std::ostream &out, const ScriptOptions &options) : out_(out) {
    host_.WatchTerminal(options.watch_terminal);
  }

  void Run(std::istream &in) {
    std::string line;
    // stopped_ is tested first, so no further line is read after an interrupt.
    while (!stopped_ && std::getline(in, line)) {
      // Blank lines and comments count too, so the number matches the line in the script's text.
      ++line_number_;
      // Lets scripts with CR LF line ends work; the CR would otherwise become part of the last
      // word.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      Statement(line);
    }
    // Failures while the remaining modules are unloaded carry this in place of a line number.
    // Unload removes the module from the list, which ends the loop.
    where_ = "at end";
    while (!modules_.empty()) Unload(modules_.size() - 1);
    out_.flush();
  }

  int Status() const { return failed_ ? 1 : 0; }

 private:
  // failed_ is never reset, so one failure anywhere decides the status.
  void Fail(const std::string &text) {
    out_ << "! " << where_ << ": " << text << "\n";
    failed_ = true;
  }

  void Statement(std::string_view line) {
    size_t start = 0;
    while (start < line.size() && IsBlank(line[start])) ++start;
    // A # begins a comment only as the first non-blank character; later in a line it is ordinary
    // text.
    if (start == line.size() || line[start] == '#') return;
    where_ = "line " + std::to_string(line_number_);
    std::vector<std::string> words;
    std::string error;
    if (!SplitStatement(line, &words, &error)) return Fail(error);
    // There is at least one word, because a non-blank character was found above. It may be empty
    // when written as "".
    const std::string &verb = words[0];
    std::vector<std::string> args(words.begin() + 1, words.end());
    if (verb == "load") return Load(args);
    if (verb == "unload") return UnloadStatement(args);
    if (verb == "host") return HostStatement(args);
    // The three verbs above are tested first, so a module command with one of those names cannot
    // be called from a script.
    Command(verb, args);
  }

  // Prints what an entry left behind; a command's result last.
  void Report(const std::string &name, const EntryOutcome &outcome, bool command) {
    // An entry that could not be run has nothing else to print, and the interrupt check is skipped
    // with the rest.
    if (!outcome.error.empty()) return Fail(outcome.error);
    if (!outcome.console.empty()) out_ << "console \"" << EscapeText(outcome.console) << "\"\n";
    for (const std::string &warning : outcome.warnings) Fail(name + ": " + warning);
    if (command && outcome.has_result) out_ << "-> \"" << EscapeText(outcome.result) << "\"\n";
    // Reading the flag clears it, so one Ctrl-C is reported once. Run still unloads the modules
    // afterwards.
    if (host_.TakeInterrupt()) {
      Fail("interrupted");
      stopped_ = true;
    }
  }

  std::optional<size_t> Find(const std::string &name) const {
    for (size_t i = 0; i < modules_.size(); ++i) {
      if (modules_[i]->Name() == name) return i;
    }
    return std::nullopt;
  }

  // Find with a failure line when there is no such module. The pointer belongs to modules_ and is
  // good until that module is unloaded.
  Module *Loaded(const std::string &name) {
    std::optional<size_t> i = Find(name);
    if (i) return modules_[*i].get();
    Fail("no module " + name + " is loaded");
    return nullptr;
  }

  // `usage` is appended directly to the statement's name and so brings its own leading blank.
  bool Arity(const std::string &statement, const std::vector<std::string> &args, size_t least,
             size_t most, const char *usage) {
    if (args.size() >= least && args.size() <= most) return true;
    Fail("usage: " + statement + usage);
    return false;
  }

  void Load(const std::vector<std::string> &args) {
    if (!Arity("load", args, 1, 1, " NAME")) return;
    std::string path = Host::FindImage(args[0]);
    // Statements address modules by file name alone, so a/kxbuild and b/kxbuild cannot be loaded
    // side by side; Find would reach only the first.
    if (Find(ImageName(path))) return Fail("a module " + ImageName(path) + " is already loaded");
    LoadResult loaded = host_.Load(path);
    if (!loaded.module) return Fail(loaded.error);
    const std::string name = loaded.module->Name();
    modules_.push_back(std::move(loaded.module));
    // Drops the count left by an earlier load of this name. The module stays loaded whatever its
    // init entry reported.
    unloaded_blocks_.erase(name);
    Report(name, modules_.back()->InitOutcome(), false);
  }

  // A build that a script began and did not end would leave its index
  // files unclosed (refused by every later open): it is ended here, with a
  // line that says so.
  void EndOpenBuild(size_t i) {
    Module &module = *modules_[i];
    // The mark is removed before KxEnd is called, so the call is made once even when it fails.
    if (open_builds_.erase(module.Name()) == 0) return;
    Fail("the build begun with KxBegin is still open: KxEnd is called");
    Report(module.Name(), module.Call(kEndCommand, {}), true);
  }

  void Unload(size_t i) {
    // Has to come first, while the module is still in modules_ and its commands can be called.
    EndOpenBuild(i);
    // Taken out of the list but kept alive here, because its name and block count are still read
    // after Unload(). The object goes when this function returns.
    std::unique_ptr<Module> module = std::move(modules_[i]);
    modules_.erase(modules_.begin() + static_cast<long>(i));
    EntryOutcome outcome = module->Unload();
    // Kept so that "host blocks NAME" can still tell what the module had not given back by the end
    // of its term entry.
    unloaded_blocks_[module->Name()] = module->Blocks();
    Report(module->Name(), outcome, false);
  }

  void UnloadStatement(const std::vector<std::string> &args) {
    if (!Arity("unload", args, 1, 1, " NAME")) return;
    std::optional<size_t> i = Find(args[0]);
    if (!i) return Fail("no module " + args[0] + " is loaded");
    Unload(*i);
  }

  void Command(const std::string &name, const std::vector<std::string> &args) {
    // When several modules have the command, the one loaded first gets the call.
    for (const auto &module : modules_) {
      if (module->HasCommand(name)) {
        EntryOutcome outcome = module->Call(name, args);
        // A build counts as open only when KxBegin handed over an empty result. With another text,
        // or none handed over, no KxEnd is forced at unload.
        if (name == kBeginCommand && outcome.has_result && outcome.result.empty()) {
          open_builds_.insert(module->Name());
        } else if (name == kEndCommand) {
          open_builds_.erase(module->Name());
        }
        return Report(module->Name(), outcome, true);
      }
    }
    Fail("unknown command " + name);
  }

  void HostStatement(const std::vector<std::string> &args) {
    if (args.empty()) {
      return Fail("usage: host fail-alloc|escape|event|blocks|commands|make-sets|init|term ...");
    }
    const std::string &what = args[0];
    std::vector<std::string> rest(args.begin() + 1, args.end());
    uint64_t count = 0;
    if (what == "fail-alloc") {
      if (!Arity("host fail-alloc", rest, 1, 1, " N|off")) return;
      if (rest[0] == "off") return host_.FailAllocAfter(std::nullopt);
      if (!ParseCount(rest[0], &count)) return Fail("host fail-alloc: bad count " + rest[0]);
      // With "host fail-alloc 3", three allocations are served and later ones fail until "host
      // fail-alloc off".
      host_.FailAllocAfter(count);
    } else if (what == "escape") {
      if (!Arity("host escape", rest, 1, 1, " N")) return;
      if (!ParseCount(rest[0], &count)) return Fail("host escape: bad count " + rest[0]);
      // The count is of quiet polls: with "host escape 2" the third poll reports the Escape.
      host_.InjectEscape(count);
    } else if (what == "event") {
      if (!Arity("host event", rest, 3, 3, " KIND CHAR N")) return;
      uint8_t kind = 0;
      uint8_t character = 0;
      if (!ParseByte(rest[0], &kind) || !ParseByte(rest[1], &character) ||
          !ParseCount(rest[2], &count)) {
        return Fail("host event: KIND and CHAR are 0 to 255, N a count");
      }
      host_.InjectEvent(count, kind, character);
    } else if (what == "blocks") {
      if (!Arity("host blocks", rest, 1, 1, " NAME")) return;
      long blocks = 0;
      // A loaded module gives its present count; only for one no longer loaded is the count saved
      // at its unload used.
      if (std::optional<size_t> i = Find(rest[0])) {
        blocks = modules_[*i]->Blocks();
      } else if (auto it = unloaded_blocks_.find(rest[0]); it != unloaded_blocks_.end()) {
        blocks = it->second;
      } else {
        return Fail("no module " + rest[0] + " was loaded");
      }
      out_ << "blocks " << rest[0] << " " << blocks << "\n";
    } else if (what == "commands") {
      if (!Arity("host commands", rest, 1, 1, " NAME")) return;
      Module *module = Loaded(rest[0]);
      if (module == nullptr) return;
      out_ << "commands " << module->Name();
      for (const std::string &command : module->Commands()) out_ << " " << command;
      out_ << "\n";
    } else if (what == "make-sets") {
      if (!Arity("host make-sets", rest, 0, 1, " [KEYTYPE]")) return;
      int key_type = 1;
      if (!rest.empty() && !ParseInt(rest[0], &key_type)) {
        return Fail("host make-sets: bad key type " + rest[0]);
      }
      std::string error = MakePageSets(key_type);
      if (!error.empty()) Fail("host make-sets: " + error);
    } else if (what == "init" || what == "term") {
      if (!Arity("host " + what, rest, 1, 1, " NAME")) return;
      Module *module = Loaded(rest[0]);
      if (module == nullptr) return;
      Report(module->Name(), what == "init" ? module->Init() : module->Term(), false);
    } else {
      Fail("unknown host statement " + what);
    }
  }

  std::ostream &out_;
  Host host_;
  // Declared after host_ and therefore destroyed before it, as a Module must not outlive its Host.
  // This holds even when Run is left by an exception.
  std::vector<std::unique_ptr<Module>> modules_;  // in load order
  std::map<std::string, long> unloaded_blocks_;   // blocks held after term, by name
  std::set<std::string> open_builds_;             // modules with a KxBegin not yet ended
  std::string where_;
  int line_number_ = 0;
  bool failed_ = false;
  bool stopped_ = false;
};

}  // namespace

// A blank line gives true and no words. After an error, the words before the bad one are still in
// `words`. For example, KxBegin idx "a b" gives three words, the last with its blank.
bool SplitStatement(std::string_view line, std::vector<std::string> *words, std::string *error) {
  words->clear();
  size_t i = 0;
  while (true) {
    while (i < line.size() && IsBlank(line[i])) ++i;
    if (i == line.size()) return true;
    std::string word;
    // Quoting and escapes count only where a word begins with the quote; a"b and a\n are taken as
    // they stand. "" gives an empty word, the way to pass an empty argument.
    if (line[i] == '"') {
      if (!ReadQuoted(line, &i, &word, error)) return false;
    } else {
      size_t start = i;
      while (i < line.size() && !IsBlank(line[i])) ++i;
      word.assign(line.substr(start, i - start));
    }
    words->push_back(std::move(word));
  }
}

// The escapes written are ones that ReadQuoted understands, so printed text can be put back into a
// script between quotes and gives the same bytes.
std::string EscapeText(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    // Needed for bytes from 0x80 up: as a signed char they would be negative and index outside
    // kHex below.
    unsigned char c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\f':
        out += "\\f";
        break;
      default:
        if (c >= 0x20 && c <= 0x7E) {
          out.push_back(ch);
        } else {
          // Always two digits, so a hex letter that follows in the text is not taken into the
          // escape. Byte 0xE9 becomes \xe9, and a vertical tab \x0b.
          out += "\\x";
          out.push_back(kHex[c >> 4]);
          out.push_back(kHex[c & 15]);
        }
    }
  }
  return out;
}

// Gives 0, or 1 when a failure line was printed. The Runner holds a Host for the length of the
// call, so the caller must not have one of its own alive: the second Host would throw.
int RunScript(std::istream &in, std::ostream &out, const ScriptOptions &options) {
  Runner runner(out, options);
  runner.Run(in);
  return runner.Status();
}

}  // namespace kx
