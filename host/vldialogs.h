// vldialogs: requester windows and the standard dialogs.
#pragma once
#include <cstddef>
#include <cstdint>

#include "vlqueue.h"

struct VgWindow;   // opaque
struct VgElement;  // opaque

struct RequesterRecord {
    VgWindow* window;  // set by vreqCreateRequest
    uint32_t zero0;
    uint16_t reqWidth;   // client width, pixels
    uint16_t reqHeight;  // client height, pixels
    MsgQueue* queue;     // from msgQCreate(10, 44, 0)
    uint32_t style;      // 0x10001E
    const char* caption;
    uint32_t zero1[3];
    uint32_t unused[3];
    VgElement* okButton;      // set by the host
    VgElement* cancelButton;  // set by the host
};

struct PaletteRequest {
    uint32_t zero0;
    uint32_t zero1;
    uint32_t colour;   // in: current; out: chosen (key, Cr, Cb, Y)
    uint32_t unused;
    uint32_t outcome;  // 1 when the user confirmed
};

enum ArchiveOperation : uint32_t { kArchiveLoad = 4, kArchiveSave = 5, kArchiveDelete = 6 };

struct ArchivesRequest {
    const char* caption;
    uint32_t operation;  // chosen operation (ArchiveOperation)
};

enum FileRequestMode : uint32_t { kFileLoad = 1, kFileSave = 2, kFileDelete = 3 };

struct FileRequest {
    uint32_t zero0;
    const char* startDirectory;
    uint32_t zero1;
    uint32_t mode;  // FileRequestMode
    char* path;     // result path buffer
    uint32_t pathSize;
    char* hostBuffer;
    uint32_t hostBufferSize;
    uint32_t outcome;  // 1 when a file was chosen
};

extern "C" {
// 0 when the requester window exists (window, okButton, cancelButton set).
int32_t vreqCreateRequest(RequesterRecord* record);
void vreqDeleteRequest(RequesterRecord* record);
// The modal dialogs return 0 on success; the outcome words say what was chosen.
int32_t vreqPaletteRequest(PaletteRequest* record);
int32_t vreqArchivesRequest(ArchivesRequest* record);
// Writes at most pathSize bytes, the zero included, into `path`.
int32_t vreqFileRequest(FileRequest* record);
}
