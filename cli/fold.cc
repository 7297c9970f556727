#include "cli/fold.h"

#include <array>
#include <cstdint>
#include <cstring>

#include "cli/fold_plugin.h"
#include "cli/plugin.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

constexpr size_t kCacheLimit = 1 << 16;  // words kept folded before the cache starts again

// The pieces of a text that are folded apart are separated by ASCII white
// space, which folds to itself.
constexpr bool IsSpace(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Plain text is looked at eight bytes at a time.
constexpr uint64_t kEachByte = 0x0101010101010101;
constexpr uint64_t kHighBits = 0x8080808080808080;

uint64_t Word(const char *p) {
  uint64_t word;
  memcpy(&word, p, sizeof word);
  return word;
}

#ifdef __SSE2__
// And sixteen at a time where the processor has the instructions for it.
constexpr size_t kBlock = sizeof(__m128i);

__m128i Block(const char *p) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); }

// True when sixteen ASCII bytes hold one that folds to something else: a
// control byte other than tab, line feed, carriage return and form feed, or
// DEL. Text has line ends everywhere; they do not count here.
bool BlockChanges(const char *p) {
  const __m128i bytes = Block(p);
  const auto is = [&](char c) { return _mm_cmpeq_epi8(bytes, _mm_set1_epi8(c)); };
  const __m128i kept =
      _mm_or_si128(_mm_or_si128(is('\t'), is('\n')), _mm_or_si128(is('\r'), is('\f')));
  // Signed compare: every byte is below 0x80.
  const __m128i control = _mm_cmplt_epi8(bytes, _mm_set1_epi8(0x20));
  return _mm_movemask_epi8(_mm_or_si128(_mm_andnot_si128(kept, control), is(0x7F))) != 0;
}
#endif

bool IsAscii(std::string_view text) {
  uint64_t high = 0;
  size_t i = 0;
#ifdef __SSE2__
  __m128i high_block = _mm_setzero_si128();
  for (; i + kBlock <= text.size(); i += kBlock) {
    high_block = _mm_or_si128(high_block, Block(text.data() + i));
  }
  if (_mm_movemask_epi8(high_block) != 0) return false;
#endif
  for (; i + sizeof high <= text.size(); i += sizeof high) high |= Word(text.data() + i);
  if ((high & kHighBits) != 0) return false;
  for (; i < text.size(); i++) {
    if (static_cast<unsigned char>(text[i]) >= 0x80) return false;
  }
  return true;
}

// True when a word of eight ASCII bytes holds one that is not its own fold:
// a byte below 0x20 or 0x7F (tab and line ends among them, which fold to
// themselves but are rare enough to be looked at one by one).
bool MayChange(uint64_t word) {
  const uint64_t below_blank = (word - 0x20 * kEachByte) & ~word & kHighBits;
  const uint64_t del = word ^ (0x7F * kEachByte);
  return (below_blank | ((del - kEachByte) & ~del & kHighBits)) != 0;
}

// Appends plain ASCII text with its control bytes blanked: one copy, then a
// table look-up for each byte of the blocks and words that may hold one.
void AppendAscii(std::string_view text, std::string &out) {
  static constexpr auto kTable = [] {
    std::array<char, 128> table{};
    for (int c = 0; c < 128; c++) table[c] = kx::FoldedAscii(static_cast<unsigned char>(c));
    return table;
  }();
  const size_t start = out.size();
  out.append(text);
  char *p = out.data() + start;
  const auto fold = [&](size_t from, size_t to) {
    for (size_t i = from; i < to; i++) p[i] = kTable[static_cast<unsigned char>(p[i]) & 0x7F];
  };
  size_t i = 0;
#ifdef __SSE2__
  for (; i + kBlock <= text.size(); i += kBlock) {
    if (BlockChanges(p + i)) fold(i, i + kBlock);
  }
#endif
  for (; i + sizeof(uint64_t) <= text.size(); i += sizeof(uint64_t)) {
    if (MayChange(Word(p + i))) fold(i, i + sizeof(uint64_t));
  }
  fold(i, text.size());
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

TextFolder::TextFolder(FoldMode mode) : mode_(mode) {}

TextFolder::~TextFolder() = default;

bool TextFolder::FoldPiece(std::string_view piece, std::string &out) {
  const std::string key(piece);
  if (const auto hit = cache_.find(key); hit != cache_.end()) {
    out += hit->second;
    return true;
  }
  if (!transliterator_) {
    // Made when the first text that is not plain ASCII comes: a command that
    // meets none never loads the plugin and the Unicode library behind it.
    std::string why;
    const auto make = reinterpret_cast<decltype(&KxNewTransliteratorV1)>(
        kx::PluginEntry("kx-fold.so", KX_FOLD_PLUGIN_ENTRY, why));
    if (make != nullptr) transliterator_.reset(make(&why));
    if (!transliterator_) {
      error_ = "text folding is not available (" + why + ")";
      return false;
    }
  }
  std::string folded = transliterator_->Fold(piece);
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
      out += kx::FoldedAscii(static_cast<unsigned char>(in[end]));
    at = end;
  }
  return true;
}

std::string TextFolder::Fold(std::string_view in) {
  std::string out;
  if (!Fold(in, out)) out.clear();
  return out;
}
