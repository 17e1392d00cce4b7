/*
 * Loads a shared library as a private instance. open first loads the original, so the copy's
 * dependencies resolve from where the original finds them. It then copies the file's bytes into an
 * anonymous memory file, loads that under its /proc/self/fd name, and drops the original's handle.
 * The copy's handle and the memory file's descriptor are held together until close, the destructor
 * or a move-assignment releases them. A move leaves its source empty.
 */
#include "video/private_library.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace video {
namespace {

// Copies every byte up to end of file, retrying reads and writes cut short by a signal and
// resuming partial writes; false on any other error.
bool copyInto(int from, int to) {
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = read(from, buffer, sizeof buffer);
        if (n == 0) return true;
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = write(to, buffer + done, static_cast<size_t>(n - done));
            if (w < 0) {
                if (errno == EINTR) continue;
                return false;
            }
            done += w;
        }
    }
}

}  // namespace

PrivateLibrary::PrivateLibrary(PrivateLibrary&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), fd_(std::exchange(other.fd_, -1)) {}

PrivateLibrary& PrivateLibrary::operator=(PrivateLibrary&& other) noexcept {
    if (this != &other) {
        close();
        handle_ = std::exchange(other.handle_, nullptr);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

PrivateLibrary::~PrivateLibrary() { close(); }

void PrivateLibrary::close() {
    if (handle_) dlclose(handle_);
    handle_ = nullptr;
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool PrivateLibrary::open(const std::string& file, std::string& error) {
    // Any copy already held is released before a new one is made.
    close();
    // The original first: it brings in the libraries the copy needs from
    // where the original finds them (a copy's $ORIGIN is /proc/self/fd).
    void* original = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!original) {
        error = "cannot load " + file + ": " + dlerror();
        return false;
    }
    const int source = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    const size_t slash = file.rfind('/');
    const std::string base = slash == std::string::npos ? file : file.substr(slash + 1);
    const int copy = source < 0 ? -1 : memfd_create(base.c_str(), MFD_CLOEXEC);
    const bool copied = copy >= 0 && copyInto(source, copy);
    // errno is saved before the closes below can change it, so the message names the failure of
    // open, memfd_create or the copy.
    const int saved = errno;
    if (source >= 0) ::close(source);
    if (!copied) {
        if (copy >= 0) ::close(copy);
        dlclose(original);
        error = "cannot copy " + file + " for a private instance: " + std::strerror(saved);
        return false;
    }
    const std::string name = "/proc/self/fd/" + std::to_string(copy);
    handle_ = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        error = "cannot load a private copy of " + file + ": " + dlerror();
        ::close(copy);
    } else {
        fd_ = copy;
    }
    // The copy holds the libraries it needs now; the original is not used.
    dlclose(original);
    return handle_ != nullptr;
}

}  // namespace video
