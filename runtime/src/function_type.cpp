// The function type of our modules: objects that behave like Python `def`
// functions (attributes, introspection, method binding, argument errors)
// while their bodies are C++.
//
// The type itself reports the runtime as its module (type(f).__module__ ==
// "pyrt"), while each function answers its own module's name: an instance
// attribute the type's namespace must not shadow with a descriptor.
#include "function_object.h"

#include "pyrt/import.h"

#include <structmember.h>

namespace pyrt {

namespace detail {

namespace {

// The members the collector visits and clears: listed once, so traverse
// and clear cannot drift apart.
constexpr PyObject* FunctionObject::*cyclic_members[] = {
    &FunctionObject::globals,   &FunctionObject::module,     &FunctionObject::doc,
    &FunctionObject::defaults,  &FunctionObject::kwdefaults, &FunctionObject::annotations,
    &FunctionObject::signature, &FunctionObject::dict,
};

int function_traverse(PyObject* self, visitproc visit, void* arg)
{
    FunctionObject* f = as_function(self);
    for (auto member : cyclic_members)
        Py_VISIT(f->*member);
    return 0;
}

int function_clear(PyObject* self)
{
    FunctionObject* f = as_function(self);
    for (auto member : cyclic_members)
        Py_CLEAR(f->*member);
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

PyObject* get_name(PyObject* self, void*)
{
    return Py_NewRef(as_function(self)->name);
}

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

PyObject* get_qualname(PyObject* self, void*)
{
    return Py_NewRef(as_function(self)->qualname);
}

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

// inspect.signature() reads this: the parameters with the defaults of the
// moment it is asked, the default objects themselves. As inspect reads a
// def's __defaults__ once, the tuple is taken once and held: each
// Parameter(...) runs host code, which may replace or drop __defaults__.
PyObject* get_signature(PyObject* self, void*)
{
    FunctionObject* f = as_function(self);
    if (f->signature)
        return Py_NewRef(f->signature);
    try {
        Ref defaults = Ref::steal_or_null(Py_XNewRef(f->defaults));
        Ref inspect = import("inspect");
        Ref parameter = inspect.attr("Parameter");
        Ref posonly = parameter.attr("POSITIONAL_ONLY");
        Ref either = parameter.attr("POSITIONAL_OR_KEYWORD");
        Py_ssize_t n = PyTuple_GET_SIZE(f->params);
        Py_ssize_t defcount = defaults ? PyTuple_GET_SIZE(defaults.get()) : 0;
        Ref list = Ref::steal(PyList_New(n));
        for (Py_ssize_t i = 0; i < n; i++) {
            PyObject* name = PyTuple_GET_ITEM(f->params, i);
            Handle kind = i < f->nposonly ? posonly : either;
            Ref p = i >= n - defcount
                        ? call(parameter.get(), name, kind,
                               kw("default", PyTuple_GET_ITEM(defaults.get(), i - (n - defcount))))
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

PyObject* get_globals(PyObject* self, void*)
{
    return Py_NewRef(as_function(self)->globals);
}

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

}  // namespace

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

}  // namespace detail

using namespace detail;

Ref make_function(const FunctionDef& def, Handle globals, Handle module_name)
{
    Parameters p = parse_parameters(def, globals.get());
    FunctionObject* f = PyObject_GC_New(FunctionObject, function_type());
    if (!f)
        raise();
    f->vectorcall = function_vectorcall;
    f->def = &def;
    f->globals = Py_NewRef(globals.get());
    f->params = p.names.release();
    f->nposonly = p.nposonly;
    f->varkw = p.varkw.release();
    f->name = Py_NewRef(def.name.get());
    f->qualname = Py_NewRef(f->name);
    f->module = Py_NewRef(module_name ? module_name.get() : Py_None);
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

}  // namespace pyrt
