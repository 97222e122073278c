// _pyrt_selftest: functions with the parameter shapes our modules use, for
// the runtime's own tests (built with PYRT_BUILD_TESTS only). Each returns
// the tuple of its bound arguments, so a test can compare binding and
// errors with a Python def of the same signature.
#include "pyrt/pyrt.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

pyrt::Ref bound(pyrt::Frame& f)
{
    pyrt::Ref t = pyrt::Ref::steal(PyTuple_New(f.size()));
    for (Py_ssize_t i = 0; i < f.size(); i++)
        PyTuple_SET_ITEM(t.get(), i, Py_NewRef(f[i].get()));
    return t;
}

// Reads a module global at call time.
pyrt::Ref read_global(pyrt::Frame& f)
{
    return f.global("target");
}

// Raises what the function it is given raises, after a C++ unwind.
pyrt::Ref call_through(pyrt::Frame& f)
{
    return f[0]();
}

pyrt::Ref import_name(pyrt::Frame& f)
{
    // Names known only at run time: the module and the name as objects.
    return pyrt::import_from(f[0], f[1]);
}

pyrt::Ref text_of(pyrt::Frame& f)
{
    pyrt::Text t;
    t << "A=" << f[0] << "\t" << 42 << "é" << f[1];
    return t.build();
}

// Appends each piece in turn: a str as its characters, an int as digits, a
// (number, width) pair as zero-padded digits, bytes as UTF-8 text, a
// one-item list [code point] as one character.
void append_pieces(pyrt::Text& t, pyrt::Handle pieces)
{
    pyrt::Ref seq = pyrt::Ref::steal(PySequence_Fast(pieces.get(), "pieces must be a sequence"));
    for (Py_ssize_t i = 0; i < PySequence_Fast_GET_SIZE(seq.get()); i++) {
        // Held: reading a piece may run its own code, which may change the
        // list it came from.
        pyrt::Ref p = pyrt::object(PySequence_Fast_GET_ITEM(seq.get(), i));
        if (PyUnicode_Check(p.get()))
            t << pyrt::Str::of(p, "piece");
        else if (PyLong_Check(p.get()))
            t << pyrt::as_long(p.get());
        else if (PyTuple_Check(p.get()))
            t.digits(pyrt::as_long(p.item(Py_ssize_t(0)).get()),
                     int(pyrt::as_long(p.item(Py_ssize_t(1)).get())));
        else if (PyBytes_Check(p.get()))
            t << std::string_view(PyBytes_AS_STRING(p.get()), size_t(PyBytes_GET_SIZE(p.get())));
        else
            t << char32_t(pyrt::as_long(p.item(Py_ssize_t(0)).get()));
    }
}

pyrt::Ref text_pieces(pyrt::Frame& f)
{
    pyrt::Text t;
    append_pieces(t, f[0]);
    return t.build();
}

// first + rest through a copy, a move and the moved-from text:
// (copy + rest, moved + rest, emptied + rest).
pyrt::Ref text_copies(pyrt::Frame& f)
{
    pyrt::Text first;
    append_pieces(first, f[0]);
    pyrt::Text copy = first;
    pyrt::Text moved = std::move(first);
    pyrt::Text assigned;
    assigned << "old";
    assigned = moved;
    for (pyrt::Text* t : {&copy, &moved, &first, &assigned})
        append_pieces(*t, f[1]);
    pyrt::Ref out = pyrt::Ref::steal(PyTuple_New(4));
    PyTuple_SET_ITEM(out.get(), 0, copy.build().release());
    PyTuple_SET_ITEM(out.get(), 1, moved.build().release());
    PyTuple_SET_ITEM(out.get(), 2, first.build().release());
    PyTuple_SET_ITEM(out.get(), 3, assigned.build().release());
    return out;
}

