// A shared library loaded as a copy of its own.  A plug-in keeps its state
// in static storage, one per loaded library, and the loader hands out the
// same library however often it is opened: two effects of one plug-in
// alive at once (two filters in one graph, two tracks in an editor, two
// workers rendering alternate fields) each need a private copy.
//
// The copy is the file's bytes in an anonymous memory file, opened under
// its /proc/self/fd name; the libraries it needs are the ones the original
// resolves to, so every copy shares one host runtime.  The memory file
// stays open while the copy is loaded: the loader recognises libraries by
// name, and a reused descriptor number must not name a copy still loaded.
#pragma once
#include <string>

namespace video {

class PrivateLibrary {
public:
    PrivateLibrary() = default;
    PrivateLibrary(const PrivateLibrary&) = delete;
    PrivateLibrary& operator=(const PrivateLibrary&) = delete;
    PrivateLibrary(PrivateLibrary&& other) noexcept;
    PrivateLibrary& operator=(PrivateLibrary&& other) noexcept;
    ~PrivateLibrary();

    // Loads a fresh copy of `file`; false with a message for a person.
    bool open(const std::string& file, std::string& error);
    void close();
    void* handle() const { return handle_; }

private:
    void* handle_ = nullptr;
    int fd_ = -1;
};

}  // namespace video
