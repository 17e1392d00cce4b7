// vlfields: the video fields of the running effect.
#pragma once
#include <cstdint>

#include "vlimages.h"

extern "C" {
// The field to render.  The image stays the host's; the plug-in writes its
// result into it and hands it back with opPutField.  Null when the host has
// no such field.
HostImage* opGetField(int32_t reserved, uint32_t fieldNumber);
// Hands a finished field back; 0 on success, -1 when the image is not a
// field that opGetField handed out.
int32_t opPutField(HostImage* field);
// Starts the host's own preview with the current settings; -1 when the host
// cannot preview.
int32_t opPreview(int32_t reserved);
// Lets the host process a pending user abort.  The result is 0, or 1 when
// the user asked to abort.
int32_t opChkAbort(void);
}