// prefix, then `text` unless it holds a tab, CR, LF, NUL or comma:
// (position of the first such character or -1, the text built).
pyrt::Ref text_unless(pyrt::Frame& f)
{
    static constexpr pyrt::CharSet refused(U"\t\r\n\0,");
    pyrt::Text t;
    append_pieces(t, f[0]);
    Py_ssize_t at = t.append_unless(pyrt::Str::of(f[1], "text"), refused);
    pyrt::Ref out = pyrt::Ref::steal(PyTuple_New(2));
    PyTuple_SET_ITEM(out.get(), 0, pyrt::object(at).release());
    PyTuple_SET_ITEM(out.get(), 1, t.build().release());
    return out;
}

pyrt::Ref has(pyrt::Frame& f)
{
    std::string name(pyrt::utf8(f[1].get()));
    return pyrt::object(
        pyrt::hasattr(f[0].get(), pyrt::Ref::steal(PyUnicode_FromString(name.c_str())).get()));
}

pyrt::Ref equals(pyrt::Frame& f)
{
    return pyrt::object(f[0].eq(f[1].get()));
}

pyrt::Ref keywords(pyrt::Frame& f)
{
    return f[0](1, pyrt::kw("b", 2), pyrt::kw("c", "three"));
}

// --- the object layer, each compared with a Python twin in the tests ------

// Left to right, as the interpreter evaluates a tuple display, so the first
// failing operation is the same one.
pyrt::Ref arithmetic(pyrt::Frame& f)
{
    pyrt::Handle a = f[0], b = f[1];
    pyrt::List out;
    out.append(a + b);
    out.append(a - b);
    out.append(a * b);
    out.append(a / b);
    out.append(pyrt::floordiv(a, b));
    out.append(a % b);
    out.append(-a);
    return out;
}

pyrt::Ref with_numbers(pyrt::Frame& f)
{
    pyrt::Handle x = f[0];
    pyrt::List out;
    out.append(x + 1);
    out.append(1 + x);
    out.append(2 * x);
    out.append(x - 0.5);
    out.append(7 / x);
    out.append("<%s>" % x);
    pyrt::Ref total = pyrt::object(x);
    total += 10;
    out.append(total);
    return out;
}

pyrt::Ref comparisons(pyrt::Frame& f)
{
    pyrt::Handle a = f[0], b = f[1];
    pyrt::List out;
    out.append(a == b);
    out.append(a != b);
    out.append(a < b);
    out.append(a <= b);
    out.append(a > b);
    out.append(a >= b);
    out.append(a.eq(b));
    return out;
}

pyrt::Ref compared_with_int(pyrt::Frame& f)
{
    pyrt::Handle a = f[0];
    return pyrt::tuple({a < 1, 1 < a, a == 1, 1 == a, a != 1});
}

pyrt::Ref extremes(pyrt::Frame& f)
{
    return pyrt::tuple({pyrt::max(f[0], f[1], f[2]), pyrt::min(f[0], f[1], f[2])});
}

// The margin arithmetic of a face crop, written as its Python.
pyrt::Ref crop_box(pyrt::Frame& f)
{
    pyrt::Handle x = f[0], y = f[1], bw = f[2], bh = f[3], w = f[4], h = f[5];
    pyrt::Ref m = pyrt::to_int(0.1 * pyrt::max(bw, bh));
    return pyrt::tuple({pyrt::max(0, x - m), pyrt::max(0, y - m), pyrt::min(w, x + bw + m),
                        pyrt::min(h, y + bh + m)});
}

pyrt::Ref displays(pyrt::Frame& f)
{
    pyrt::Dict d = pyrt::dict({{"a", f[0]}, {"n", 1}, {"t", "text"}, {"none", nullptr}});
    d.set("b", f[1]).set(pyrt::object(2), 2.5);
    d.set(std::string("made"), pyrt::list({f[0], "x", 3}));
    return pyrt::tuple({d, pyrt::tuple({}), pyrt::tuple({f[0]}), pyrt::list({}),
                        pyrt::slice(nullptr, 2), pyrt::slice(1, nullptr, -1)});
}

pyrt::Ref items(pyrt::Frame& f)
{
    pyrt::List out;
    for (pyrt::Handle item : pyrt::iterate(f[0]))
        out.append(item);
    return out;
}

pyrt::Ref unpack_two(pyrt::Frame& f)
{
    auto [a, b] = pyrt::unpack<2>(f[0]);
    return pyrt::tuple({a, b});
}

