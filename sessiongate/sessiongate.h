// Declarations shared by the sources of the sign-in module.
#pragma once

#include "pyrt/pyrt.h"

#include <span>

namespace sessiongate {

// One function table per source, created in this order by the module.
extern const std::span<const pyrt::FunctionDef> login_functions;
extern const std::span<const pyrt::FunctionDef> logon_functions;
extern const std::span<const pyrt::FunctionDef> logoff_functions;

// getJSResponse({"ret": ret, "message": message}), keys in that order.
pyrt::Ref json_answer(const pyrt::Frame& f, long long ret, pyrt::Handle message);

// The per-user cache keys the sign-in and the sign-out share, in the order
// the sign-out deletes them: "user_id_<pk>", "vendor_role_<pk>",
// "current_company_btn_clicked_<pk>".
enum class UserKey { user_id, vendor_role, company_button };
pyrt::Ref user_cache_key(UserKey which, pyrt::Handle pk);

// For a catch (pyrt::Error&) block that stands for `except Exception:`:
// takes the pending exception, or puts anything that is not an ordinary
// exception (KeyboardInterrupt, SystemExit, ...) back and unwinds.
inline pyrt::Caught catch_ordinary()
{
    pyrt::Caught e = pyrt::Caught::fetch();
    if (!e.matches(PyExc_Exception))
        e.rethrow();
    return e;
}

// The body of an `except` clause: while one lives, `exc` is the exception
// being handled, so sys.exc_info() and traceback.print_exc() see it and an
// error raised meanwhile takes it as its __context__. Leaving the scope puts
// back what was being handled before, as leaving the clause does.
class Handling {
public:
    explicit Handling(pyrt::Handle exc) noexcept
    {
        _PyErr_StackItem* item = PyThreadState_Get()->exc_info;
        saved_ = item->exc_value;
        item->exc_value = Py_NewRef(exc.get());
    }
    ~Handling()
    {
        _PyErr_StackItem* item = PyThreadState_Get()->exc_info;
        PyObject* handled = item->exc_value;
        item->exc_value = saved_;
        Py_XDECREF(handled);
    }
    Handling(const Handling&) = delete;
    Handling& operator=(const Handling&) = delete;

private:
    PyObject* saved_;  // owned; may be NULL or None
};

}  // namespace sessiongate
