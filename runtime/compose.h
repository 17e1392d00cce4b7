// Internal to the runtime: the reference composition of vlblend, exported so
// that the tests can hold the fast paths of fxComposeSP against it.
#pragma once
#include <cstdint>

#include "vlimages.h"

namespace qbxblend {

// fxComposeSP without call counting or faults and without fast paths: every
// mode in the plainest form of the arithmetic of host/vlblend.h.
int32_t composeReference(HostImage* source, HostImage* target, double x, double y, double opacity, int32_t mode);

}  // namespace qbxblend
