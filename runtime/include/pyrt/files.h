// System calls on files made as the interpreter's own file functions make
// them (os.open, FileIO.write, ...).
//
//   int fd = pyrt::system_call([&] { return ::open(path, flags, 0666); });
//   if (fd < 0)
//       throw pyrt::OSError(errno, name);
//
// A file call can block for as long as another process likes: an open of a
// FIFO until a writer or reader comes, a write to a full pipe, a file on a
// hung network mount. So it runs with the interpreter lock released, and a
// call interrupted by a signal (EINTR) runs the Python signal handlers before
// it is tried again: an exception from a handler (KeyboardInterrupt, a host's
// time-out) ends the call there, as it ends a blocked open() in Python.
#pragma once

#include "pyrt/gil.h"
#include "pyrt/signals.h"

#include <cerrno>

namespace pyrt {

// call() (a system call answering -1 and errno on failure) with the lock
// released; again after each EINTR, once the handlers have run. Answers the
// last result, with errno as that call left it. The body must touch no
// Python object (gil.h): hand it C++ values only.
template <class Call>
auto system_call(Call&& call)
{
    for (;;) {
        int error = 0;
        auto result = without_gil([&] {
            auto r = call();
            error = errno;
            return r;
        });
        if (!(result < 0 && error == EINTR)) {
            errno = error;
            return result;
        }
        check_signals();
    }
}

}  // namespace pyrt
