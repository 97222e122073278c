// The function type of our modules: objects that behave like Python `def`
// functions (attributes, introspection, method binding, argument errors)
// while their bodies are C++.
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
//
// The type itself reports the runtime as its module (type(f).__module__ ==
// "pyrt"), while each function answers its own module's name: an instance
// attribute the type's namespace must not shadow with a descriptor.
#include "pyrt/function.h"

#include <frameobject.h>
#include <structmember.h>

#include <memory>

namespace pyrt {

namespace {

struct FunctionObject {
    PyObject_HEAD
    vectorcallfunc vectorcall;
    const FunctionDef* def;
    PyObject* globals;      // the module namespace the body reads
    PyObject* params;       // tuple of interned parameter names
    Py_ssize_t nposonly;
    PyObject* varkw;        // the **name parameter's name, or NULL
    PyObject* name;
    PyObject* qualname;
    PyObject* module;
    PyObject* doc;
    PyObject* defaults;     // NULL or a tuple
    PyObject* kwdefaults;   // NULL or a dict
    PyObject* annotations;  // NULL until first read
    PyObject* signature;    // NULL: computed from the parameters
    PyObject* dict;
    PyObject* weakreflist;
    PyObject* code;         // NULL until an exception first leaves the body
};

// More parameters than any function of ours has; checked at definition.
constexpr Py_ssize_t max_params = 32;

FunctionObject* as_function(PyObject* o) { return reinterpret_cast<FunctionObject*>(o); }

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
// cannot be made (no memory), the exception goes on without it.
void add_traceback_entry(FunctionObject* f) noexcept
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

PyObject* run_body(FunctionObject* f, PyObject* const* slots, Py_ssize_t n)
{
    try {
        Frame frame(slots, n, f->globals);
        Ref result = f->def->impl(frame);
        if (!result) {
            // A body that returns nothing returns None.
            if (PyErr_Occurred())
                return nullptr;
            return Py_NewRef(Py_None);
        }
        return result.release();
    }
    catch (const Error&) {
        if (!PyErr_Occurred())
            PyErr_SetString(PyExc_SystemError, "error return without exception set");
        return nullptr;
    }
    catch (const std::bad_alloc&) {
        PyErr_NoMemory();
        return nullptr;
    }
    catch (const std::exception& e) {
        PyErr_SetString(PyExc_SystemError, e.what());
        return nullptr;
    }
}

PyObject* call_body(FunctionObject* f, PyObject* const* slots, Py_ssize_t n)
{
    PyObject* result = run_body(f, slots, n);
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

int function_traverse(PyObject* self, visitproc visit, void* arg)
{
    FunctionObject* f = as_function(self);
    Py_VISIT(f->globals);
    Py_VISIT(f->module);
    Py_VISIT(f->doc);
    Py_VISIT(f->defaults);
    Py_VISIT(f->kwdefaults);
    Py_VISIT(f->annotations);
    Py_VISIT(f->signature);
    Py_VISIT(f->dict);
    return 0;
}

int function_clear(PyObject* self)
{
    FunctionObject* f = as_function(self);
    Py_CLEAR(f->globals);
    Py_CLEAR(f->module);
    Py_CLEAR(f->doc);
    Py_CLEAR(f->defaults);
    Py_CLEAR(f->kwdefaults);
    Py_CLEAR(f->annotations);
    Py_CLEAR(f->signature);
    Py_CLEAR(f->dict);
    return 0;
}

void function_dealloc(PyObject* self)
{
    FunctionObject* f = as_function(self);
    PyObject_GC_UnTrack(self);
    if (f->weakreflist)
        PyObject_ClearWeakRefs(self);
    function_clear(self);
    Py_CLEAR(f->params);
    Py_CLEAR(f->varkw);
    Py_CLEAR(f->name);
    Py_CLEAR(f->qualname);
    Py_CLEAR(f->code);
    Py_TYPE(self)->tp_free(self);
}

PyObject* function_repr(PyObject* self)
{
    return PyUnicode_FromFormat("<function %U at %p>", as_function(self)->qualname, self);
}

PyObject* function_descr_get(PyObject* self, PyObject* obj, PyObject*)
{
    if (obj == nullptr || obj == Py_None)
        return Py_NewRef(self);
    return PyMethod_New(self, obj);
}

// --- attributes -----------------------------------------------------------

PyObject* get_name(PyObject* self, void*) { return Py_NewRef(as_function(self)->name); }

int set_text(PyObject*& slot, PyObject* value, const char* what)
{
    if (!value || !PyUnicode_Check(value)) {
        PyErr_Format(PyExc_TypeError, "%s must be set to a string object", what);
        return -1;
    }
    Py_SETREF(slot, Py_NewRef(value));
    return 0;
}

int set_name(PyObject* self, PyObject* value, void*)
{
    return set_text(as_function(self)->name, value, "__name__");
}

PyObject* get_qualname(PyObject* self, void*) { return Py_NewRef(as_function(self)->qualname); }

int set_qualname(PyObject* self, PyObject* value, void*)
{
    return set_text(as_function(self)->qualname, value, "__qualname__");
}

PyObject* get_defaults(PyObject* self, void*)
{
    PyObject* d = as_function(self)->defaults;
    return Py_NewRef(d ? d : Py_None);
}

int set_defaults(PyObject* self, PyObject* value, void*)
{
    if (value == Py_None)
        value = nullptr;
    if (value && !PyTuple_Check(value)) {
        PyErr_SetString(PyExc_TypeError, "__defaults__ must be set to a tuple object");
        return -1;
    }
    if (value && PyTuple_GET_SIZE(value) > PyTuple_GET_SIZE(as_function(self)->params)) {
        // A def tolerates this until a call reads past its parameters; a
        // C++ body cannot, so refuse it up front.
        PyErr_SetString(PyExc_ValueError, "__defaults__ has more values than parameters");
        return -1;
    }
    Py_XSETREF(as_function(self)->defaults, Py_XNewRef(value));
    return 0;
}

PyObject* get_kwdefaults(PyObject* self, void*)
{
    PyObject* d = as_function(self)->kwdefaults;
    return Py_NewRef(d ? d : Py_None);
}

int set_kwdefaults(PyObject* self, PyObject* value, void*)
{
    if (value == Py_None)
        value = nullptr;
    if (value && !PyDict_Check(value)) {
        PyErr_SetString(PyExc_TypeError, "__kwdefaults__ must be set to a dict object");
        return -1;
    }
    Py_XSETREF(as_function(self)->kwdefaults, Py_XNewRef(value));
    return 0;
}

PyObject* get_annotations(PyObject* self, void*)
{
    FunctionObject* f = as_function(self);
    if (!f->annotations && !(f->annotations = PyDict_New()))
        return nullptr;
    return Py_NewRef(f->annotations);
}

int set_annotations(PyObject* self, PyObject* value, void*)
{
    if (value == Py_None)
        value = nullptr;
    if (value && !PyDict_Check(value)) {
        PyErr_SetString(PyExc_TypeError, "__annotations__ must be set to a dict object");
        return -1;
    }
    Py_XSETREF(as_function(self)->annotations, Py_XNewRef(value));
    return 0;
}

// inspect.signature() reads this: the parameters with the current defaults,
// the default objects themselves.
PyObject* get_signature(PyObject* self, void*)
{
    FunctionObject* f = as_function(self);
    if (f->signature)
        return Py_NewRef(f->signature);
    try {
        Ref inspect = import("inspect");
        Ref parameter = inspect.attr("Parameter");
        Ref posonly = parameter.attr("POSITIONAL_ONLY");
        Ref either = parameter.attr("POSITIONAL_OR_KEYWORD");
        Py_ssize_t n = PyTuple_GET_SIZE(f->params);
        Py_ssize_t defcount = f->defaults ? PyTuple_GET_SIZE(f->defaults) : 0;
        Ref list = Ref::steal(PyList_New(n));
        for (Py_ssize_t i = 0; i < n; i++) {
            PyObject* name = PyTuple_GET_ITEM(f->params, i);
            Handle kind = i < f->nposonly ? posonly : either;
            Ref p = i >= n - defcount
                        ? call(parameter.get(), name, kind,
                               kw("default", PyTuple_GET_ITEM(f->defaults, i - (n - defcount))))
                        : call(parameter.get(), name, kind);
            PyList_SET_ITEM(list.get(), i, p.release());
        }
        if (f->varkw) {
            Ref p = call(parameter.get(), f->varkw, parameter.attr("VAR_KEYWORD"));
            check(PyList_Append(list.get(), p.get()));
        }
        return call(inspect.attr("Signature").get(), list).release();
    }
    catch (const Error&) {
        return nullptr;
    }
}

int set_signature(PyObject* self, PyObject* value, void*)
{
    if (value == Py_None)
        value = nullptr;
    Py_XSETREF(as_function(self)->signature, Py_XNewRef(value));
    return 0;
}

PyObject* get_globals(PyObject* self, void*) { return Py_NewRef(as_function(self)->globals); }

PyGetSetDef function_getset[] = {
    {"__name__", get_name, set_name, nullptr, nullptr},
    {"__qualname__", get_qualname, set_qualname, nullptr, nullptr},
    {"__defaults__", get_defaults, set_defaults, nullptr, nullptr},
    {"__kwdefaults__", get_kwdefaults, set_kwdefaults, nullptr, nullptr},
    {"__annotations__", get_annotations, set_annotations, nullptr, nullptr},
    {"__signature__", get_signature, set_signature, nullptr, nullptr},
    {"__globals__", get_globals, nullptr, nullptr, nullptr},
    {"__dict__", PyObject_GenericGetDict, PyObject_GenericSetDict, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyMemberDef function_members[] = {
    {"__doc__", T_OBJECT, offsetof(FunctionObject, doc), 0, nullptr},
    {"__vectorcalloffset__", T_PYSSIZET, offsetof(FunctionObject, vectorcall), READONLY, nullptr},
    {"__weaklistoffset__", T_PYSSIZET, offsetof(FunctionObject, weakreflist), READONLY, nullptr},
    {"__dictoffset__", T_PYSSIZET, offsetof(FunctionObject, dict), READONLY, nullptr},
    {nullptr, 0, 0, 0, nullptr},
};

// Pickled by reference, as a def is: the module attribute of that name.
PyObject* function_reduce(PyObject* self, PyObject*)
{
    return Py_NewRef(as_function(self)->qualname);
}

PyMethodDef function_methods[] = {
    {"__reduce__", function_reduce, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

// "__module__", interned when the type is made.
PyObject* module_attribute;

bool names_module(PyObject* name)
{
    return name == module_attribute ||
           (PyUnicode_Check(name) && PyUnicode_CompareWithASCIIString(name, "__module__") == 0);
}

// f.__module__ is the function's own; the type's namespace holds the type's.
PyObject* function_getattro(PyObject* self, PyObject* name)
{
    if (names_module(name)) {
        PyObject* module = as_function(self)->module;
        return Py_NewRef(module ? module : Py_None);
    }
    return PyObject_GenericGetAttr(self, name);
}

int function_setattro(PyObject* self, PyObject* name, PyObject* value)
{
    if (names_module(name)) {
        // As a def's: any object, and None once deleted.
        Py_XSETREF(as_function(self)->module, Py_NewRef(value ? value : Py_None));
        return 0;
    }
    return PyObject_GenericSetAttr(self, name, value);
}

PyTypeObject* function_type()
{
    static PyTypeObject* type = [] {
        module_attribute = id("__module__");
        static PyType_Slot slots[] = {
            {Py_tp_dealloc, (void*)function_dealloc},
            {Py_tp_getattro, (void*)function_getattro},
            {Py_tp_setattro, (void*)function_setattro},
            {Py_tp_traverse, (void*)function_traverse},
            {Py_tp_clear, (void*)function_clear},
            {Py_tp_repr, (void*)function_repr},
            {Py_tp_call, (void*)PyVectorcall_Call},
            {Py_tp_descr_get, (void*)function_descr_get},
            {Py_tp_getset, function_getset},
            {Py_tp_members, function_members},
            {Py_tp_methods, function_methods},
            {0, nullptr},
        };
        static PyType_Spec spec = {
            "pyrt.function",
            sizeof(FunctionObject),
            0,
            Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC | Py_TPFLAGS_HAVE_VECTORCALL |
                Py_TPFLAGS_METHOD_DESCRIPTOR | Py_TPFLAGS_IMMUTABLETYPE |
                Py_TPFLAGS_DISALLOW_INSTANTIATION,
            slots,
        };
        // Created once per process and kept: every function object of the
        // extension holds a reference to it anyway. Its __module__ ("pyrt")
        // comes from the name above.
        return reinterpret_cast<PyTypeObject*>(check(PyType_FromSpec(&spec)));
    }();
    return type;
}

// The parameter list of a def, evaluated as `lambda <params>: None` over a
// snapshot of the module namespace, as a module-level def evaluates its
// defaults: the interpreter parses the list and creates the default objects,
// which may name anything the module has bound so far.
struct Parameters {
    Ref names;
    Py_ssize_t nposonly;
    Ref defaults;
    Ref varkw;  // empty without a **name
};

Parameters parse_parameters(const FunctionDef& def, PyObject* globals)
{
    std::string source = std::string("lambda ") + def.params + ": None";
    Ref ns = Ref::steal(PyDict_Copy(globals));
    check(PyDict_SetItemString(ns.get(), "__builtins__", builtins()));
    Ref lambda = Ref::steal(PyRun_String(source.c_str(), Py_eval_input, ns.get(), ns.get()));
    Ref code = lambda.attr("__code__");
    Py_ssize_t argcount = as_long(code.attr("co_argcount").get());
    if (as_long(code.attr("co_kwonlyargcount").get()) != 0 ||
        (as_long(code.attr("co_flags").get()) & CO_VARARGS) ||
        argcount > max_params)
        raise(PyExc_SystemError, "%s(): unsupported parameter list '%s'", def.name.text, def.params);
    Ref varnames = code.attr("co_varnames");
    Parameters p;
    p.names = Ref::steal(PyTuple_GetSlice(varnames.get(), 0, argcount));
    p.nposonly = as_long(code.attr("co_posonlyargcount").get());
    p.defaults = lambda.attr("__defaults__");
    if (as_long(code.attr("co_flags").get()) & CO_VARKEYWORDS)
        p.varkw = varnames.item(argcount);
    return p;
}

}  // namespace

Ref make_function(const FunctionDef& def, PyObject* globals, PyObject* module_name)
{
    Parameters p = parse_parameters(def, globals);
    FunctionObject* f = PyObject_GC_New(FunctionObject, function_type());
    if (!f)
        raise();
    f->vectorcall = function_vectorcall;
    f->def = &def;
    f->globals = Py_NewRef(globals);
    f->params = p.names.release();
    f->nposonly = p.nposonly;
    f->varkw = p.varkw.release();
    f->name = Py_NewRef(id(def.name.text));
    f->qualname = Py_NewRef(f->name);
    f->module = Py_XNewRef(module_name ? module_name : Py_None);
    f->doc = def.doc ? PyUnicode_FromString(def.doc) : Py_NewRef(Py_None);
    f->defaults = p.defaults.is_none() ? nullptr : p.defaults.release();
    f->kwdefaults = nullptr;
    f->annotations = nullptr;
    f->signature = nullptr;
    f->dict = nullptr;
    f->weakreflist = nullptr;
    f->code = nullptr;
    Ref result = Ref::steal_or_null(reinterpret_cast<PyObject*>(f));
    if (!f->doc)
        raise();
    PyObject_GC_Track(f);
    return result;
}

bool is_function(PyObject* o) noexcept
{
    return Py_TYPE(o) == function_type();
}

Ref load_global(PyObject* globals, PyObject* name)
{
    PyObject* v = PyDict_GetItemWithError(globals, name);
    if (v)
        return Ref::borrow(v);
    if (PyErr_Occurred())
        raise();
    PyObject* b = PyDict_GetItemWithError(builtins(), name);
    if (b)
        return Ref::borrow(b);
    if (PyErr_Occurred())
        raise();
    raise(PyExc_NameError, "name '%U' is not defined", name);
}

Ref Frame::global(const char* name) const
{
    return load_global(globals_, id(name));
}

}  // namespace pyrt
