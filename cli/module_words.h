// The module's own word rules, used on the host side: kx cuts query
// operands and reads stop-word lines exactly as kxbuild cuts page text, by
// linking the module's word routines (build/words.h).
#pragma once

#include <string>
#include <string_view>
#include <vector>

// The words of `text` as kxbuild would cut them (any length; a NUL ends the
// text).
std::vector<std::string> ModuleWords(std::string_view text);

// The index key of a word without its blank padding: the first 32
// characters, a-z upper-cased.
std::string WordKey(std::string_view word);

// True when `c` separates words.
bool IsWordDelimiter(char c);
