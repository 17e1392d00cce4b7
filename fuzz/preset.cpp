// Fuzz target: a preset (a settings record of any bytes) loaded into a
// plug-in, which is then created and renders a few fields, both parities,
// with and without the edge pass.  The first byte picks the plug-in, the
// second the transition length; the rest is the record.  The plug-ins,
// our runtime and this target are built with the sanitizers (scripts/fuzz).
#include <dlfcn.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "operator.h"
#include "qbxhost.h"
#include "titles.h"

namespace {

struct Loaded {
  GetOperatorInfoFn info = nullptr;
  OperatorActionFn act = nullptr;
};

// The plug-ins that render, loaded once: their state lives in the library.
const std::vector<Loaded>& plugins() {
  static const std::vector<Loaded> loaded = [] {
    std::vector<Loaded> list;
    const char* directory = std::getenv("QBX_BIN");
    for (int n = 1; n <= 17; ++n) {
      const std::string path = std::string(directory ? directory : ".") + "/qbx" + std::to_string(n) + ".so";
      void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
      if (!handle) continue;
      Loaded p{reinterpret_cast<GetOperatorInfoFn>(dlsym(handle, "GetOperatorInfo")),
               reinterpret_cast<OperatorActionFn>(dlsym(handle, "OperatorAction"))};
      if (p.info && p.act) list.push_back(p);
    }
    return list;
  }();
  return loaded;
}

const qbxhost::TitleHandle& title() {
  static const qbxhost::TitleHandle handle = [] {
    qbxhost::TitleModel model;
    std::string error;
    qbxhost::parseTitleText("Qb x\n\nline\n---\nTwo", "fuzz", model, error);
    return qbxhost::buildTitle(model, 48, 32, error);
  }();
  return handle;
}

uintptr_t tagValue(const OperatorTag* tags, uint32_t n) {
  for (const OperatorTag* t = tags; t->tag != 0; ++t)
    if (t->tag == operatorTag(n)) return t->value;
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  qbxhost::setJournalEcho(false);
  qbxhost::setFieldFormat(48, 16);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto& list = plugins();
  if (size < 2 || list.empty() || !title()) return 0;
  const Loaded& plugin = list[data[0] % list.size()];
  const OperatorTag* tags = plugin.info();
  if (auto* descriptor = reinterpret_cast<SettingsDescriptor*>(tagValue(tags, kTagSettings)))
    std::memcpy(descriptor->record, data + 2, std::min<size_t>(size - 2, descriptor->size));
  if (auto* number = reinterpret_cast<NumberParam*>(tagValue(tags, kTagParam2)); number && number->head.kind == kParamNumber)
    number->value = data[1];
  OperatorMessage message{};
  message.action = kActionCreate;
  message.fieldCount = 12;
  message.gapNumerator = 1, message.gapDenominator = 1;
  message.title = title().get();
  if (plugin.act(&message) == 0) {
    message.action = kActionRender;
    for (uint32_t n : {0u, 5u, 7u, 13u}) {
      message.fieldNumber = n;
      message.flags = static_cast<uint8_t>((n % 2 ? kLowerField : 0) | (n == 13 ? kNoEdgePass : 0));
      plugin.act(&message);
    }
  }
  message.action = kActionDestroy;
  plugin.act(&message);
  qbxhost::clearJournal();
  return 0;
}
