// What `kx find` prints for each page found, beyond its number: where the
// page is (its document and its page there) and its title, from BASE.pages.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/page_titles.h"

// One line per page, in the order given. A base of one document (or of the
// first BASE.pages form): the page's number, right-aligned, two blanks and
// its title. A base of several: the document as the build was given it,
// "p." and the page's number inside it, two blanks and the title, in
// aligned columns. A page that BASE.pages does not know has its number alone.
std::vector<std::string> TitleLines(const PagesIndex &index, const std::vector<int64_t> &pages);
