// Private to the engine: explicit decoding of file fields and reading whole
// files.  Nothing outside engine/ includes this.
#pragma once
#include <bit>
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

namespace qbx::engine::detail {

inline uint32_t readBE32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}
inline uint16_t readBE16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
inline uint32_t readLE32(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}
inline uint16_t readLE16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline int32_t readBEInt(const uint8_t* p) { return static_cast<int32_t>(readBE32(p)); }
inline int16_t readBEShort(const uint8_t* p) { return static_cast<int16_t>(readBE16(p)); }
inline float readBEFloat(const uint8_t* p) { return std::bit_cast<float>(readBE32(p)); }
inline int32_t readLEInt(const uint8_t* p) { return static_cast<int32_t>(readLE32(p)); }
inline int16_t readLEShort(const uint8_t* p) { return static_cast<int16_t>(readLE16(p)); }
inline float readLEFloat(const uint8_t* p) { return std::bit_cast<float>(readLE32(p)); }
inline uint32_t swapBytes(uint32_t v) {
  return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

#if defined(QBX_FUZZ_MEMORY_FILES)
// The fuzz builds keep their files in memory (fuzz/fuzz_support.h): null
// when there is no file of that name.
const std::vector<uint8_t>* memoryFile(const char* path);
#endif

// Far more than any object the effects draw; a file beyond it (a video put
// in an object's place) is not read.
inline constexpr size_t kMaxDataFileBytes = size_t{256} << 20;

// The data files are plain files.  Anything else at their names would hang
// the open or the read (a named pipe with no writer, a terminal) or never
// end (a device): refused before it is opened.  Symbolic links count as
// what they lead to.
inline bool isPlainFile(const char* path) {
  std::error_code error;
  return std::filesystem::is_regular_file(path, error);
}

enum class FileRead { ok, cannotOpen, notPlainFile, tooLarge };

// Reads the whole file into bytes.  A file larger than kMaxDataFileBytes is
// refused by its size before any of it is read, and, should it grow
// meanwhile, when the read passes the limit.
inline FileRead readWholeFile(const char* path, std::vector<uint8_t>& bytes) {
  bytes.clear();
#if defined(QBX_FUZZ_MEMORY_FILES)
  const std::vector<uint8_t>* memory = memoryFile(path);
  if (!memory) return FileRead::cannotOpen;
  bytes = *memory;
  return FileRead::ok;
#endif
  std::error_code error;
  const auto status = std::filesystem::status(path, error);
  if (error || !std::filesystem::exists(status)) return FileRead::cannotOpen;
  if (!std::filesystem::is_regular_file(status)) return FileRead::notPlainFile;
  if (std::filesystem::file_size(path, error) > kMaxDataFileBytes && !error) return FileRead::tooLarge;
  std::FILE* file = std::fopen(path, "rb");
  if (!file) return FileRead::cannotOpen;
  uint8_t block[65536];
  FileRead result = FileRead::ok;
  for (;;) {
    const size_t want = std::min(sizeof block, kMaxDataFileBytes + 1 - bytes.size());
    const size_t got = std::fread(block, 1, want, file);
    bytes.insert(bytes.end(), block, block + got);
    if (bytes.size() > kMaxDataFileBytes) {
      result = FileRead::tooLarge;
      break;
    }
    if (got < want) {
      if (std::ferror(file)) result = FileRead::cannotOpen;
      break;
    }
  }
  std::fclose(file);
  if (result != FileRead::ok) bytes.clear();
  return result;
}

// Reads at most limit bytes of the file (*read and bytes.size(): how many
// came from the file); false when the file cannot be opened or is not a
// plain file.
inline bool readFilePrefix(const char* path, std::vector<uint8_t>& bytes, size_t limit, size_t* read = nullptr) {
#if defined(QBX_FUZZ_MEMORY_FILES)
  const std::vector<uint8_t>* memory = memoryFile(path);
  if (!memory) return false;
  bytes.assign(memory->begin(), memory->begin() + static_cast<std::ptrdiff_t>(std::min(limit, memory->size())));
  if (read) *read = bytes.size();
  return true;
#endif
  if (!isPlainFile(path)) return false;
  std::FILE* file = std::fopen(path, "rb");
  if (!file) return false;
  // Grown as the file runs, so a short file costs what it holds, not the limit.
  bytes.clear();
  constexpr size_t kChunk = 64 * 1024;
  while (bytes.size() < limit) {
    const size_t got = bytes.size();
    bytes.resize(std::min(limit, got + kChunk));
    const size_t n = std::fread(bytes.data() + got, 1, bytes.size() - got, file);
    bytes.resize(got + n);
    if (n == 0) break;
  }
  std::fclose(file);
  if (read) *read = bytes.size();
  return true;
}

}  // namespace qbx::engine::detail
