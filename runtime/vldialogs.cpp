// vldialogs: requester windows and the modal dialogs of the scripted toolkit.
#include "vldialogs.h"

#include "hostinternal.h"

extern "C" {

int32_t vreqCreateRequest(RequesterRecord* record) { return qbxhost::detail::createRequest(record); }
void vreqDeleteRequest(RequesterRecord* record) { qbxhost::detail::deleteRequest(record); }
int32_t vreqPaletteRequest(PaletteRequest* record) { return qbxhost::detail::paletteRequest(record); }
int32_t vreqArchivesRequest(ArchivesRequest* record) { return qbxhost::detail::archivesRequest(record); }
int32_t vreqFileRequest(FileRequest* record) { return qbxhost::detail::fileRequest(record); }

}  // extern "C"
