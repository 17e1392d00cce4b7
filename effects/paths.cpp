/*
 * Joins the VLHOME root and a suffix into the caller's buffer, refusing instead of truncating.
 */
#include "paths.h"

#include <cstdlib>
#include <cstring>

bool buildDataPath(char* out, size_t size, const char* suffix) {
    if (size == 0) return false;
    out[0] = '\0';
    const char* root = std::getenv("VLHOME");
    if (!root) return false;
    const size_t rootLength = std::strlen(root);
    const size_t suffixLength = std::strlen(suffix);
    // The +1 is the terminator, copied with the suffix: root 10 and suffix 5 need size 16.
    if (rootLength + suffixLength + 1 > size) return false;
    std::memcpy(out, root, rootLength);
    std::memcpy(out + rootLength, suffix, suffixLength + 1);
    return true;
}
