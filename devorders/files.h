// Plain file access for the firmware uploads and log files, with the
// interpreter's own errors: a failing system call raises the OSError subclass
// that open() would raise, naming the file. The calls are made as open() and
// its file objects make them (pyrt::system_call): the interpreter lock is let
// go while one may block, and a signal that interrupts one gets its handler
// run before the call is tried again.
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
    // The modes of open() these files are opened in. The read-write modes
    // ask what open() asks of their buffered file: a file that cannot seek
    // (a FIFO, a terminal) is refused at once with io.UnsupportedOperation
    // -- the open itself does not wait for the other end of a FIFO.
    enum Mode {
        write_only,     // "w" / "wb": created or emptied
        read_append,    // "a+": created when missing, every write at the end
        read_truncate,  // "w+": created or emptied
    };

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
    // Closes the file, if open, without a word: an error unwinds past it.
    void release() noexcept;

    pyrt::Ref name_;
    int fd_ = -1;
};

}  // namespace devorders
