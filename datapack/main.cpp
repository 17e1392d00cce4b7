// The data pack generator: qbx_datapack_gen [--force] VLHOME
// Writes every object and scene file below VLHOME.
#include <cstdio>
#include <cstring>
#include <string>

#include "datapack/datapack.h"

int main(int argc, char** argv) {
  bool force = false;
  const char* root = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--force") == 0) force = true;
    else if (!root) root = argv[i];
    else root = nullptr, i = argc;
  }
  if (!root) {
    std::fprintf(stderr, "usage: %s [--force] VLHOME\n", argv[0]);
    return 2;
  }
  std::string error;
  if (qbx::datapack::writeDataPack(root, force, error) != 0) {
    std::fprintf(stderr, "%s: %s\n", argv[0], error.c_str());
    return 1;
  }
  return 0;
}