pyrt::Ref unpack_three(pyrt::Frame& f)
{
    auto [a, b, c] = pyrt::unpack<3>(f[0]);
    return pyrt::tuple({a, b, c});
}

pyrt::Ref subscripts(pyrt::Frame& f)
{
    pyrt::Handle d = f[0];
    d.set_item("key", f[1]);
    d.set_item(pyrt::object(0), 0);
    return pyrt::tuple({d.item("key"), d.contains(f[1]), d.format()});
}

pyrt::Ref formatted(pyrt::Frame& f)
{
    return f[0].format();
}

// The type tests of builtins.h, in the order of type_tests' Python twin.
pyrt::Ref type_tests(pyrt::Frame& f)
{
    pyrt::Handle o = f[0];
    return pyrt::tuple({pyrt::is_int(o), pyrt::is_exact_int(o), pyrt::is_str(o),
                        pyrt::is_exact_str(o), pyrt::is_bytes(o), pyrt::is_list(o),
                        pyrt::is_exact_list(o), pyrt::is_dict(o), pyrt::is_number(o),
                        pyrt::type_name(o)});
}

pyrt::Ref str_of(pyrt::Frame& f)
{
    return pyrt::str(f[0]);
}

pyrt::Ref format_with(pyrt::Frame& f)
{
    return pyrt::format(f[0], f[1]);
}

// (float(x), float(x) through a C++ double)
pyrt::Ref float_of(pyrt::Frame& f)
{
    pyrt::Ref value = pyrt::to_float(f[0]);
    return pyrt::tuple({value, pyrt::as_double(f[0])});
}

pyrt::Ref index_of(pyrt::Frame& f)
{
    return pyrt::to_index(f[0]);
}

// The int as a C++ long long, or None when it does not fit.
pyrt::Ref long_fits(pyrt::Frame& f)
{
    std::optional<long long> v = pyrt::fits_long(f[0]);
    return v ? pyrt::object(*v) : pyrt::Ref::none();
}

pyrt::Ref apply_kwargs(pyrt::Frame& f)
{
    return pyrt::apply(f[0], f[1], f[2].is_none() ? pyrt::Handle() : f[2]);
}

// (isinstance(o, bytes), bytes(o) read in place, len(o)) for bytes, else
// (False, None, None).
pyrt::Ref bytes_view(pyrt::Frame& f)
{
    if (!pyrt::BytesView::check(f[0]))
        return pyrt::tuple({false, nullptr, nullptr});
    pyrt::BytesView b(f[0]);
    return pyrt::tuple({true, pyrt::bytes(b.view()), b.size()});
}

// (exports a buffer, bytes(memoryview(o)) read through the buffer)
pyrt::Ref buffer_of(pyrt::Frame& f)
{
    if (!pyrt::Buffer::supports(f[0]))
        return pyrt::tuple({false, nullptr});
    pyrt::Buffer b(f[0]);
    pyrt::Ref copy = pyrt::Ref::steal(
        PyBytes_FromStringAndSize(static_cast<const char*>(b.data()), Py_ssize_t(b.size())));
    return pyrt::tuple({true, copy});
}

// bytes(data) XOR key through a bytes object filled in place
pyrt::Ref xored(pyrt::Frame& f)
{
    pyrt::BytesView in(f[0]);
    pyrt::NewBytes out(in.size());
    long long key = pyrt::as_long(f[1]);
    for (size_t i = 0; i < in.size(); i++)
        out.data()[i] = uint8_t(in.bytes()[i] ^ key);
    return std::move(out).take();
}

// a ^ b
pyrt::Ref xor_of(pyrt::Frame& f)
{
    return f[0] ^ f[1];
}

// del o["key"], then del o[key]
pyrt::Ref del_items(pyrt::Frame& f)
{
    f[0].del_item("key");
    f[0].del_item(f[1]);
    return pyrt::object(f[0]);
}

pyrt::Ref with_value(pyrt::Frame& f)
{
    pyrt::Handle action = f[1];
    pyrt::Ref r = pyrt::with(f[0], [&](pyrt::Handle value) { return action(value); });
    return r ? r : pyrt::object("suppressed");
}

