// Plain file access with the interpreter's errors (see files.h).
#include "files.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace devorders {

FsPath::FsPath(pyrt::Handle text) : text_(pyrt::object(text)), bytes_(pyrt::fsencode(text)) {}

File::File(const FsPath& path, Mode mode) : name_(pyrt::object(path.text()))
{
    int flags = O_CLOEXEC | O_CREAT;
    switch (mode) {
    case write_only:
        flags |= O_WRONLY | O_TRUNC;
        break;
    case read_append:
        flags |= O_RDWR | O_APPEND;
        break;
    case read_truncate:
        flags |= O_RDWR | O_TRUNC;
        break;
    }
    // The path's characters live in `path`'s bytes object, which the caller
    // holds and nothing else can reach while the lock is let go.
    const char* c_path = path.c_str();
    fd_ = pyrt::system_call([&] { return ::open(c_path, flags, 0666); });
    if (fd_ < 0)
        fail();
    if (mode == write_only)
        return;

    // What open() does next for these modes: its raw file seeks to the end
    // for "a+" (a pipe's refusal ignored), then its buffered reader-writer
    // asks whether the file can seek at all and refuses one that cannot.
    // A refused file is closed here: the destructor of an object whose
    // constructor throws does not run.
    int fd = fd_;
    try {
        if (mode == read_append &&
            pyrt::system_call([fd] { return ::lseek(fd, 0, SEEK_END); }) < 0 && errno != ESPIPE)
            throw pyrt::OSError(errno);
        if (pyrt::system_call([fd] { return ::lseek(fd, 0, SEEK_CUR); }) < 0)
            pyrt::raise(pyrt::import_from("io", "UnsupportedOperation").get(),
                        "File or stream is not seekable.");
    }
    catch (...) {
        release();
        throw;
    }
}

File::~File()
{
    release();
}

void File::release() noexcept
{
    if (fd_ >= 0) {
        int fd = fd_;
        fd_ = -1;
        pyrt::without_gil([fd] { ::close(fd); });
    }
}

void File::fail() const
{
    throw pyrt::OSError(errno, name_);
}

void File::write(const char* data, size_t size)
{
    int fd = fd_;
    while (size > 0) {
        // `data` lies in the caller's own buffer or in a buffer view it
        // holds (write_bytes), pinned while the lock is let go.
        ssize_t n = pyrt::system_call([&] { return ::write(fd, data, size); });
        if (n < 0)
            fail();
        data += n;
        size -= size_t(n);
    }
}

void File::write_bytes(pyrt::Handle obj)
{
    // The object's own buffer, written where it lies: a chunk of an upload
    // is not copied.
    pyrt::Buffer view(obj);
    write(static_cast<const char*>(view.data()), view.size());
}

void File::close()
{
    // Not tried again after EINTR: the descriptor is gone by then, and a
    // second close could close one that another thread has just opened.
    int fd = fd_;
    fd_ = -1;
    int error = 0;
    int rc = pyrt::without_gil([fd, &error] {
        int r = ::close(fd);
        error = errno;
        return r;
    });
    if (rc != 0 && error != EINTR)
        throw pyrt::OSError(error, name_);
}

}  // namespace devorders
