// kx-fold.so: the transliterator of text folding, ICU's behind
// kx::Transliterator.
#include "cli/fold_plugin.h"

#include <memory>

#include <unicode/translit.h>
#include <unicode/unistr.h>
#include <unicode/utypes.h>

namespace {

// Decomposition first, so that a letter and its marks are taken apart the
// same way whether the text came composed or not; marks that the Latin rules
// leave are dropped rather than made into blanks inside a word.
constexpr const char *kRules = "NFD; Any-Latin; Latin-ASCII; [:Mn:] Remove";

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

class IcuTransliterator final : public kx::Transliterator {
 public:
  explicit IcuTransliterator(std::unique_ptr<icu::Transliterator> rules)
      : rules_(std::move(rules)) {}

  std::string Fold(std::string_view piece) override {
    icu::UnicodeString text = Decode(piece);
    rules_->transliterate(text);
    std::string folded;
    folded.reserve(static_cast<size_t>(text.length()));
    for (int32_t i = 0; i < text.length(); i++) {
      const char16_t unit = text.charAt(i);
      // Whatever is still not ASCII (symbols, scripts without Latin rules)
      // separates words, as a blank does.
      folded += unit < 0x80 ? kx::FoldedAscii(static_cast<unsigned char>(unit)) : ' ';
    }
    return folded;
  }

 private:
  std::unique_ptr<icu::Transliterator> rules_;
};

}  // namespace

extern "C" __attribute__((visibility("default"))) kx::Transliterator *KxNewTransliteratorV1(
    std::string *error) {
  try {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Transliterator> rules(
        icu::Transliterator::createInstance(kRules, UTRANS_FORWARD, status));
    if (U_FAILURE(status) || !rules) {
      *error = std::string("ICU transliterator ") + kRules + ": " + u_errorName(status);
      return nullptr;
    }
    return new IcuTransliterator(std::move(rules));
  } catch (...) {
    *error = "the transliterator cannot be made";
    return nullptr;
  }
}