pyrt::Ref with_no_value(pyrt::Frame& f)
{
    pyrt::Handle action = f[1];
    pyrt::with(f[0], [&] { action(); });
    return pyrt::object("after");
}

pyrt::Ref with_cxx_error(pyrt::Frame& f)
{
    bool out_of_memory = f[1].truth();
    pyrt::with(f[0], [&] {
        if (out_of_memory)
            throw std::bad_alloc();
        throw std::runtime_error("not a Python error");
    });
    return pyrt::object("suppressed");
}

pyrt::Ref call_global(pyrt::Frame& f)
{
    return f.call("target_fn", f[0], pyrt::kw("k", 2));
}

pyrt::Ref call_handle(pyrt::Frame& f)
{
    pyrt::Ref fn = f.global("target_fn");
    return pyrt::call(fn, f[0], pyrt::kw("k", 3));
}

pyrt::Ref interned(pyrt::Frame& f)
{
    return pyrt::intern(pyrt::utf8(f[0].get()));
}

pyrt::Ref literal_name(pyrt::Frame&)
{
    constexpr pyrt::Name name = "literal_name";
    return pyrt::object(name.get());
}

pyrt::Ref slotted_names(pyrt::Frame& f)
{
    using namespace pyrt::literals;
    return pyrt::tuple({pyrt::object(("literal_name"_name).get()), f[0].attr("real"_name),
                        f[1](pyrt::kw("key"_name, 1))});
}

// Two calls of one shape with different keyword names; the first one's
// callee may run the second meanwhile.
pyrt::Ref keyword_pairs(pyrt::Frame& f)
{
    pyrt::Handle fn = f[0];
    if (f[1].truth())
        return fn(1, pyrt::kw("first", 2));
    return fn(1, pyrt::kw("second", 3));
}

// A module's own helper named like one of the runtime's: its unqualified
// calls with runtime objects stay its own.
pyrt::Ref slice(pyrt::Handle o, Py_ssize_t start, Py_ssize_t stop)
{
    return pyrt::Ref::steal(PySequence_GetSlice(o.get(), start, stop));
}

pyrt::Ref own_slice(pyrt::Frame& f)
{
    return slice(f[0], 1, 3);
}

const pyrt::FunctionDef functions[] = {
    {"none", "", bound},
    {"one", "x", bound},
    {"two", "x, y", bound},
    {"three", "x, y, z", bound},
    {"defaults", "a, b=1, c=[], d=None", bound, "Three defaults."},
    {"all_defaults", "a=0, b=''", bound},
    {"posonly", "x, /, y=2", bound},
    {"posonly_two", "a, b, /", bound},
    {"mixed", "a, b, /, c, d=4", bound},
    {"varkw", "a, b=1, **kw", bound},
    {"posonly_varkw", "x, /, **kw", bound},
    {"read_global", "", read_global},
    {"call_through", "fn", call_through},
    {"import_name", "module, name", import_name},
    {"text_of", "a, b", text_of},
    {"text_pieces", "pieces", text_pieces},
    {"text_copies", "first, rest", text_copies},
    {"text_unless", "prefix, text", text_unless},
    {"has", "obj, name", has},
    {"equals", "a, b", equals},
    {"keywords", "fn", keywords},
    {"default_from_module", "x=target", bound},
    {"arithmetic", "a, b", arithmetic},
    {"with_numbers", "x", with_numbers},
    {"comparisons", "a, b", comparisons},
    {"compared_with_int", "a", compared_with_int},
    {"extremes", "a, b, c", extremes},
    {"crop_box", "x, y, bw, bh, w, h", crop_box},
    {"displays", "a, b", displays},
    {"items", "iterable", items},
    {"unpack_two", "value", unpack_two},
    {"unpack_three", "value", unpack_three},
    {"subscripts", "d, value", subscripts},
    {"formatted", "value", formatted},
    {"type_tests", "o", type_tests},
    {"str_of", "o", str_of},
    {"format_with", "o, spec", format_with},
    {"float_of", "x", float_of},
    {"index_of", "x", index_of},
    {"long_fits", "x", long_fits},
    {"apply_kwargs", "fn, args, kwargs", apply_kwargs},
    {"bytes_view", "o", bytes_view},
    {"buffer_of", "o", buffer_of},
    {"del_items", "o, key", del_items},
    {"xored", "data, key", xored},
    {"xor_of", "a, b", xor_of},
    {"with_value", "cm, action", with_value},
    {"with_no_value", "cm, action", with_no_value},
    {"with_cxx_error", "cm, out_of_memory", with_cxx_error},
    {"call_global", "x", call_global},
    {"call_handle", "x", call_handle},
    {"interned", "text", interned},
    {"literal_name", "", literal_name},
    {"own_slice", "seq", own_slice},
    {"slotted_names", "number, fn", slotted_names},
    {"keyword_pairs", "fn, first", keyword_pairs},
};

