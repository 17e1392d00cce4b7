// vlimages: host images from the shared image store of qbxhost.
#include "vlimages.h"

#include "hostinternal.h"

extern "C" {

HostImage* opAllocImage(int32_t width, int32_t height, int32_t kind, int32_t flags) {
    (void)kind;
    (void)flags;
    if (qbxhost::countCall(qbxhost::Call::allocImage)) return nullptr;
    if (width == -1 && height == -1) {
        width = qbxhost::fieldWidth();
        height = qbxhost::fieldHeight();
    } else if (width == 0 && height == 0) {
        width = qbxhost::fieldWidth();
        height = 2 * qbxhost::fieldHeight();
    } else if (width <= 0 || height <= 0) {
        return nullptr;
    }
    // The plug-ins fill what they read; the fill of three frames a field
    // would be a tenth of a field's time.
    return qbxhost::newImage(width, height, qbxhost::NewPixels::unwritten);  // null above 32767
}

void opFreeImage(HostImage* image) {
    qbxhost::countCall(qbxhost::Call::freeImage);
    qbxhost::freeImage(image);
}

}  // extern "C"
