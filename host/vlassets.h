// vlassets: string and image resources of a resource group ("qbx_ops").
#pragma once
#include <cstdint>

struct ResGroup;  // opaque

struct ResImage {
    int32_t width;
    int32_t height;
    uint32_t hostWords[2];
    uint8_t* pixels;  // rows of 4-byte pixels: key, Cr, Cb, Y
};

extern "C" {
ResGroup* resLoadStrings(const char* group);
ResGroup* resLoadImages(const char* group);
// The text of a string identifier; an empty text for an unknown one.
const char* resGetString(ResGroup* handle, uint32_t id);
// The image of an identifier; null for an unknown one.
ResImage* resGetImage(ResGroup* handle, uint32_t id);
void resFreeStrings(ResGroup* handle);
void resFreeImages(ResGroup* handle);
}
