// vlassets: the resource group "qbx_ops" (strings from our data file, images
// drawn by the runtime).
#include "vlassets.h"

#include "hostinternal.h"

namespace d = qbxhost::detail;

extern "C" {

ResGroup* resLoadStrings(const char* group) { return d::loadStrings(group); }
ResGroup* resLoadImages(const char* group) {
    if (qbxhost::countCall(qbxhost::Call::loadImages)) return nullptr;
    return d::loadImages(group);
}
const char* resGetString(ResGroup* handle, uint32_t id) { return d::getString(handle, id); }
ResImage* resGetImage(ResGroup* handle, uint32_t id) { return d::getImage(handle, id); }
void resFreeStrings(ResGroup* handle) { d::freeGroup(handle); }
void resFreeImages(ResGroup* handle) { d::freeGroup(handle); }

}  // extern "C"