pyrt::Ref sample_init(pyrt::Frame& f)
{
    f[0].setattr("value", f[1].get());
    return pyrt::Ref::none();
}

pyrt::Ref sample_get(pyrt::Frame& f)
{
    return f[0].attr("value");
}

const pyrt::FunctionDef sample_methods[] = {
    {"__init__", "self, value=None", sample_init},
    {"get", "self", sample_get, "The value given."},
};

// --- raising by type --------------------------------------------------------

// A module's refusal: a ValueError that its callers catch by its own type.
struct Refused : pyrt::ValueError {
    Refused(const char* what, const char* because)
        : ValueError("%s holds %s", what, because), what(what)
    {
    }
    const char* what;
};

// Throws the exception named by `kind`, its message made of `obj` where the
// format takes an object.
[[noreturn]] void throw_kind(std::string_view kind, pyrt::Handle obj)
{
    if (kind == "value")
        throw pyrt::ValueError("%s holds %s", "PIN", "a tab");
    if (kind == "refused")
        throw Refused("PIN", "a tab");
    if (kind == "type")
        throw pyrt::TypeError("tobytes() returned %.200s, not bytes", pyrt::type_name(obj));
    if (kind == "objects")
        throw pyrt::RuntimeError("%U|%S|%R|%zd|%d|%s|%%", pyrt::str(obj), obj, pyrt::object(obj),
                                 Py_ssize_t(-5), 7, std::string("made"));
    if (kind == "text")
        throw pyrt::IndexError(std::string("taken as it stands: 100% ") + "%s");
    if (kind == "literal")
        throw pyrt::IndexError("a literal alone is a message: 100% %s");
    if (kind == "object")
        throw pyrt::KeyError(obj);
    if (kind == "attribute")
        throw pyrt::AttributeError("'%.50s' object has no attribute '%U'", pyrt::type_name(obj),
                                   pyrt::id("missing"));
    if (kind == "name")
        throw pyrt::NameError("name '%s' is not defined", "target");
    if (kind == "overflow")
        throw pyrt::OverflowError("%S does not fit a 32-bit signed integer", obj);
    if (kind == "zero")
        throw pyrt::ZeroDivisionError("integer modulo by zero");
    if (kind == "system")
        throw pyrt::SystemError("unreachable");
    if (kind == "os")
        throw pyrt::OSError(ENOENT, obj);
    if (kind == "os_denied")
        throw pyrt::OSError(EACCES, obj);
    if (kind == "os_no_file")
        throw pyrt::OSError(EISDIR);
    throw std::invalid_argument("no such kind");
}

std::string_view kind_of(pyrt::Handle kind)
{
    return pyrt::utf8(kind);
}

pyrt::Ref raise_by_type(pyrt::Frame& f)
{
    throw_kind(kind_of(f[0]), f[1]);
}

