// Text folding: what kx does to a page before kxbuild sees it and to a query
// word before kxlook sees it, so that the module's own word rules (letters,
// digits and the backquote of ASCII) apply to text as people write it.
//
// The text form (the default) reads the bytes as UTF-8, any byte that is not
// part of a valid sequence as Latin-1, decomposes and transliterates to
// ASCII (Cicéron, CICÉRON and ciceron give one word, ß gives ss, Greek and
// Cyrillic words come out in Latin letters), and turns every character that
// is still not ASCII, and every control byte other than tab, line feed,
// carriage return and form feed, into a blank; an overstrike of formatted
// manual pages (letter, backspace, letter) keeps the letter once. The bytes
// form passes the bytes unchanged.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

namespace kx {
class Transliterator;
}

enum class FoldMode { kText, kBytes };

// "text" or "bytes", as BASE.info and the messages write it.
const char *FoldModeName(FoldMode mode);
bool ParseFoldMode(std::string_view name, FoldMode &mode);

// Folds texts one after the other with one transliterator, made when the
// first text that is not plain ASCII comes; it is in kx's plugin kx-fold.so
// (fold_plugin.h), loaded then. Pure ASCII texts take a fast path that only
// blanks control bytes and needs no plugin.
class TextFolder {
 public:
  explicit TextFolder(FoldMode mode = FoldMode::kText);
  ~TextFolder();
  TextFolder(const TextFolder &) = delete;
  TextFolder &operator=(const TextFolder &) = delete;

  FoldMode mode() const { return mode_; }

  // Replaces `out` with the folded `in`. False, with the reason in error(),
  // when the transliterator cannot be made (its plugin or its data missing).
  bool Fold(std::string_view in, std::string &out);
  std::string Fold(std::string_view in);  // "" when Fold above fails

  const std::string &error() const { return error_; }

 private:
  bool FoldPiece(std::string_view piece, std::string &out);

  FoldMode mode_;
  std::unique_ptr<kx::Transliterator> transliterator_;
  // Words that are not plain ASCII recur: each is transliterated once.
  std::unordered_map<std::string, std::string> cache_;
  std::string error_;
};
