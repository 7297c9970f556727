#include "cli/hit_lines.h"

#include <algorithm>

namespace {

// Characters of a UTF-8 text, for columns.
size_t Width(const std::string &text) {
  return static_cast<size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

std::string PadLeft(const std::string &text, size_t width) {
  return std::string(width > Width(text) ? width - Width(text) : 0, ' ') + text;
}

std::string PadRight(const std::string &text, size_t width) {
  return text + std::string(width > Width(text) ? width - Width(text) : 0, ' ');
}

}  // namespace

std::vector<std::string> TitleLines(const PagesIndex &index, const std::vector<int64_t> &pages) {
  const bool several = index.documents.size() > 1;
  struct Row {
    std::string where;  // the document, or ""
    std::string number;
    const std::string *title = nullptr;
  };
  std::vector<Row> rows;
  size_t where_width = 0;
  size_t number_width = 0;
  for (const int64_t page : pages) {
    Row row;
    const auto entry = index.pages.find(page);
    if (entry == index.pages.end()) {
      row.number = std::to_string(page);
    } else if (several && entry->second.document >= 0) {
      row.where = index.documents[entry->second.document].name;
      row.number = std::to_string(entry->second.page_in_document);
      row.title = &entry->second.title;
    } else {
      row.number = std::to_string(page);
      row.title = &entry->second.title;
    }
    where_width = std::max(where_width, Width(row.where));
    number_width = std::max(number_width, row.number.size());
    rows.push_back(std::move(row));
  }
  std::vector<std::string> lines;
  for (const Row &row : rows) {
    std::string line;
    if (several) {
      line = row.where.empty()
                 ? PadRight("", where_width) + "    " + PadLeft(row.number, number_width)
                 : PadRight(row.where, where_width) + " p. " + PadLeft(row.number, number_width);
    } else {
      line = PadLeft(row.number, number_width);
    }
    if (row.title != nullptr && !row.title->empty()) line += "  " + *row.title;
    lines.push_back(std::move(line));
  }
  return lines;
}