// How a C++ handler sees each kind: ("Refused", what), ("ValueError",),
// or ("Error", the exception an except clause takes). Returning at all
// shows that no error was left set.
pyrt::Ref caught_as(pyrt::Frame& f)
{
    try {
        if (kind_of(f[0]) == "python")
            f[1]();
        throw_kind(kind_of(f[0]), f[1]);
    }
    catch (const Refused& r) {
        return pyrt::tuple({"Refused", r.what});
    }
    catch (const pyrt::ValueError&) {
        return pyrt::tuple({"ValueError"});
    }
    catch (const pyrt::Error&) {
        pyrt::Caught e = pyrt::Caught::fetch_ordinary();
        return pyrt::tuple({"Error", e.value()});
    }
}

// An except clause that re-raises, its exception kept as the module's
// `last_taken`: (the object a second clause, catching Refused, takes; what
// the refusal names); with `out`, the second clause throws it on out of the
// function.
pyrt::Ref rethrown(pyrt::Frame& f)
{
    try {
        try {
            throw Refused("card", "a comma");
        }
        catch (const pyrt::Error&) {
            pyrt::Caught e = pyrt::Caught::fetch_ordinary();
            pyrt::Handle(f.globals()).set_item("last_taken", e.value());
            e.rethrow();
        }
    }
    catch (const Refused& r) {
        if (f[0].truth())
            throw;
        pyrt::Caught again = pyrt::Caught::fetch();
        return pyrt::tuple({again.value(), r.what});
    }
}

// A refusal raised in a with block: "Refused" when it comes out of the
// block as its own type, "suppressed" when __exit__ suppressed it.
pyrt::Ref with_refused(pyrt::Frame& f)
{
    try {
        pyrt::Ref r = pyrt::with(f[0], [&] {
            throw Refused("name", "a line feed");
            return pyrt::object("not reached");
        });
        return r ? r : pyrt::object("suppressed");
    }
    catch (const Refused&) {
        return pyrt::object("Refused");
    }
}

void failing_fill(pyrt::ModuleBuilder&)
{
    throw pyrt::RuntimeError("%s cannot start (%d)", "failing", 7);
}

int failing_exec(PyObject* m)
{
    return pyrt::exec_module(m, failing_fill);
}

PyModuleDef_Slot failing_slots[] = {{Py_mod_exec, (void*)failing_exec}, {0, nullptr}};
PyModuleDef failing_def = {
    .m_base = PyModuleDef_HEAD_INIT,
    .m_name = "failing",
    .m_doc = nullptr,
    .m_size = 0,
    .m_methods = nullptr,
    .m_slots = failing_slots,
    .m_traverse = nullptr,
    .m_clear = nullptr,
    .m_free = nullptr,
};

// Creates and executes a module whose exec slot raises by type.
pyrt::Ref exec_failing(pyrt::Frame& f)
{
    pyrt::Ref m = pyrt::Ref::steal(PyModule_FromDefAndSpec(&failing_def, f[0].get()));
    pyrt::check(PyModule_ExecDef(m.get(), &failing_def));
    return m;
}

// --- the pending error set aside --------------------------------------------

// With KeyError('pending') set when `pending`, a clean-up in a SavedError
// scope: obj.close() ("python"), a ValueError or a std::runtime_error thrown
// in its place, each caught by write_unraisable(obj). Returns (no error was
// set inside the scope, the error set after it or None).
pyrt::Ref kept_error(pyrt::Frame& f)
{
    std::string_view how = kind_of(f[2]);
    if (f[1].truth())
        PyErr_SetString(PyExc_KeyError, "pending");
    bool clear_inside;
    {
        pyrt::SavedError saved;
        clear_inside = PyErr_Occurred() == nullptr;
        try {
            if (how == "python")
                f[0].method("close");
            else if (how == "typed")
                throw pyrt::ValueError("closing %s failed", "the handle");
            else if (how == "native")
                throw std::runtime_error("native close failed");
        }
        catch (...) {
            pyrt::write_unraisable(f[0]);
        }
    }
    pyrt::Caught after = pyrt::Caught::fetch();
    return pyrt::tuple({clear_inside, after.value() ? after.value() : pyrt::Handle(Py_None)});
}

// KeyError('pending') set, then obj.close() in a SavedError scope with
// nothing caught: a failing close() leaves the function.
pyrt::Ref kept_error_left(pyrt::Frame& f)
{
    PyErr_SetString(PyExc_KeyError, "pending");
    {
        pyrt::SavedError saved;
        f[0].method("close");
    }
    pyrt::Caught after = pyrt::Caught::fetch();
    return pyrt::object(after.value());
}

