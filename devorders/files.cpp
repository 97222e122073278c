// Plain file access with the interpreter's errors (see files.h).
#include "files.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace devorders {

FsPath::FsPath(pyrt::Handle text) : text_(pyrt::object(text)), bytes_(pyrt::fsencode(text)) {}

File::File(const FsPath& path, Mode mode) : name_(pyrt::object(path.text()))
{
    int flags = O_WRONLY | O_CLOEXEC;
    switch (mode) {
    case append:
        flags |= O_CREAT | O_APPEND;
        break;
    case create_truncate:
        flags |= O_CREAT | O_TRUNC;
        break;
    }
    do
        fd_ = ::open(path.c_str(), flags, 0666);
    while (fd_ < 0 && errno == EINTR);
    if (fd_ < 0)
        fail();
}

File::~File()
{
    if (fd_ >= 0)
        ::close(fd_);
}

void File::fail() const
{
    throw pyrt::OSError(errno, name_);
}

void File::write(const char* data, size_t size)
{
    while (size > 0) {
        ssize_t n = ::write(fd_, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail();
        }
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
    int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 && errno != EINTR)
        fail();
}

}  // namespace devorders
