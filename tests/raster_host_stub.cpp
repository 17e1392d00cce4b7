// The host pieces the renderer tests need: a counting abort check, and the
// golden pictures' PNG files in the renderer's pixel order.
#include "png_io.h"
#include "raster_support.h"

namespace qbx::engine::testing {
int abortChecks = 0;
}

extern "C" int32_t opChkAbort(void) {
  ++qbx::engine::testing::abortChecks;
  return 0;
}

namespace qbx::engine::testing {

bool writePng(const std::string& path, const uint8_t* bgrx, int width, int height) {
  std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
  for (size_t i = 0, n = static_cast<size_t>(width) * height; i < n; ++i) {
    rgb[3 * i] = bgrx[4 * i + 2], rgb[3 * i + 1] = bgrx[4 * i + 1], rgb[3 * i + 2] = bgrx[4 * i];
  }
  return writeRgbPng(path, rgb, width, height);
}

bool readPng(const std::string& path, std::vector<uint8_t>& rgb, int& width, int& height) {
  return readRgbPng(path, rgb, width, height);
}

}  // namespace qbx::engine::testing
