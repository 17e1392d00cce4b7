// Fuzz target: the object loader of the box variant (A, B, D and E share it).
#include "fuzz_support.h"

using namespace qbx::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = scratchPath(".lwo.clw");
  if (!writeInput(path, data, size)) return 0;
  static Buffers<Variant::A> buffers;
  CompiledObject<Variant::A> object{};
  std::vector<char> name(path.begin(), path.end());
  name.push_back(0);
  if (loadObject(buffers.state, name.data(), object) == 1) touchObject(object);
  freeObject(object);
  return 0;
}
