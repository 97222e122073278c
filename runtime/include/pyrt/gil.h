// Native work with the interpreter lock released.
//
//   int score = pyrt::without_gil([&] { return grade(pixels, width, height); });
//
//   {
//       pyrt::GilReleased released;     other Python threads run meanwhile
//       lock.lock();
//   }                                   the lock is held again from here
//
// The lock is taken back when the scope ends however it ends: a C++
// exception thrown inside is thrown on from where the lock is held again, so
// the code that catches it (and the function boundary) runs with the lock,
// as it must.
//
// Inside, no Python object may be touched: no pyrt::Ref or Handle used,
// made, copied or destroyed, no pyrt function called, no pyrt exception
// (exceptions.h) made or thrown -- those are Python objects too. Copy what
// the native call needs (texts, sizes, pointers into a buffer the caller
// keeps alive) into C++ values first; throw std::exception types, which the
// boundary turns into SystemError, or return a status and raise after.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <utility>

namespace pyrt {

// Releases the interpreter lock for its lifetime. Must be made by a thread
// that holds the lock.
class GilReleased {
public:
    GilReleased() noexcept : state_(PyEval_SaveThread()) {}
    ~GilReleased() { PyEval_RestoreThread(state_); }
    GilReleased(const GilReleased&) = delete;
    GilReleased& operator=(const GilReleased&) = delete;

private:
    PyThreadState* state_;
};

// Reached as pyrt::without_gil only (as containers.h's builders): a module's
// own helper of that name keeps its unqualified calls.
namespace qualified_only {

// body() with the interpreter lock released; its result (a C++ value) is
// returned once the lock is held again.
template <class Body>
decltype(auto) without_gil(Body&& body)
{
    GilReleased released;
    return std::forward<Body>(body)();
}

}  // namespace qualified_only
using namespace qualified_only;

}  // namespace pyrt
