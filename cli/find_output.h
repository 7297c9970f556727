// The forms in which `kx find` prints an answer. Every kind of query prints
// the same way: the default is the page numbers on one line, separated by
// single blanks, in the module's order, then a line end (an empty line when
// no page was found).
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/page_titles.h"
#include "cli/query_plan.h"

enum class FindForm {
  kList,     // 1 2 3
  kTitles,   // one page a line: where it is and its title (hit_lines.h)
  kCount,    // the number of pages
  kJson,     // {"query": ..., "postfix": [...], "pages": [...], "titles": [...]}
  kRaw,      // the module's result text exactly, no line end added
  kExplain,  // the postfix queries that would run, and how kx combines them
};

struct FindAnswer {
  std::string query;               // as the user wrote it
  QueryPlan plan;                  // what went to the module
  std::vector<std::string> pages;  // page numbers, in the module's order
  std::string raw;                 // the module's text (a query of one call)
};

// Prints `answer` in `form`. `pages` (BASE.pages; null: not asked for) adds
// the titles to the JSON object; kTitles takes them from there too.
void PrintAnswer(std::ostream &out, FindForm form, const FindAnswer &answer,
                 const PagesIndex *pages);

// The page numbers of a module result text, in its order.
std::vector<std::string> PageNumbers(std::string_view text);

// `text` as a JSON string, quotes included. Bytes that are not valid UTF-8
// are read as Latin-1, as the text folding reads them.
std::string JsonString(std::string_view text);
