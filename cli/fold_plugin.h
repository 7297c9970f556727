// Between kx and its plugin kx-fold.so (cli/plugin.h), which holds the
// transliterator of text folding (fold.h) and the Unicode library behind it.
// kx folds plain ASCII itself and hands the plugin only the pieces of text
// that hold other bytes. kx and the plugin are built together: the interface
// is C++ and its version is in the name of the one exported function.
// Nothing thrown crosses it.
#pragma once

#include <string>
#include <string_view>

namespace kx {

// What an ASCII character becomes in folded text: itself, or a blank for a
// control character other than tab, line feed, carriage return and form
// feed.
constexpr char FoldedAscii(unsigned char c) {
  if (c == '\t' || c == '\n' || c == '\r' || c == '\f') return static_cast<char>(c);
  return c < 0x20 || c == 0x7F ? ' ' : static_cast<char>(c);
}

class Transliterator {
 public:
  virtual ~Transliterator() = default;
  // `piece` (no ASCII white space in it) folded: read as UTF-8, a byte that
  // begins no valid sequence as Latin-1, transliterated to ASCII, and what
  // is still not ASCII a blank; each character of the result as FoldedAscii
  // makes it.
  virtual std::string Fold(std::string_view piece) = 0;
};

}  // namespace kx

// A new transliterator, or null with the reason in `error` (the Unicode
// library's data missing); the caller deletes it.
#define KX_FOLD_PLUGIN_ENTRY "KxNewTransliteratorV1"
extern "C" kx::Transliterator *KxNewTransliteratorV1(std::string *error);
