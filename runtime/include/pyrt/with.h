// The with statement.
//
//   pyrt::with(f.global("open")(name, "rb"), [&](pyrt::Handle file) {
//       ...                                          with open(name, "rb") as file:
//   });                                                  ...
//
//   return pyrt::with(lock, [&] { return work(); }); with lock: return work()
//
// Exactly as the statement: __enter__ and __exit__ are looked up on the
// type of the manager (TypeError "'X' object does not support the context
// manager protocol" when either is missing), both before __enter__ is
// called; the body gets what __enter__ returned (or no argument at all).
// When the body ends normally, __exit__(None, None, None) runs and its
// answer is ignored. When it raises, __exit__(type, value, traceback) runs
// while that exception is the one being handled (so an error raised in
// __exit__ takes it as its __context__); a true answer suppresses it and
// with() returns a value-initialised result (an empty Ref), any other
// answer lets it go on.
//
// A C++ exception that is not pyrt::Error leaves the body as the Python
// exception the function boundary would make of it (std::bad_alloc as
// MemoryError, another std::exception as SystemError with its message, any
// other exception as SystemError), so __exit__ sees it as the exception of
// the block and may suppress it; if it goes on, it goes on as pyrt::Error.
// One raised by type (pyrt::ValueError, ..., exceptions.h) reaches __exit__
// as that Python exception and goes on as its own C++ type.
// A context manager such as a transaction or a lock must never be told that
// the block succeeded when it did not.
#pragma once

#include "pyrt/object.h"

#include <type_traits>
#include <utility>

namespace pyrt {

namespace detail {

// A manager that has been entered: its bound __exit__ and what __enter__
// answered.
struct Entered {
    Ref exit;
    Ref value;
};

Entered enter(Handle manager);
// The body ended normally.
void exit_normally(const Entered& cm);
// The body raised (inside a catch block): true when __exit__ suppressed the
// exception; otherwise throws it on as pyrt::Error.
bool exit_with_current_exception(const Entered& cm);

}  // namespace detail

// Reached as pyrt::with only (see containers.h).
namespace qualified_only {

template <class Body>
auto with(Handle manager, Body&& body)
{
    detail::Entered cm = detail::enter(manager);
    auto run = [&]() -> decltype(auto) {
        if constexpr (std::is_invocable_v<Body&, Handle>)
            return body(Handle(cm.value));
        else
            return body();
    };
    using Result = std::remove_cvref_t<decltype(run())>;
    if constexpr (std::is_void_v<Result>) {
        try {
            run();
        }
        catch (...) {
            detail::exit_with_current_exception(cm);
            return;
        }
        detail::exit_normally(cm);
    }
    else {
        Result result{};
        try {
            result = run();
        }
        catch (...) {
            detail::exit_with_current_exception(cm);
            return Result{};
        }
        detail::exit_normally(cm);
        return result;
    }
}

}  // namespace qualified_only
using namespace qualified_only;

}  // namespace pyrt
