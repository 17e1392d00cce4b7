// Presets: raw copies of the settings record in files of the plug-in's
// preset directory, chosen through the host's requesters.
#include <cstdio>
#include <cstring>

#include "paths.h"
#include "presets.h"
#include "shell.h"
#include "vlassets.h"
#include "vldialogs.h"

namespace {

// The requester's records are static and reused by every request.
char startDirectory[kDataPathSize];
char chosenPath[256];
char hostBuffer[1024];
FileRequest fileRequest;

size_t recordBytes() { return qbxPlugin.settingsBytes(); }

}  // namespace

const char* choosePresetFile(uint32_t mode) {
    char suffix[64] = "/programs/qbx/";
    std::strncat(suffix, qbxPlugin.name, sizeof suffix - std::strlen(suffix) - 2);
    std::strcat(suffix, "/");
    // Without VLHOME there is no preset directory to start in.
    if (!buildDataPath(startDirectory, sizeof startDirectory, suffix)) return nullptr;
    chosenPath[0] = '\0';
    fileRequest = {0, startDirectory, 0, mode, chosenPath, sizeof chosenPath, hostBuffer, sizeof hostBuffer, 0};
    if (vreqFileRequest(&fileRequest) != 0 || fileRequest.outcome != 1) return nullptr;
    chosenPath[sizeof chosenPath - 1] = '\0';  // whatever the requester wrote, the path ends here
    return chosenPath;
}

void loadPreset() {
    const char* path = choosePresetFile(kFileLoad);
    if (!path) return;
    std::FILE* file = std::fopen(path, "rb");
    if (!file) return;
    // A short file replaces only the leading bytes of the staging copy; the
    // record then takes the staging copy as a whole.
    std::fread(stagingCopy, 1, recordBytes(), file);
    std::fclose(file);
    std::memcpy(settingsRecord, stagingCopy, recordBytes());
}

void savePreset() {
    const char* path = choosePresetFile(kFileSave);
    if (!path) return;
    std::FILE* file = std::fopen(path, "wb");
    if (!file) return;
    std::fwrite(settingsRecord, 1, recordBytes(), file);
    std::fclose(file);
}

void deletePreset() {
    const char* path = choosePresetFile(kFileDelete);
    if (!path) return;
    std::remove(path);
}

void runPresets() {
    ResGroup* strings = resLoadStrings("qbx_ops");
    ArchivesRequest request{resGetString(strings, 299), 0};
    if (vreqArchivesRequest(&request) == 0) {
        switch (request.operation) {
            case kArchiveLoad: loadPreset(); break;
            case kArchiveSave: savePreset(); break;
            case kArchiveDelete: deletePreset(); break;
            default: break;
        }
    }
    resFreeStrings(strings);
}
