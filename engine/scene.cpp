// Scene loading.  Scene files are raw little-endian records; they are read
// into a byte buffer of the scene's capacity and decoded field by field.
// Every record that is used is checked before any object is loaded, so a
// rejected file leaves the scene empty and nothing half-loaded.
#include "engine/scene.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/envelope.h"
#include "engine/internal/build_variant.h"
#include "engine/internal/bytes.h"

namespace qbx::engine {
namespace {

using detail::readLEFloat;
using detail::readLEInt;
using detail::readLEShort;

constexpr size_t kPathSize = 1024;  // the loaders' path buffers

// Formats into the diagnostic's fixed message buffer, so vsnprintf truncates an overlong message.
// A null diagnostic drops the message, which lets every loader pass its caller's pointer on
// unchecked.
[[gnu::format(printf, 2, 3)]] void report(LoadDiagnostic* diagnostic, const char* format, ...) {
  if (!diagnostic) return;
  va_list args;
  va_start(args, format);
  std::vsnprintf(diagnostic->message, sizeof diagnostic->message, format, args);
  va_end(args);
}

template <int Capacity>
void decodeChannel(const uint8_t* p, MotionChannel<Capacity>& channel) {
  // The layout is a 4-byte count, then Capacity keys of 36 bytes each. Every key is decoded
  // whatever the count says, so the keys past the count mirror the file bytes; channelIsValid
  // later judges the count. Example: key 2 starts at p + 4 + 72 = p + 76.
  channel.count = readLEInt(p);
  for (int i = 0; i < Capacity; ++i) {
    const uint8_t* k = p + 4 + 36 * i;
    MotionKey& key = channel.keys[i];
    key.value = readLEFloat(k);
    key.time = readLEFloat(k + 4);
    key.shape = readLEInt(k + 8);
    for (int j = 0; j < 6; ++j) key.p[j] = readLEFloat(k + 12 + 4 * j);
  }
}

[[maybe_unused]] void decodeRecord(const uint8_t* p, SceneRecord& record) {
  std::memcpy(record.name, p, SceneRecord::kNameSize);
  // The name fills the first kNameSize bytes, and the channels follow from byte 1024 at a stride
  // of 1084. Example: channel 2 starts at 1024 + 2168 = 3192.
  for (int c = 0; c < SceneRecord::kChannels; ++c) decodeChannel(p + 1024 + 1084 * c, record.channels[c]);
}

[[maybe_unused]] void decodeRecord(const uint8_t* p, SceneRecordEx& record) {
  std::memcpy(record.name, p, SceneRecordEx::kNameSize);
  record.parent = readLEShort(p + 256);
  record.reserved = readLEShort(p + 258);
  // The 16-bit parent and reserved fields sit at 256 and 258, and the channels follow from 260 at
  // a stride of 1804. Example: channel 8 starts at 260 + 14432 = 14692.
  for (int c = 0; c < SceneRecordEx::kChannels; ++c) decodeChannel(p + 260 + 1804 * c, record.channels[c]);
}

// Checks the used records of a decoded buffer; returns their number or -1.
template <class Record>
// Only the channels a variant reads are its business: channels 6 to 8 of
// a record are read by the scene variant alone.
int checkRecords(const Record* records, int slots, int maxUsed, int readChannels, LoadDiagnostic* diagnostic) {
  int used = 0;
  while (used < slots && records[used].name[0] != 0) ++used;
  // More used records than object slots would index past the object table, since object k belongs
  // to record k.
  if (used > maxUsed) {
    report(diagnostic, "%d used records where the scene holds %d objects", used, maxUsed);
    return -1;
  }
  for (int k = 0; k < used; ++k) {
    const Record& record = records[k];
    // A name with a zero inside its field is required so that the later strcmp, strlen and memcpy
    // calls on it stay within the field.
    if (std::memchr(record.name, 0, sizeof record.name) == nullptr) {
      report(diagnostic, "record %d: name without a terminating zero", k);
      return -1;
    }
    // Channels at or above readChannels are left unchecked, so they may hold any bytes.
    for (int c = 0; c < Record::kChannels && c < readChannels; ++c) {
      const char* why = nullptr;
      if (!channelIsValid(record.channels[c], &why)) {
        report(diagnostic, "record %d channel %d: %s", k, c, why);
        return -1;
      }
    }
  }
  return used;
}

template <class Record>
bool allocateRecords(Record*& records, int slots) {
  // A fresh table comes cleared from calloc, whose untouched pages cost
  // nothing; only a table used before is cleared by hand.
  if (records) {
    // A reused table is cleared in full so that no record of the previous scene survives the
    // records of a shorter file.
    std::memset(static_cast<void*>(records), 0, static_cast<size_t>(slots) * sizeof(Record));
    return true;
  }
  records = static_cast<Record*>(std::calloc(static_cast<size_t>(slots), sizeof(Record)));
  return records != nullptr;
}

template <class Record>
bool readRecords(const char* path, Record* records, int slots) {
  std::vector<uint8_t> bytes;
  size_t read = 0;
  // The read is capped at the table's size, so a longer file is cut off. The read count tells how
  // much arrived, and a null path fails like an unopenable file.
  if (!path || !detail::readFilePrefix(path, bytes, static_cast<size_t>(slots) * sizeof(Record), &read)) return false;
  // The records past the file's end read as zero bytes, which is what the
  // cleared records hold already; a record cut short ends in zero bytes.
  bytes.resize((read + sizeof(Record) - 1) / sizeof(Record) * sizeof(Record), 0);
  // Only records whose first byte was read are decoded. Example: read = 1.5 records decodes
  // records 0 and 1, record 1 with its zero-padded tail; the rest keep their cleared contents.
  for (int k = 0; k < slots && static_cast<size_t>(k) * sizeof(Record) < read; ++k)
    decodeRecord(bytes.data() + k * sizeof(Record), records[k]);
  // An empty file still succeeds and yields a scene with no used records.
  return true;
}

// The scene variant's objects: each used record names its object file,
// whose file part (from the last separator on) is looked up below the
// object directory.
template <Variant V>
void loadNamedObjects(EngineState<V>& state, Scene<V>& scene, const char* directory) {
  const int used = usedRecords(scene);
  // The cap at sceneObjects repeats the bound that checkRecords already enforced, and keeps k
  // inside the object table.
  for (int k = 0; k < used && k < kTable<V>.sceneObjects; ++k) {
    const char* name = scene.records[k].name;
    if (std::strcmp(name, "NULL") == 0) continue;
    const char* filePart = name;
    // The loop scans back from the end but stops before index 0, so a leading separator is never
    // taken. The file part keeps its separator. Example: "scenes/cube" gives "/cube", and with
    // directory "dir" the path is "dir/cube".
    for (size_t i = std::strlen(name); i-- > 1;) {
      if (name[i] == '\\' || name[i] == '/') {
        filePart = name + i;
        break;
      }
    }
    char path[kPathSize];
    // A null directory counts as empty, so the path is the file part alone.
    const int length = std::snprintf(path, sizeof path, "%s%s", directory ? directory : "", filePart);
    // A path that would not fit is skipped rather than truncated, so no wrong file is opened.
    if (length < 0 || static_cast<size_t>(length) >= sizeof path) continue;  // stays cleared
    // The result is not checked: one object that fails to load does not fail the scene.
    loadObject(state, path, scene.objects[k]);
  }
}

template <Variant V>
bool allocateObjects(Scene<V>& scene) {
  return allocateRecords(scene.objects, kTable<V>.sceneObjects);
}

}  // namespace

template <Variant V>
void freeScene(Scene<V>& scene) {
  if (scene.objects) {
    // Every object slot is freed, used or not; a cleared slot is one that was never loaded.
    for (int k = 0; k < kTable<V>.sceneObjects; ++k) freeObject(scene.objects[k]);
  }
  if (scene.records) {
    // Names are cleared up to the first empty one, the same bound that usedRecords counts.
    for (int k = 0; k < kTable<V>.sceneRecordSlots && scene.records[k].name[0] != 0; ++k)
      scene.records[k].name[0] = 0;
  }
  std::free(scene.objects);
  std::free(scene.records);
  scene.objects = nullptr;
  scene.records = nullptr;
  // Only the extended variant has a conversion buffer; in the others the member is an empty
  // NoBuffer.
  if constexpr (kTable<V>.extendedRecords) {
    std::free(scene.conversion);
    scene.conversion = nullptr;
  }
}

template <Variant V>
  requires(kTable<V>.extendedRecords)
int objectDirectory(char* out, size_t size) {
  const char* home = std::getenv("VLHOME");
  const int length = std::snprintf(out, size, "%s/programs/qbx/objects", home ? home : "");
  // A value of -1 covers both an encoding error and a path cut short by the buffer size.
  return (length < 0 || static_cast<size_t>(length) >= size) ? -1 : 0;
}

template <Variant V>
  requires(kTable<V>.extendedRecords)
int convertSceneRecords(Scene<V>& scene, LoadDiagnostic* diagnostic) {
  const int slots = kTable<V>.sceneRecordSlots;
  int used = 0;
  while (used < slots && scene.conversion[used].name[0] != 0) {
    // The conversion buffer holds plain records, so the check is against the extended record's
    // shorter 256-byte name field.
    if (std::memchr(scene.conversion[used].name, 0, SceneRecordEx::kNameSize) == nullptr) {
      report(diagnostic, "record %d: name of 256 characters or more", used);
      return -1;
    }
    ++used;
  }
  // All names were checked before this loop, so a failure leaves scene.records untouched rather
  // than half converted.
  for (int k = 0; k < used; ++k) {
    const SceneRecord& from = scene.conversion[k];
    SceneRecordEx& to = scene.records[k];
    to = SceneRecordEx{};
    // The copy includes the terminator and fits, because the loop above proved strlen < 256.
    std::memcpy(to.name, from.name, std::strlen(from.name) + 1);
    // A parent of -1 means no parent.
    to.parent = -1;
    for (int c = 0; c < SceneRecord::kChannels; ++c) {
      to.channels[c].count = from.channels[c].count;
      std::memcpy(to.channels[c].keys, from.channels[c].keys, sizeof from.channels[c].keys);
    }
    // The plain records have no separate Z scale, so the Y scale is reused for Z.
    to.channels[kScaleZ] = to.channels[kScaleY];
  }
  return 0;
}

template <Variant V>
int readSceneRecords(Scene<V>& scene, const char* scenePath, bool extended, LoadDiagnostic* diagnostic) {
  constexpr int slots = kTable<V>.sceneRecordSlots;
  constexpr int maxUsed = kTable<V>.sceneObjects;
  // Freeing first means the scene starts empty; the fail lambda frees again, so any failure ends
  // with nothing half-read.
  freeScene(scene);
  auto fail = [&](const char* why) {
    if (why) report(diagnostic, "%s", why);
    freeScene(scene);
    return kSceneCannotOpen;
  };
  if constexpr (!kTable<V>.extendedRecords) {
    // Only the extended variant has a SceneRecordEx layout to decode.
    if (extended) return fail("extended scene records are read by the scene variant only");
    if (!allocateRecords(scene.records, slots)) return fail("out of memory");
    if (!readRecords(scenePath, scene.records, slots)) return fail("cannot open the scene file");
    if (checkRecords(scene.records, slots, maxUsed, kTable<V>.channelCount, diagnostic) < 0) return fail(nullptr);
  } else {
    if (!allocateRecords(scene.records, slots)) return fail("out of memory");
    if (extended) {
      if (!readRecords(scenePath, scene.records, slots)) return fail("cannot open the scene file");
      const int used = checkRecords(scene.records, slots, maxUsed, kTable<V>.channelCount, diagnostic);
      if (used < 0) return fail(nullptr);
      // Posing reads the parent's channels: it must be a record of the scene.
      const int parent = scene.records[0].parent;
      // Only record 0's parent is checked. With used = 3, the parent must be -1, 0, 1 or 2.
      if (used > 0 && (parent < -1 || parent >= used)) {
        report(diagnostic, "record 0: parent %d is not a record of the scene", parent);
        return fail(nullptr);
      }
    } else {
      // A plain file goes into the conversion buffer, which is checked and then converted into the
      // extended records.
      if (!allocateRecords(scene.conversion, slots)) return fail("out of memory");
      if (!readRecords(scenePath, scene.conversion, slots)) return fail("cannot open the scene file");
      if (checkRecords(scene.conversion, slots, maxUsed, kTable<V>.channelCount, diagnostic) < 0) return fail(nullptr);
      if (convertSceneRecords(scene, diagnostic) != 0) return fail(nullptr);
    }
  }
  return kSceneLoaded;
}

template <Variant V>
int loadScene(EngineState<V>& state, Scene<V>& scene, const char* scenePath, const char* objectPath,
              LoadDiagnostic* diagnostic) {
  const int result = readSceneRecords(scene, scenePath, false, diagnostic);
  if (result != kSceneLoaded) return result;
  if constexpr (kTable<V>.extendedRecords) {
    if (!allocateObjects(scene)) {
      freeScene(scene);
      return kSceneCannotOpen;
    }
    loadNamedObjects(state, scene, objectPath);
  } else {
    // Every used record loads the effect's one object file.
    const int used = usedRecords(scene);
    // The object path has to fit the 1024-byte buffer used for each load below.
    if (!allocateObjects(scene) || !objectPath || std::strlen(objectPath) >= kPathSize) {
      report(diagnostic, "cannot load the object");
      freeScene(scene);
      return kSceneObjectFailed;
    }
    // Each used record loads the same file into its own object, so each object can be posed
    // independently.
    for (int k = 0; k < used; ++k) {
      char path[kPathSize];
      std::snprintf(path, sizeof path, "%s", objectPath);
      LoadDiagnostic why;
      // A return value other than 1 fails the whole scene, and freeScene also releases the objects
      // already loaded.
      if (loadObject(state, path, scene.objects[k], &why) != 1) {
        report(diagnostic, "object of record %d: %s", k, why.message);
        freeScene(scene);
        return kSceneObjectFailed;
      }
    }
  }
  return kSceneLoaded;
}

template <Variant V>
  requires(kTable<V>.extendedRecords)
int loadSceneEx(EngineState<V>& state, Scene<V>& scene, const char* scenePath, const char* objectDirectory,
                LoadDiagnostic* diagnostic) {
  const int result = readSceneRecords(scene, scenePath, true, diagnostic);
  if (result != kSceneLoaded) return result;
  // Object allocation happens only after the records are accepted, so a rejected file allocates no
  // object table.
  if (!allocateObjects(scene)) {
    freeScene(scene);
    return kSceneCannotOpen;
  }
  loadNamedObjects(state, scene, objectDirectory);
  return kSceneLoaded;
}

// Only the build's kVariant is instantiated, so each variant library gets its own symbols.
template int loadScene<kVariant>(EngineState<kVariant>&, Scene<kVariant>&, const char*, const char*,
                                 LoadDiagnostic*);
template int readSceneRecords<kVariant>(Scene<kVariant>&, const char*, bool, LoadDiagnostic*);
template void freeScene<kVariant>(Scene<kVariant>&);
#if QBX_ENGINE_VARIANT == 2
// The extended-record functions are instantiated only in the build where QBX_ENGINE_VARIANT is 2.
template int loadSceneEx<kVariant>(EngineState<kVariant>&, Scene<kVariant>&, const char*, const char*,
                                   LoadDiagnostic*);
template int convertSceneRecords<kVariant>(Scene<kVariant>&, LoadDiagnostic*);
template int objectDirectory<kVariant>(char*, size_t);
#endif

}  // namespace qbx::engine
