// Calling a function of our function type: argument binding with CPython
// 3.11's own order and wording, and the run of the C++ body.
//
// Argument binding follows CPython 3.11's own order and wording for a
// function without *args or keyword-only parameters: positional
// arguments fill the first slots, keywords are matched next (unexpected or
// duplicate ones fail there, or go to a trailing **name), then surplus
// positional arguments are reported, then missing ones, then defaults fill
// the rest. A **name parameter is the frame's last slot: a new dict per call.
//
// An exception leaving a body passes through a frame of the function, as it
// would leave a def: the traceback gains an entry with the function's name,
// the source of its table entry and that entry's line. Code objects compiled
// from Python by other tools do the same with an empty code object per
// function; ours is made at the first such exception and kept.
#include "boundary.h"
#include "function_object.h"

#include <frameobject.h>

#include <new>

namespace pyrt::detail {

namespace {

// 'a'; 'a' and 'b'; 'a', 'b', and 'c' -- as CPython lists missing names.
PyObject* format_names(PyObject* names)
{
    Py_ssize_t n = PyList_GET_SIZE(names);
    if (n == 1)
        return Py_NewRef(PyList_GET_ITEM(names, 0));
    if (n == 2)
        return PyUnicode_FromFormat("%U and %U", PyList_GET_ITEM(names, 0),
                                    PyList_GET_ITEM(names, 1));
    PyObject* tail = PyUnicode_FromFormat(", and %U", PyList_GET_ITEM(names, n - 1));
    if (!tail)
        return nullptr;
    PyObject* head_list = PyList_GetSlice(names, 0, n - 1);
    PyObject* sep = PyUnicode_FromString(", ");
    PyObject* head = head_list && sep ? PyUnicode_Join(sep, head_list) : nullptr;
    Py_XDECREF(head_list);
    Py_XDECREF(sep);
    PyObject* out = head ? PyUnicode_Concat(head, tail) : nullptr;
    Py_XDECREF(head);
    Py_DECREF(tail);
    return out;
}

void missing_arguments(FunctionObject* f, PyObject* const* slots, Py_ssize_t end,
                       Py_ssize_t missing)
{
    PyObject* names = PyList_New(0);
    if (!names)
        return;
    for (Py_ssize_t i = 0; i < end; i++) {
        if (slots[i])
            continue;
        PyObject* repr = PyObject_Repr(PyTuple_GET_ITEM(f->params, i));
        if (!repr || PyList_Append(names, repr) < 0) {
            Py_XDECREF(repr);
            Py_DECREF(names);
            return;
        }
        Py_DECREF(repr);
    }
    PyObject* listed = format_names(names);
    Py_DECREF(names);
    if (!listed)
        return;
    PyErr_Format(PyExc_TypeError, "%U() missing %zd required positional argument%s: %U",
                 f->qualname, missing, missing == 1 ? "" : "s", listed);
    Py_DECREF(listed);
}

void too_many_positional(FunctionObject* f, Py_ssize_t given)
{
    Py_ssize_t argcount = PyTuple_GET_SIZE(f->params);
    Py_ssize_t defcount = f->defaults ? PyTuple_GET_SIZE(f->defaults) : 0;
    PyObject* sig;
    bool plural;
    if (defcount) {
        plural = true;
        sig = PyUnicode_FromFormat("from %zd to %zd", argcount - defcount, argcount);
    }
    else {
        plural = argcount != 1;
        sig = PyUnicode_FromFormat("%zd", argcount);
    }
    if (!sig)
        return;
    PyErr_Format(PyExc_TypeError, "%U() takes %U positional argument%s but %zd %s given",
                 f->qualname, sig, plural ? "s" : "", given, given == 1 ? "was" : "were");
    Py_DECREF(sig);
}

// A keyword that names no parameter: positional-only names get their own
// message, listing every one of them passed as a keyword.
void unexpected_keyword(FunctionObject* f, PyObject* keyword, PyObject* kwnames)
{
    if (f->nposonly) {
        PyObject* names = PyList_New(0);
        if (!names)
            return;
        for (Py_ssize_t k = 0; k < PyTuple_GET_SIZE(kwnames); k++) {
            PyObject* kwname = PyTuple_GET_ITEM(kwnames, k);
            for (Py_ssize_t i = 0; i < f->nposonly; i++) {
                int eq = PyObject_RichCompareBool(kwname, PyTuple_GET_ITEM(f->params, i), Py_EQ);
                if (eq < 0 || (eq && PyList_Append(names, kwname) < 0)) {
                    Py_DECREF(names);
                    return;
                }
            }
        }
        Py_ssize_t n = PyList_GET_SIZE(names);
        if (n) {
            PyObject* sep = PyUnicode_FromString(", ");
            PyObject* joined = sep ? PyUnicode_Join(sep, names) : nullptr;
            Py_XDECREF(sep);
            if (joined) {
                PyErr_Format(PyExc_TypeError,
                             "%U() got some positional-only arguments passed as keyword "
                             "arguments: '%U'",
                             f->qualname, joined);
                Py_DECREF(joined);
            }
            Py_DECREF(names);
            return;
        }
        Py_DECREF(names);
    }
    PyErr_Format(PyExc_TypeError, "%U() got an unexpected keyword argument '%S'", f->qualname,
                 keyword);
}

// The traceback entry of the exception now leaving f's body. When the entry
// cannot be made (no memory), the exception goes on without it. Cold: kept
// out of the call path, which then saves fewer registers.
[[gnu::cold]] void add_traceback_entry(FunctionObject* f) noexcept
{
    if (!f->globals)
        return;  // cleared by the collector; no frame can be made
    PyObject *type, *value, *tb;
    PyErr_Fetch(&type, &value, &tb);
    if (!f->code) {
        const std::source_location& entry = f->def->name.where;
        f->code = reinterpret_cast<PyObject*>(
            PyCode_NewEmpty(entry.file_name(), f->def->name.text, int(entry.line())));
    }
    // A new frame has run no instruction, so its line is the code object's
    // first line: the table entry's.
    PyFrameObject* frame =
        f->code ? PyFrame_New(PyThreadState_Get(), reinterpret_cast<PyCodeObject*>(f->code),
                              f->globals, nullptr)
                : nullptr;
    PyErr_Clear();
    PyErr_Restore(type, value, tb);
    if (frame) {
        PyTraceBack_Here(frame);
        Py_DECREF(frame);
    }
}

// What a body's empty result means: None, unless an error is set.
[[gnu::cold]] PyObject* empty_result() noexcept
{
    return PyErr_Occurred() ? nullptr : Py_NewRef(Py_None);
}

PyObject* run_body(FunctionObject* f, PyObject* const* slots, Py_ssize_t n)
{
    try {
        Frame frame(slots, n, f->globals);
        Ref result = f->def->impl(frame);
        if (!result)
            return empty_result();  // a body that returns nothing returns None
        return result.release();
    }
    catch (...) {
        detail::set_error_from_current_exception("error return without exception set");
        return nullptr;
    }
}

// A body that returned an object while an error is set: the interpreter's
// generic call makes this a SystemError naming the function, and so does a
// call that module code makes of the function directly (call_function).
[[gnu::cold]] PyObject* result_with_error(PyThreadState* ts, FunctionObject* f,
                                          PyObject* result) noexcept
{
    return _Py_CheckFunctionResult(ts, reinterpret_cast<PyObject*>(f), result, nullptr);
}

enum class Result {
    as_given,  // the caller is the interpreter's generic call, which checks it
    checked,   // a direct call from module code: checked here
};

// Each run of a body counts one level against the recursion limit, as a
// def's frame does, so that a cycle through our functions with no Python
// frame between them ends in the interpreter's RecursionError rather than
// in a C stack overflow. The check is the interpreter's own inline one (the
// thread state's counter taken down in place); only at the limit is
// Py_EnterRecursiveCall asked to decide, which raises with a def's message
// (no suffix). As for a def, a call refused there gets no traceback entry.
template <Result result_check = Result::as_given>
PyObject* call_body(FunctionObject* f, PyObject* const* slots, Py_ssize_t n)
{
#if PY_VERSION_HEX >= 0x030B0000 && PY_VERSION_HEX < 0x030C0000
    PyThreadState* ts = PyThreadState_Get();
    if (--ts->recursion_remaining < 0) {
        ts->recursion_remaining++;
        if (Py_EnterRecursiveCall(""))
            return nullptr;
    }
    PyObject* result = run_body(f, slots, n);
    ts->recursion_remaining++;  // Py_LeaveRecursiveCall()
    if constexpr (result_check == Result::checked) {
        if (result && ts->curexc_type) [[unlikely]]
            return result_with_error(ts, f, result);
    }
#else
    if (Py_EnterRecursiveCall(""))
        return nullptr;
    PyObject* result = run_body(f, slots, n);
    Py_LeaveRecursiveCall();
    if constexpr (result_check == Result::checked) {
        if (result && PyErr_Occurred()) [[unlikely]]
            return result_with_error(PyThreadState_Get(), f, result);
    }
#endif
    if (!result)
        add_traceback_entry(f);
    return result;
}

// Keeps the loop it is placed in a plain loop over the few parameters a
// function has. Otherwise GCC turns a loop that fills the slots into a
// memset call, a `rep movs` copy or an unrolled vector copy, each with a
// start-up cost larger than the whole loop; the call path is timed against
// a def's, where a nanosecond shows.
inline void plain_loop() noexcept
{
    asm("" ::: "memory");
}

// Runs the body over slots that point into the defaults tuple: the tuple is
// kept alive for the call, since the body may replace __defaults__ while its
// frame still points into the old one.
PyObject* call_with_defaults(FunctionObject* f, PyObject* defaults, PyObject* const* slots,
                             Py_ssize_t nslots)
{
    Py_INCREF(defaults);
    PyObject* result = call_body(f, slots, nslots);
    Py_DECREF(defaults);
    return result;
}

// Binding with keywords or a **name, and every argument error: CPython's
// order of checks, one pass over the keywords.
[[gnu::noinline]] PyObject* bind_and_call(FunctionObject* f, PyObject* const* args,
                                          Py_ssize_t nargs, PyObject* kwnames)
{
    Py_ssize_t n = PyTuple_GET_SIZE(f->params);
    PyObject* slots[max_params + 1];
    for (Py_ssize_t i = 0; i < n; i++) {
        slots[i] = i < nargs ? args[i] : nullptr;
        plain_loop();
    }

    Ref extra;
    if (f->varkw) {
        extra = Ref::steal_or_null(PyDict_New());
        if (!extra)
            return nullptr;
        slots[n] = extra.get();
    }

    if (kwnames) {
        PyObject* const* names = &PyTuple_GET_ITEM(f->params, 0);
        PyObject* const* kwvalues = args + nargs;
        Py_ssize_t nkw = PyTuple_GET_SIZE(kwnames);
        for (Py_ssize_t k = 0; k < nkw; k++) {
            PyObject* keyword = PyTuple_GET_ITEM(kwnames, k);
            Py_ssize_t j = f->nposonly;
            // Both sides are interned almost always (the caller's names are
            // constants of its code): compare pointers first, as CPython does.
            while (j < n && names[j] != keyword)
                j++;
            if (j == n) {
                for (j = f->nposonly; j < n; j++) {
                    int eq = PyObject_RichCompareBool(keyword, names[j], Py_EQ);
                    if (eq < 0)
                        return nullptr;
                    if (eq)
                        break;
                }
            }
            if (j == n && extra) {
                // As in a def: positional-only names passed by keyword land
                // here too.
                if (PyDict_SetItem(extra.get(), keyword, kwvalues[k]) < 0)
                    return nullptr;
                continue;
            }
            if (j == n) {
                unexpected_keyword(f, keyword, kwnames);
                return nullptr;
            }
            if (slots[j]) {
                PyErr_Format(PyExc_TypeError, "%U() got multiple values for argument '%S'",
                             f->qualname, keyword);
                return nullptr;
            }
            slots[j] = kwvalues[k];
        }
    }

    if (nargs > n) {
        too_many_positional(f, nargs);
        return nullptr;
    }

    Py_ssize_t nslots = n + (f->varkw ? 1 : 0);
    if (nargs == n)
        return call_body(f, slots, nslots);
    Py_ssize_t defcount = f->defaults ? PyTuple_GET_SIZE(f->defaults) : 0;
    Py_ssize_t m = n - defcount;
    Py_ssize_t missing = 0;
    for (Py_ssize_t i = nargs; i < m; i++)
        missing += slots[i] == nullptr;
    if (missing) {
        missing_arguments(f, slots, m, missing);
        return nullptr;
    }
    bool defaulted = false;
    for (Py_ssize_t i = m > nargs ? m : nargs; i < n; i++) {
        if (!slots[i]) {
            slots[i] = PyTuple_GET_ITEM(f->defaults, i - m);
            defaulted = true;
        }
    }
    if (defaulted)
        return call_with_defaults(f, f->defaults, slots, nslots);
    // Every parameter given: no default is read.
    return call_body(f, slots, nslots);
}

// The first parameters by position, defaults for the rest (nargs between
// the number of required parameters and n).
[[gnu::noinline]] PyObject* call_defaulted(FunctionObject* f, PyObject* const* args,
                                           Py_ssize_t nargs, Py_ssize_t n)
{
    PyObject* defaults = f->defaults;
    Py_ssize_t m = n - PyTuple_GET_SIZE(defaults);
    PyObject* slots[max_params];
    for (Py_ssize_t i = 0; i < n; i++) {
        slots[i] = i < nargs ? args[i] : PyTuple_GET_ITEM(defaults, i - m);
        plain_loop();
    }
    return call_with_defaults(f, defaults, slots, n);
}

}  // namespace

// The fast paths stay out of the binding code's way: kept apart, neither
// pays for the other's stack frame and saved registers.
PyObject* function_vectorcall(PyObject* self, PyObject* const* args, size_t nargsf,
                              PyObject* kwnames)
{
    FunctionObject* f = as_function(self);
    Py_ssize_t nargs = PyVectorcall_NARGS(nargsf);
    if (!kwnames && !f->varkw) {
        Py_ssize_t n = PyTuple_GET_SIZE(f->params);
        // Every parameter given by position: the caller's array is the frame.
        if (nargs == n)
            return call_body(f, args, n);
        if (nargs < n && f->defaults && nargs >= n - PyTuple_GET_SIZE(f->defaults))
            return call_defaulted(f, args, nargs, n);
    }
    return bind_and_call(f, args, nargs, kwnames);
}

PyObject* call_function(PyObject* self, PyObject* const* args, size_t nargsf, PyObject* kwnames)
{
    FunctionObject* f = as_function(self);
    Py_ssize_t nargs = PyVectorcall_NARGS(nargsf);
    // Every parameter given by position: the caller's array is the frame.
    if (!kwnames && !f->varkw && nargs == PyTuple_GET_SIZE(f->params))
        return call_body<Result::checked>(f, args, nargs);
    PyObject* result = function_vectorcall(self, args, nargsf, kwnames);
    if (result && PyErr_Occurred()) [[unlikely]]
        return result_with_error(PyThreadState_Get(), f, result);
    return result;
}

}  // namespace pyrt::detail
