// vlfields: the fields of the running effect, supplied and received by the
// field source and sink of qbxhost.
#include "vlfields.h"

#include "hostinternal.h"

extern "C" {

HostImage* opGetField(int32_t reserved, uint32_t fieldNumber) {
    (void)reserved;
    return qbxhost::detail::getField(fieldNumber);
}

int32_t opPutField(HostImage* field) { return qbxhost::detail::putField(field); }

int32_t opPreview(int32_t reserved) {
    (void)reserved;
    return qbxhost::detail::hostPreview();
}

// An armed fault stands for a user abort.
int32_t opChkAbort(void) {
    return qbxhost::detail::checkAbort() ? 1 : 0;
}

}  // extern "C"
