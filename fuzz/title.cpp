// Fuzz target: title files in both forms, read the way `qbx title` and
// `qbx render --title-file` read them, then laid out on a frame.  The first
// byte picks the form (even: JSON, odd: plain text).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "titles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool json = (data[0] & 1) == 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  qbxhost::TitleModel model;
  std::string error;
  const bool read = json ? qbxhost::parseTitleJson(text, "fuzz.json", "", model, error)
                         : qbxhost::parseTitleText(text, "fuzz.txt", model, error);
  if (!read) return 0;
  // Small frames keep each input quick; the bounds are the same.
  (void)qbxhost::buildTitle(model, 320, 240, error);
  return 0;
}
