// The files of the panel page (web/), built into the program.
#pragma once
#include <cstddef>
#include <span>

struct WebFile {
    const char* name;  // "index.html"
    const char* type;  // content type
    const unsigned char* bytes;
    size_t size;
};

std::span<const WebFile> webFiles();
