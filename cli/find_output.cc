/*
 * Turns one finished answer to a query into the text that goes to the output stream, in the form
 * the caller picked. PrintAnswer chooses a printer by form, and each printer reads the answer and,
 * where titles are wanted, a page index that may be null. Page numbers stay strings as PageNumbers
 * cut them from the result text and are parsed only to look a page up in the index. JSON text
 * passes through JsonString, which yields valid UTF-8 whatever bytes come in.
 */
#include "cli/find_output.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "cli/hit_lines.h"

namespace {

// The length of the valid UTF-8 sequence at the start of `text`, 0 if none.
size_t Utf8Length(std::string_view text) {
  // Reads the first byte unchecked, so `text` must not be empty; JsonString calls it only with
  // text left.
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  size_t length = 0;
  uint32_t min = 0;
  uint32_t code = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, min = 0x80, code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, min = 0x800, code = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, min = 0x10000, code = lead & 0x07;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text counts as invalid, and its lead byte is then read as
  // Latin-1.
  if (text.size() < length) return 0;
  for (size_t i = 1; i < length; i++) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    code = (code << 6) | (byte(i) & 0x3F);
  }
  // `min` refuses overlong forms: E0 80 80 decodes to 0, below 0x800. Surrogates and codes above
  // 0x10FFFF are no characters either.
  if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

void PrintList(std::ostream &out, const std::vector<std::string> &pages) {
  for (size_t i = 0; i < pages.size(); i++) out << (i > 0 ? " " : "") << pages[i];
  out << '\n';
}

// Gives 0 when the text does not start with a number or the number does not fit.
int64_t PageNumber(const std::string &page) {
  int64_t number = 0;
  std::from_chars(page.data(), page.data() + page.size(), number);
  return number;
}

std::string TitleOf(const PagesIndex &index, const std::string &page) {
  const auto found = index.pages.find(PageNumber(page));
  return found == index.pages.end() ? std::string() : found->second.title;
}

// Without an index an empty one stands in, so that TitleLines still gets the page numbers.
void PrintTitles(std::ostream &out, const std::vector<std::string> &pages,
                 const PagesIndex *index) {
  std::vector<int64_t> numbers;
  for (const std::string &page : pages) numbers.push_back(PageNumber(page));
  for (const std::string &line : TitleLines(index != nullptr ? *index : PagesIndex(), numbers)) {
    out << line << '\n';
  }
}

void PrintExplain(std::ostream &out, const QueryPlan &plan) {
  // A lone call needs no number, as there is nothing to combine; several are numbered from 1, and
  // the combining line follows them.
  if (plan.calls.size() == 1) {
    out << plan.calls[0] << '\n';
    return;
  }
  for (size_t i = 0; i < plan.calls.size(); i++)
    out << '#' << i + 1 << ' ' << plan.calls[i] << '\n';
  if (!plan.calls.empty()) out << plan.CombineText() << '\n';
}

void PrintJson(std::ostream &out, const FindAnswer &answer, const PagesIndex *titles) {
  out << "{\"query\": " << JsonString(answer.query) << ", \"postfix\": [";
  for (size_t i = 0; i < answer.plan.calls.size(); i++) {
    out << (i > 0 ? ", " : "") << JsonString(answer.plan.calls[i]);
  }
  out << "]";
  if (answer.plan.calls.size() > 1)
    out << ", \"combined\": " << JsonString(answer.plan.CombineText());
  out << ", \"pages\": [";
  // Written without quotes, as JSON numbers, so each page string must be plain digits.
  for (size_t i = 0; i < answer.pages.size(); i++) out << (i > 0 ? ", " : "") << answer.pages[i];
  out << "]";
  if (titles != nullptr) {
    out << ", \"titles\": [";
    for (size_t i = 0; i < answer.pages.size(); i++) {
      out << (i > 0 ? ", " : "") << JsonString(TitleOf(*titles, answer.pages[i]));
    }
    out << "]";
    // A base of several documents: where each page is.
    if (titles->documents.size() > 1) {
      // Both lists are built in one pass and stay parallel to "pages": a page missing from the
      // index, or with a negative document, gets null in each.
      std::string documents;
      std::string in_document;
      for (size_t i = 0; i < answer.pages.size(); i++) {
        const auto found = titles->pages.find(PageNumber(answer.pages[i]));
        const bool known = found != titles->pages.end() && found->second.document >= 0;
        documents += (i > 0 ? ", " : "") +
                     (known ? JsonString(titles->documents[found->second.document].name)
                            : std::string("null"));
        in_document += (i > 0 ? ", " : "") +
                       (known ? std::to_string(found->second.page_in_document) : "null");
      }
      out << ", \"documents\": [" << documents << "], \"pages_in_document\": [" << in_document
          << "]";
    }
  }
  out << "}\n";
}

}  // namespace

std::vector<std::string> PageNumbers(std::string_view text) {
  std::vector<std::string> pages;
  size_t at = 0;
  while (at < text.size()) {
    // Without a further blank, find gives npos, which min cuts to the end of the text. Blanks in a
    // row add no empty page: "3  17" gives "3" and "17".
    const size_t end = std::min(text.find(' ', at), text.size());
    if (end > at) pages.emplace_back(text.substr(at, end - at));
    at = end + 1;
  }
  return pages;
}

std::string JsonString(std::string_view text) {
  std::string out = "\"";
  while (!text.empty()) {
    const auto c = static_cast<unsigned char>(text[0]);
    if (c >= 0x80) {
      const size_t length = Utf8Length(text);
      if (length > 0) {
        out.append(text.substr(0, length));
        text.remove_prefix(length);
      } else {  // Latin-1: the code point is the byte
        // Two bytes hold any code from 0x80 to 0xFF: E9 becomes C3 A9.
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
        text.remove_prefix(1);
      }
      continue;
    }
    text.remove_prefix(1);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c != 0x7F) {
      out += static_cast<char>(c);
    } else {  // JSON's short forms where it has them
      const char *shorts = "\nn\rr\tt\bb\ff";
      const char *found = c != 0 ? strchr(shorts, c) : nullptr;
      char escaped[8];
      if (found != nullptr && (found - shorts) % 2 == 0) {
        snprintf(escaped, sizeof escaped, "\\%c", found[1]);
      } else {
        snprintf(escaped, sizeof escaped, "\\u%04x", c);
      }
      out += escaped;
    }
  }
  return out + "\"";
}

void PrintAnswer(std::ostream &out, FindForm form, const FindAnswer &answer,
                 const PagesIndex *titles) {
  switch (form) {
    case FindForm::kList:
      PrintList(out, answer.pages);
      break;
    case FindForm::kTitles:
      PrintTitles(out, answer.pages, titles);
      break;
    case FindForm::kCount:
      out << answer.pages.size() << '\n';
      break;
    case FindForm::kJson:
      PrintJson(out, answer, titles);
      break;
    case FindForm::kRaw:
      out << answer.raw;
      break;
    case FindForm::kExplain:
      PrintExplain(out, answer.plan);
      break;
  }
}
