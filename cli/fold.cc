#include "cli/fold.h"

#include <array>

#include <unicode/translit.h>
#include <unicode/unistr.h>
#include <unicode/utypes.h>

namespace {

// Decomposition first, so that a letter and its marks are taken apart the
// same way whether the text came composed or not; marks that the Latin rules
// leave are dropped rather than made into blanks inside a word.
constexpr const char *kRules = "NFD; Any-Latin; Latin-ASCII; [:Mn:] Remove";
constexpr size_t kCacheLimit = 1 << 16;  // words kept folded before the cache starts again

// What an ASCII byte becomes: itself, or a blank for a control byte other
// than tab, line feed, carriage return and form feed.
constexpr char AsciiByte(unsigned char c) {
  if (c == '\t' || c == '\n' || c == '\r' || c == '\f') return static_cast<char>(c);
  return c < 0x20 || c == 0x7F ? ' ' : static_cast<char>(c);
}

// The pieces of a text that are folded apart are separated by ASCII white
// space, which folds to itself.
constexpr bool IsSpace(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

bool IsAscii(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// Appends plain ASCII text with its control bytes blanked: one copy, then
// one table look-up a byte.
void AppendAscii(std::string_view text, std::string &out) {
  static constexpr auto kTable = [] {
    std::array<char, 128> table{};
    for (int c = 0; c < 128; c++) table[c] = AsciiByte(static_cast<unsigned char>(c));
    return table;
  }();
  const size_t start = out.size();
  out.append(text);
  char *p = out.data() + start;
  for (size_t i = 0; i < text.size(); i++) p[i] = kTable[static_cast<unsigned char>(p[i]) & 0x7F];
}

// Overstrikes as formatted manual pages write bold and underlined letters
// ("B\bB", "_\bB"): the backspace and the character before it go, so that
// the letter stays once. Other backspaces become blanks later.
std::string WithoutOverstrikes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (c == '\b' && !out.empty() && static_cast<unsigned char>(out.back()) > 0x20 &&
        static_cast<unsigned char>(out.back()) < 0x7F) {
      out.pop_back();
    } else {
      out += c;
    }
  }
  return out;
}

bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The code point of the UTF-8 sequence at `at` and its length, or 0 when
// the bytes there are no valid sequence (overlong, a surrogate, beyond
// U+10FFFF, cut short).
size_t DecodeSequence(std::string_view text, size_t at, UChar32 &cp) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[at + i]); };
  const unsigned char c = byte(0);
  size_t length;
  unsigned char low = 0x80, high = 0xBF;  // bounds of the second byte
  if (c >= 0xC2 && c <= 0xDF) {
    length = 2;
    cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    length = 3;
    cp = c & 0x0F;
    if (c == 0xE0) low = 0xA0;
    if (c == 0xED) high = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    length = 4;
    cp = c & 0x07;
    if (c == 0xF0) low = 0x90;
    if (c == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (at + length > text.size()) return 0;
  if (byte(1) < low || byte(1) > high) return 0;
  for (size_t i = 1; i < length; i++) {
    if (!IsContinuation(byte(i))) return 0;
    cp = (cp << 6) | (byte(i) & 0x3F);
  }
  return length;
}

// UTF-8 into UTF-16; a byte that begins no valid sequence is the Latin-1
// character of that number.
icu::UnicodeString Decode(std::string_view text) {
  icu::UnicodeString decoded;
  for (size_t at = 0; at < text.size();) {
    const auto c = static_cast<unsigned char>(text[at]);
    UChar32 cp = c;
    const size_t length = c < 0x80 ? 1 : DecodeSequence(text, at, cp);
    if (length == 0) {
      cp = c;
      at++;
    } else {
      at += length;
    }
    decoded.append(cp);
  }
  return decoded;
}

}  // namespace

const char *FoldModeName(FoldMode mode) { return mode == FoldMode::kBytes ? "bytes" : "text"; }

bool ParseFoldMode(std::string_view name, FoldMode &mode) {
  if (name == "text") {
    mode = FoldMode::kText;
  } else if (name == "bytes") {
    mode = FoldMode::kBytes;
  } else {
    return false;
  }
  return true;
}

struct TextFolder::Transliterator {
  std::unique_ptr<icu::Transliterator> rules;
};

TextFolder::TextFolder(FoldMode mode) : mode_(mode) {}

TextFolder::~TextFolder() = default;

bool TextFolder::FoldPiece(std::string_view piece, std::string &out) {
  const std::string key(piece);
  if (const auto hit = cache_.find(key); hit != cache_.end()) {
    out += hit->second;
    return true;
  }
  if (!transliterator_) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Transliterator> rules(
        icu::Transliterator::createInstance(kRules, UTRANS_FORWARD, status));
    if (U_FAILURE(status) || !rules) {
      error_ = std::string("text folding is not available (ICU transliterator ") + kRules +
               ": " + u_errorName(status) + ")";
      return false;
    }
    transliterator_ = std::make_unique<Transliterator>(Transliterator{std::move(rules)});
  }
  icu::UnicodeString text = Decode(piece);
  transliterator_->rules->transliterate(text);
  std::string folded;
  folded.reserve(static_cast<size_t>(text.length()));
  for (int32_t i = 0; i < text.length(); i++) {
    const char16_t unit = text.charAt(i);
    // Whatever is still not ASCII (symbols, scripts without Latin rules)
    // separates words, as a blank does.
    folded += unit < 0x80 ? AsciiByte(static_cast<unsigned char>(unit)) : ' ';
  }
  out += folded;
  if (cache_.size() >= kCacheLimit) cache_.clear();
  cache_.emplace(key, std::move(folded));
  return true;
}

bool TextFolder::Fold(std::string_view in, std::string &out) {
  out.clear();
  if (mode_ == FoldMode::kBytes) {
    out.assign(in);
    return true;
  }
  std::string resolved;
  if (in.find('\b') != std::string_view::npos) {
    resolved = WithoutOverstrikes(in);
    in = resolved;
  }
  out.reserve(in.size());
  if (IsAscii(in)) {
    AppendAscii(in, out);
    return true;
  }
  for (size_t at = 0; at < in.size();) {
    size_t end = at;
    while (end < in.size() && !IsSpace(static_cast<unsigned char>(in[end]))) end++;
    const std::string_view piece = in.substr(at, end - at);
    if (IsAscii(piece)) {
      AppendAscii(piece, out);
    } else if (!FoldPiece(piece, out)) {
      return false;
    }
    for (; end < in.size() && IsSpace(static_cast<unsigned char>(in[end])); end++)
      out += AsciiByte(static_cast<unsigned char>(in[end]));
    at = end;
  }
  return true;
}

std::string TextFolder::Fold(std::string_view in) {
  std::string out;
  if (!Fold(in, out)) out.clear();
  return out;
}
