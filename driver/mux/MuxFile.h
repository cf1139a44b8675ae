// Files the multiplexer writes, behind the smallest interface it needs, so that the host build
// and tests can put their own file system (or a failing one) beneath it.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

enum class MuxIo { Ok, DiskFull, AccessDenied, Failed };

class IMuxFile {
public:
    virtual ~IMuxFile() = default;
    // Writes n bytes; *written gets what was written (fewer on a short write).
    virtual MuxIo Write(const void *data, uint32_t n, uint32_t *written) = 0;
    // Called once before the tail that need not fill a whole unit: a file opened without
    // buffering reopens itself normally, positioned at its end.
    virtual MuxIo EndUnbuffered() = 0;
    // Closes the file; the result reports a failure to store the data.
    virtual MuxIo Close() = 0;
};

class IMuxFileSystem {
public:
    virtual ~IMuxFileSystem() = default;
    // Creates a file for writing, sequential and unbuffered (units of 2048 bytes from an aligned
    // buffer until EndUnbuffered). mustBeNew: fail when a file of that name exists already.
    virtual MuxIo Create(const std::string &name, bool mustBeNew, std::unique_ptr<IMuxFile> *file) = 0;
    virtual bool Remove(const std::string &name) = 0;
};

// Win32 files in the Windows build, standard C files on the host.
IMuxFileSystem &DefaultMuxFileSystem();
