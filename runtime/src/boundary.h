// Where C++ code returns to the interpreter, for the runtime's sources.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace pyrt::detail {

// Called in a catch block: sets the Python error the function boundary makes
// of the C++ exception being handled (a pyrt::Error keeps the error it set,
// or gets a SystemError saying `unset`; std::bad_alloc is MemoryError; any
// other std::exception a SystemError with its what()). An exception of
// another type is thrown on from here.
void set_error_from_current_exception(const char* unset);

}  // namespace pyrt::detail