// --- the interpreter lock released ------------------------------------------

std::atomic<bool> released_signal{false};

// Waits, with the lock released, for release_signal() from another Python
// thread (which needs the lock to call it): True when it came, False after
// ten seconds without it.
pyrt::Ref wait_released(pyrt::Frame&)
{
    released_signal = false;
    bool came = pyrt::without_gil([] {
        for (int i = 0; i < 10000; i++) {
            if (released_signal)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    });
    return pyrt::object(came);
}

pyrt::Ref release_signal(pyrt::Frame&)
{
    released_signal = true;
    return pyrt::Ref::none();
}

// A C++ exception thrown with the lock released ("call": pyrt::without_gil,
// "guard": a pyrt::GilReleased scope): caught here, (whether this thread
// holds the lock in the handler, the exception's text); with `escape`, it
// goes on to the function boundary instead. Without a throw, the body's
// result.
pyrt::Ref released_throws(pyrt::Frame& f)
{
    std::string_view how = kind_of(f[0]);
    bool fail = f[1].truth(), escape = f[2].truth();
    auto body = [fail] {
        if (fail)
            throw std::runtime_error("native failure");
        return 42;
    };
    try {
        int result;
        if (how == "call") {
            result = pyrt::without_gil(body);
        }
        else {
            pyrt::GilReleased released;
            result = body();
        }
        return pyrt::object(result);
    }
    catch (const std::runtime_error& e) {
        if (escape)
            throw;
        bool held = PyGILState_Check() == 1;
        return pyrt::tuple({held, e.what()});
    }
}

// --- set displays -----------------------------------------------------------

pyrt::Ref set_display(pyrt::Frame& f)
{
    return pyrt::set({f[0], f[1], 1, "x"});
}

// --- literals sharing a home slot -------------------------------------------

// Twenty literals with one home slot (more than its window holds), each read
// in the order asked for: the interned str of each.
constexpr pyrt::Name crowded[] = {
    "crowded_4142",  "crowded_6355",  "crowded_12287", "crowded_14196", "crowded_14682",
    "crowded_15098", "crowded_16700", "crowded_17822", "crowded_18861", "crowded_19050",
    "crowded_19481", "crowded_22142", "crowded_24468", "crowded_25020", "crowded_27670",
    "crowded_28130", "crowded_30490", "crowded_31592", "crowded_34422", "crowded_34817",
};
static_assert([] {
    for (const pyrt::Name& n : crowded)
        if (pyrt::detail::name_home(n.text()) != pyrt::detail::name_home(crowded[0].text()))
            return false;
    return true;
}());

pyrt::Ref crowded_names(pyrt::Frame& f)
{
    pyrt::List out;
    for (pyrt::Handle i : pyrt::iterate(f[0]))
        out.append(pyrt::Handle(crowded[pyrt::as_long(i)].get()));
    return out;
}

const pyrt::FunctionDef facilities[] = {
    {"raise_by_type", "kind, obj=None", raise_by_type},
    {"caught_as", "kind, obj=None", caught_as},
    {"rethrown", "out", rethrown},
    {"with_refused", "cm", with_refused},
    {"exec_failing", "spec", exec_failing},
    {"kept_error", "obj, pending, how", kept_error},
    {"kept_error_left", "obj", kept_error_left},
    {"wait_released", "", wait_released},
    {"release_signal", "", release_signal},
    {"released_throws", "how, fail, escape", released_throws},
    {"set_display", "a, b", set_display},
    {"crowded_names", "order", crowded_names},
};

void fill(pyrt::ModuleBuilder& m)
{
    m.bind("target", pyrt::object("initial"));
    m.def(functions);
    m.def(facilities);
    m.bind("Sample", m.make_class("Sample", "A class made by the runtime.", sample_methods));
}

}  // namespace

PYRT_MODULE(_pyrt_selftest, "Test functions of the shared runtime.", fill)
