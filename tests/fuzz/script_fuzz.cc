// Splits arbitrary lines as kx run does; whatever a statement splits into
// must survive being printed escaped and split again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "host/script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string_view line(reinterpret_cast<const char *>(data), size);
  std::vector<std::string> words;
  std::string error;
  if (!kx::SplitStatement(line, &words, &error)) {
    if (error.empty()) abort();  // a refusal must say why
    return 0;
  }
  std::string again;
  for (const std::string &w : words) {
    const std::string escaped = kx::EscapeText(w);
    for (char c : escaped) {
      if (c < 0x20 || c > 0x7E) abort();  // printed escapes are plain text
    }
    again += " \"" + escaped + "\"";
  }
  std::vector<std::string> back;
  if (!kx::SplitStatement(again, &back, &error) || back != words) abort();
  return 0;
}
