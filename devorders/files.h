// Plain file access for the firmware uploads and log files, with the
// interpreter's own errors: a failing system call raises the OSError subclass
// that open() would raise, naming the file.
#pragma once

#include "pyrt/pyrt.h"

namespace devorders {

// A path given as text, in the file-system encoding (os.fsencode); a NUL in
// it raises ValueError.
class FsPath {
public:
    explicit FsPath(pyrt::Handle text);

    // The encoded path as the system calls take it: the bytes object's own
    // characters, kept alive by this FsPath.
    const char* c_str() const noexcept { return pyrt::BytesView(bytes_).data(); }
    pyrt::Handle text() const noexcept { return text_; }

private:
    pyrt::Ref text_;
    pyrt::Ref bytes_;
};

class File {
public:
    enum Mode { append, create_truncate };

    File(const FsPath& path, Mode mode);
    ~File();
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // Writes all of it; a short write is retried.
    void write(const char* data, size_t size);
    // f.write(obj) of a binary file: any bytes-like object.
    void write_bytes(pyrt::Handle obj);
    void close();

private:
    [[noreturn]] void fail() const;

    pyrt::Ref name_;
    int fd_ = -1;
};

}  // namespace devorders
