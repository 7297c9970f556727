// Writes the index the way the builder lays it out: one NUL-terminated
// page-list record per word (stored length a multiple of 32) in q.DAT and
// its 32-byte key in q.IDX. Done with the kit directly, since the builder
// and the lookup module cannot be linked into one program.
#include "query_index.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "build/words.h"
#include "host/host.h"
#include "storage/kit.h"

void BuildQueryIndex() {
  std::map<std::string, std::string> lists;  // word key -> page list
  for (int i = 0; i < kQueryPageCount; ++i) {
    std::string page = kQueryPages[i];
    size_t start = 0;
    while (start <= page.size()) {
      size_t end = page.find(' ', start);
      if (end == std::string::npos) end = page.size();
      std::string word = page.substr(start, end - start);
      start = end + 1;
      if (word.size() < 2) continue;
      char key[kWordKeyLength];
      NormalizeWord(word.c_str(), key, kWordKeyLength);
      std::string &list = lists[std::string(key, kWordKeyLength)];
      if (!list.empty()) list += ' ';
      list += std::to_string(i + 1);
    }
  }
  if (intisam(8, 3, 4) != 0) abort();
  if (credat(1, "q.DAT", 32, 0, 6) != 0 || creidx(2, "q.IDX", 32, 0, 0, 0, 0, 2) != 0) abort();
  for (const auto &[key, list] : lists) {
    std::string record = list;
    record.resize((list.size() / 32 + 1) * 32, '\0');
    int32_t pos = newvrec(1, static_cast<uint16_t>(record.size()));
    if (pos == 0 || wrtvrec(1, pos, record.data(), static_cast<uint16_t>(record.size())) != 0) {
      abort();
    }
    if (addkey(2, key.data(), pos, 0) != 0) abort();
  }
  if (clsfil(1, 0) != 0 || clsfil(2, 0) != 0 || clisam() != 0) abort();
  if (!kx::MakePageSets(1).empty()) abort();
}
