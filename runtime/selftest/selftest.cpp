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

// The parameter shapes, each returning its bound arguments.
pyrt::Ref none()
{
    return pyrt::tuple({});
}

pyrt::Ref one(PYRT_ARG(x))
{
    return pyrt::tuple({x});
}

pyrt::Ref two(PYRT_ARG(x), PYRT_ARG(y))
{
    return pyrt::tuple({x, y});
}

pyrt::Ref three(PYRT_ARG(x), PYRT_ARG(y), PYRT_ARG(z))
{
    return pyrt::tuple({x, y, z});
}

pyrt::Ref defaults(PYRT_ARG(a), PYRT_ARG(b), PYRT_ARG(c), PYRT_ARG(d))
{
    return pyrt::tuple({a, b, c, d});
}

pyrt::Ref all_defaults(PYRT_ARG(a), PYRT_ARG(b))
{
    return pyrt::tuple({a, b});
}

pyrt::Ref posonly(PYRT_ARG(x), PYRT_ARG(y))
{
    return pyrt::tuple({x, y});
}

pyrt::Ref posonly_two(PYRT_ARG(a), PYRT_ARG(b))
{
    return pyrt::tuple({a, b});
}

pyrt::Ref mixed(PYRT_ARG(a), PYRT_ARG(b), PYRT_ARG(c), PYRT_ARG(d))
{
    return pyrt::tuple({a, b, c, d});
}

pyrt::Ref varkw(PYRT_ARG(a), PYRT_ARG(b), PYRT_ARG(kw))
{
    return pyrt::tuple({a, b, kw});
}

pyrt::Ref posonly_varkw(PYRT_ARG(x), PYRT_ARG(kw))
{
    return pyrt::tuple({x, kw});
}

pyrt::Ref default_from_module(PYRT_ARG(x))
{
    return pyrt::tuple({x});
}

// Reads a module global at call time.
pyrt::Ref read_global(pyrt::Frame& f)
{
    return f.global("target");
}

// Raises what the function it is given raises, after a C++ unwind.
pyrt::Ref call_through(PYRT_ARG(fn))
{
    return fn();
}

pyrt::Ref import_name(PYRT_ARG(module), PYRT_ARG(name))
{
    // Names known only at run time: the module and the name as objects.
    return pyrt::import_from(module, name);
}

pyrt::Ref text_of(PYRT_ARG(a), PYRT_ARG(b))
{
    pyrt::Text t;
    t << "A=" << a << "\t" << 42 << "é" << b;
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

pyrt::Ref text_pieces(PYRT_ARG(pieces))
{
    pyrt::Text t;
    append_pieces(t, pieces);
    return t.build();
}

// first + rest through a copy, a move and the moved-from text:
// (copy + rest, moved + rest, emptied + rest).
pyrt::Ref text_copies(PYRT_ARG(first), PYRT_ARG(rest))
{
    pyrt::Text start;
    append_pieces(start, first);
    pyrt::Text copy = start;
    pyrt::Text moved = std::move(start);
    pyrt::Text assigned;
    assigned << "old";
    assigned = moved;
    for (pyrt::Text* t : {&copy, &moved, &start, &assigned})
        append_pieces(*t, rest);
    pyrt::Ref out = pyrt::Ref::steal(PyTuple_New(4));
    PyTuple_SET_ITEM(out.get(), 0, copy.build().release());
    PyTuple_SET_ITEM(out.get(), 1, moved.build().release());
    PyTuple_SET_ITEM(out.get(), 2, start.build().release());
    PyTuple_SET_ITEM(out.get(), 3, assigned.build().release());
    return out;
}

// prefix, then `text` unless it holds a tab, CR, LF, NUL or comma:
// (position of the first such character or -1, the text built).
pyrt::Ref text_unless(PYRT_ARG(prefix), PYRT_ARG(text))
{
    static constexpr pyrt::CharSet refused(U"\t\r\n\0,");
    pyrt::Text t;
    append_pieces(t, prefix);
    Py_ssize_t at = t.append_unless(pyrt::Str::of(text, "text"), refused);
    pyrt::Ref out = pyrt::Ref::steal(PyTuple_New(2));
    PyTuple_SET_ITEM(out.get(), 0, pyrt::object(at).release());
    PyTuple_SET_ITEM(out.get(), 1, t.build().release());
    return out;
}

pyrt::Ref has(PYRT_ARG(obj), PYRT_ARG(name))
{
    std::string text(pyrt::utf8(name.get()));
    return pyrt::object(
        pyrt::hasattr(obj.get(), pyrt::Ref::steal(PyUnicode_FromString(text.c_str())).get()));
}

pyrt::Ref equals(PYRT_ARG(a), PYRT_ARG(b))
{
    return pyrt::object(a.eq(b.get()));
}

pyrt::Ref keywords(PYRT_ARG(fn))
{
    return fn(1, pyrt::kw("b", 2), pyrt::kw("c", "three"));
}

// --- the object layer, each compared with a Python twin in the tests ------

// Left to right, as the interpreter evaluates a tuple display, so the first
// failing operation is the same one.
pyrt::Ref arithmetic(PYRT_ARG(a), PYRT_ARG(b))
{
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

pyrt::Ref with_numbers(PYRT_ARG(x))
{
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

pyrt::Ref comparisons(PYRT_ARG(a), PYRT_ARG(b))
{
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

pyrt::Ref compared_with_int(PYRT_ARG(a))
{
    return pyrt::tuple({a < 1, 1 < a, a == 1, 1 == a, a != 1});
}

pyrt::Ref extremes(PYRT_ARG(a), PYRT_ARG(b), PYRT_ARG(c))
{
    return pyrt::tuple({pyrt::max(a, b, c), pyrt::min(a, b, c)});
}

// The margin arithmetic of a face crop, written as its Python.
pyrt::Ref crop_box(PYRT_ARG(x), PYRT_ARG(y), PYRT_ARG(bw), PYRT_ARG(bh), PYRT_ARG(w), PYRT_ARG(h))
{
    pyrt::Ref m = pyrt::to_int(0.1 * pyrt::max(bw, bh));
    return pyrt::tuple({pyrt::max(0, x - m), pyrt::max(0, y - m), pyrt::min(w, x + bw + m),
                        pyrt::min(h, y + bh + m)});
}

pyrt::Ref displays(PYRT_ARG(a), PYRT_ARG(b))
{
    pyrt::Dict d = pyrt::dict({{"a", a}, {"n", 1}, {"t", "text"}, {"none", nullptr}});
    d.set("b", b).set(pyrt::object(2), 2.5);
    d.set(std::string("made"), pyrt::list({a, "x", 3}));
    return pyrt::tuple({d, pyrt::tuple({}), pyrt::tuple({a}), pyrt::list({}),
                        pyrt::slice(nullptr, 2), pyrt::slice(1, nullptr, -1)});
}

pyrt::Ref items(PYRT_ARG(iterable))
{
    pyrt::List out;
    for (pyrt::Handle item : pyrt::iterate(iterable))
        out.append(item);
    return out;
}

pyrt::Ref unpack_two(PYRT_ARG(value))
{
    auto [a, b] = pyrt::unpack<2>(value);
    return pyrt::tuple({a, b});
}

pyrt::Ref unpack_three(PYRT_ARG(value))
{
    auto [a, b, c] = pyrt::unpack<3>(value);
    return pyrt::tuple({a, b, c});
}

pyrt::Ref subscripts(PYRT_ARG(d), PYRT_ARG(value))
{
    d.set_item("key", value);
    d.set_item(pyrt::object(0), 0);
    return pyrt::tuple({d.item("key"), d.contains(value), d.format()});
}

pyrt::Ref formatted(PYRT_ARG(value))
{
    return value.format();
}

// The type tests of builtins.h, in the order of type_tests' Python twin.
pyrt::Ref type_tests(PYRT_ARG(o))
{
    return pyrt::tuple({pyrt::is_int(o), pyrt::is_exact_int(o), pyrt::is_str(o),
                        pyrt::is_exact_str(o), pyrt::is_bytes(o), pyrt::is_exact_list(o),
                        pyrt::is_dict(o), pyrt::is_number(o), pyrt::type_name(o)});
}

pyrt::Ref str_of(PYRT_ARG(o))
{
    return pyrt::str(o);
}

pyrt::Ref format_with(PYRT_ARG(o), PYRT_ARG(spec))
{
    return pyrt::format(o, spec);
}

// (float(x), float(x) through a C++ double)
pyrt::Ref float_of(PYRT_ARG(x))
{
    pyrt::Ref value = pyrt::to_float(x);
    return pyrt::tuple({value, pyrt::as_double(x)});
}

pyrt::Ref index_of(PYRT_ARG(x))
{
    return pyrt::to_index(x);
}

// range(x)'s stop as a C++ loop counts up to it.
pyrt::Ref stop_of(PYRT_ARG(x))
{
    return pyrt::object(pyrt::range_stop(x));
}

// The int as a C++ long long, or None when it does not fit.
pyrt::Ref long_fits(PYRT_ARG(x))
{
    std::optional<long long> v = pyrt::fits_long(x);
    return v ? pyrt::object(*v) : pyrt::Ref::none();
}

pyrt::Ref apply_kwargs(PYRT_ARG(fn), PYRT_ARG(args), PYRT_ARG(kwargs))
{
    return pyrt::apply(fn, args, kwargs.is_none() ? pyrt::Handle() : kwargs);
}

// (isinstance(o, bytes), bytes(o) read in place, len(o)) for bytes, else
// (False, None, None).
pyrt::Ref bytes_view(PYRT_ARG(o))
{
    if (!pyrt::BytesView::check(o))
        return pyrt::tuple({false, nullptr, nullptr});
    pyrt::BytesView b(o);
    return pyrt::tuple({true, pyrt::bytes(b.view()), b.size()});
}

// (exports a buffer, bytes(memoryview(o)) read through the buffer)
pyrt::Ref buffer_of(PYRT_ARG(o))
{
    if (!pyrt::Buffer::supports(o))
        return pyrt::tuple({false, nullptr});
    pyrt::Buffer b(o);
    pyrt::Ref copy = pyrt::Ref::steal(
        PyBytes_FromStringAndSize(static_cast<const char*>(b.data()), Py_ssize_t(b.size())));
    return pyrt::tuple({true, copy});
}

// bytes(data) XOR key through a bytes object filled in place
pyrt::Ref xored(PYRT_ARG(data), PYRT_ARG(key))
{
    pyrt::BytesView in(data);
    pyrt::NewBytes out(in.size());
    long long mask = pyrt::as_long(key);
    for (size_t i = 0; i < in.size(); i++)
        out.data()[i] = uint8_t(in.bytes()[i] ^ mask);
    return std::move(out).take();
}

// a ^ b
pyrt::Ref xor_of(PYRT_ARG(a), PYRT_ARG(b))
{
    return a ^ b;
}

// del o["key"]
pyrt::Ref del_items(PYRT_ARG(o))
{
    o.del_item("key");
    return pyrt::object(o);
}

pyrt::Ref with_value(PYRT_ARG(cm), PYRT_ARG(action))
{
    pyrt::Ref r = pyrt::with(cm, [&](pyrt::Handle value) { return action(value); });
    return r ? r : pyrt::object("suppressed");
}

pyrt::Ref with_no_value(PYRT_ARG(cm), PYRT_ARG(action))
{
    pyrt::with(cm, [&] { action(); });
    return pyrt::object("after");
}

pyrt::Ref with_cxx_error(PYRT_ARG(cm), PYRT_ARG(out_of_memory))
{
    bool no_memory = out_of_memory.truth();
    pyrt::with(cm, [&] {
        if (no_memory)
            throw std::bad_alloc();
        throw std::runtime_error("not a Python error");
    });
    return pyrt::object("suppressed");
}

pyrt::Ref call_global(pyrt::Frame& f, PYRT_ARG(x))
{
    return f.call("target_fn", x, pyrt::kw("k", 2));
}

pyrt::Ref call_handle(pyrt::Frame& f, PYRT_ARG(x))
{
    pyrt::Ref fn = f.global("target_fn");
    return pyrt::call(fn, x, pyrt::kw("k", 3));
}

pyrt::Ref literal_name()
{
    constexpr pyrt::Name name = "literal_name";
    return pyrt::object(name.get());
}

// A constant text handed to a callable, and as a value.
pyrt::Ref constant_text(PYRT_ARG(fn))
{
    return pyrt::tuple(
        {fn(pyrt::Constant("a constant text")), pyrt::object(pyrt::Constant("a constant text"))});
}

// Two calls of one shape with different keyword names; the first one's
// callee may run the second meanwhile.
pyrt::Ref keyword_pairs(PYRT_ARG(fn), PYRT_ARG(first))
{
    if (first.truth())
        return fn(1, pyrt::kw("first", 2));
    return fn(1, pyrt::kw("second", 3));
}

// A module's own helper named like one of the runtime's: its unqualified
// calls with runtime objects stay its own.
pyrt::Ref slice(pyrt::Handle o, Py_ssize_t start, Py_ssize_t stop)
{
    return pyrt::Ref::steal(PySequence_GetSlice(o.get(), start, stop));
}

pyrt::Ref own_slice(PYRT_ARG(seq))
{
    return slice(seq, 1, 3);
}

pyrt::Ref sample_init(PYRT_ARG(self), PYRT_ARG(value))
{
    self.setattr("value", value.get());
    return pyrt::Ref::none();
}

pyrt::Ref sample_get(PYRT_ARG(self))
{
    return self.attr("value");
}

pyrt::Ref sample_put(PYRT_ARG(self), PYRT_ARG(value))
{
    self.setattr("value", value.get());
    return pyrt::Ref::none();
}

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

pyrt::Ref raise_by_type(PYRT_ARG(kind), PYRT_ARG(obj))
{
    throw_kind(kind_of(kind), obj);
}

// How a C++ handler sees each kind: ("Refused", what), ("ValueError",),
// or ("Error", the exception an except clause takes). Returning at all
// shows that no error was left set.
pyrt::Ref caught_as(PYRT_ARG(kind), PYRT_ARG(obj))
{
    try {
        if (kind_of(kind) == "python")
            obj();
        throw_kind(kind_of(kind), obj);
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

// An except clause that re-raises, its exception appended to the list
// `taken`: (the object a second clause, catching Refused, takes; what the
// refusal names); with `out`, the second clause throws it on out of the
// function.
pyrt::Ref rethrown(PYRT_ARG(out), PYRT_ARG(taken))
{
    try {
        try {
            throw Refused("card", "a comma");
        }
        catch (const pyrt::Error&) {
            pyrt::Caught e = pyrt::Caught::fetch_ordinary();
            taken.method("append", e.value());
            e.rethrow();
        }
    }
    catch (const Refused& r) {
        if (out.truth())
            throw;
        pyrt::Caught again = pyrt::Caught::fetch();
        return pyrt::tuple({again.value(), r.what});
    }
}

// A refusal raised in a with block: "Refused" when it comes out of the
// block as its own type, "suppressed" when __exit__ suppressed it.
pyrt::Ref with_refused(PYRT_ARG(cm))
{
    try {
        pyrt::Ref r = pyrt::with(cm, [&] {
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
pyrt::Ref exec_failing(PYRT_ARG(spec))
{
    pyrt::Ref m = pyrt::Ref::steal(PyModule_FromDefAndSpec(&failing_def, spec.get()));
    pyrt::check(PyModule_ExecDef(m.get(), &failing_def));
    return m;
}

// --- the pending error set aside --------------------------------------------

// With KeyError('pending') set when `pending`, a clean-up in a SavedError
// scope: obj.close() ("python"), a ValueError or a std::runtime_error thrown
// in its place, each caught by write_unraisable(obj). Returns (no error was
// set inside the scope, the error set after it or None).
pyrt::Ref kept_error(PYRT_ARG(obj), PYRT_ARG(pending), PYRT_ARG(how))
{
    std::string_view way = kind_of(how);
    if (pending.truth())
        PyErr_SetString(PyExc_KeyError, "pending");
    bool clear_inside;
    {
        pyrt::SavedError saved;
        clear_inside = PyErr_Occurred() == nullptr;
        try {
            if (way == "python")
                obj.method("close");
            else if (way == "typed")
                throw pyrt::ValueError("closing %s failed", "the handle");
            else if (way == "native")
                throw std::runtime_error("native close failed");
        }
        catch (...) {
            pyrt::write_unraisable(obj);
        }
    }
    pyrt::Caught after = pyrt::Caught::fetch();
    return pyrt::tuple({clear_inside, after.value() ? after.value() : pyrt::Handle(Py_None)});
}

// KeyError('pending') set, then obj.close() in a SavedError scope with
// nothing caught: a failing close() leaves the function.
pyrt::Ref kept_error_left(PYRT_ARG(obj))
{
    PyErr_SetString(PyExc_KeyError, "pending");
    {
        pyrt::SavedError saved;
        obj.method("close");
    }
    pyrt::Caught after = pyrt::Caught::fetch();
    return pyrt::object(after.value());
}

// --- the interpreter lock released ------------------------------------------

std::atomic<bool> released_signal{false};

// Waits, with the lock released, for release_signal() from another Python
// thread (which needs the lock to call it): True when it came, False after
// ten seconds without it.
pyrt::Ref wait_released()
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

pyrt::Ref release_signal()
{
    released_signal = true;
    return pyrt::Ref::none();
}

// A C++ exception thrown with the lock released ("call": pyrt::without_gil,
// "guard": a pyrt::GilReleased scope): caught here, (whether this thread
// holds the lock in the handler, the exception's text); with `escape`, it
// goes on to the function boundary instead. Without a throw, the body's
// result.
pyrt::Ref released_throws(PYRT_ARG(how), PYRT_ARG(fail), PYRT_ARG(escape))
{
    std::string_view way = kind_of(how);
    bool failing = fail.truth(), escaping = escape.truth();
    auto body = [failing] {
        if (failing)
            throw std::runtime_error("native failure");
        return 42;
    };
    try {
        int result;
        if (way == "call") {
            result = pyrt::without_gil(body);
        }
        else {
            pyrt::GilReleased released;
            result = body();
        }
        return pyrt::object(result);
    }
    catch (const std::runtime_error& e) {
        if (escaping)
            throw;
        bool held = PyGILState_Check() == 1;
        return pyrt::tuple({held, e.what()});
    }
}

// --- set displays -----------------------------------------------------------

pyrt::Ref set_display(PYRT_ARG(a), PYRT_ARG(b))
{
    return pyrt::set({a, b, 1, "x"});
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

pyrt::Ref crowded_names(PYRT_ARG(order))
{
    pyrt::List out;
    for (pyrt::Handle i : pyrt::iterate(order))
        out.append(pyrt::Handle(crowded[pyrt::as_long(i)].get()));
    return out;
}

// --- comparisons with literals, conversions, texts, types, kept references --

// == and != against C++ literals on either side, and equals_any.
pyrt::Ref literal_compares(PYRT_ARG(a))
{
    return pyrt::tuple({a == 5, 5 == a, a != 5, a == -1, a == 0, a == 9223372036854775807LL,
                        a == 18446744073709551615ULL, a == "INFO", "INFO" == a, a != "INFO",
                        a == "", a == "Zoë", pyrt::equals_any(a, {5, 15, 25}),
                        pyrt::equals_any(a, {"26", "27", "INFO"})});
}

// int(x), int(float(x))
pyrt::Ref int_forms(PYRT_ARG(x))
{
    return pyrt::tuple({pyrt::to_int(x), pyrt::int_of_float(x)});
}

// m.value and m.__dict__: a module's attributes by literal name.
pyrt::Ref module_value(PYRT_ARG(m))
{
    return m.attr("value");
}

pyrt::Ref module_dunder(PYRT_ARG(m))
{
    return m.attr("__dict__");
}

// "<" + format(value, '') + ">" through the builder, and the same through
// append_format_unless refusing a comma, a tab or a minus sign:
// (built by <<, (refused character or None, built)).
pyrt::Ref formatted_unless(PYRT_ARG(value))
{
    static constexpr pyrt::CharSet refused(U",\t-");
    pyrt::Text plain;
    plain << "<" << value << ">";
    pyrt::Text checked;
    checked << "<";
    std::optional<char32_t> at = checked.append_format_unless(value, refused);
    checked << ">";
    pyrt::Ref refused_char = at ? pyrt::object(std::string(1, char(*at))) : pyrt::object(nullptr);
    return pyrt::tuple({plain.build(), pyrt::tuple({refused_char, checked.build()})});
}

// batch.append([a, b]); the batch.
pyrt::Ref pair_appended(PYRT_ARG(batch), PYRT_ARG(a), PYRT_ARG(b))
{
    pyrt::append(batch, pyrt::list({a, b}));
    return pyrt::object(batch);
}

pyrt::Ref fs_bytes(PYRT_ARG(path))
{
    return pyrt::fsencode(path);
}

// (text.split(sep), str(text) without __str__, text.encode("latin-1"),
// text.lower() == "none") of a str's own characters.
pyrt::Ref str_spellings(PYRT_ARG(text), PYRT_ARG(sep))
{
    pyrt::Str t = pyrt::Str::of(text, "text");
    std::string separator(pyrt::utf8(sep));
    pyrt::Ref split = t.split(separator.c_str());
    pyrt::Ref exact = t.exact();
    bool none = t.lower_equals("none");
    return pyrt::tuple({split, exact, none});
}

pyrt::Ref latin1_of(PYRT_ARG(text))
{
    return pyrt::Str::of(text, "text").encode_latin1();
}

// (data.decode("latin-1"), data.decode("utf-8", "ignore"))
pyrt::Ref decoded(PYRT_ARG(data))
{
    pyrt::BytesView b(data);
    return pyrt::tuple({pyrt::decode_latin1(b.view()), pyrt::decode_utf8_ignore(b.view())});
}

pyrt::Ref exact_types(PYRT_ARG(o))
{
    return pyrt::tuple({pyrt::is_exact_tuple(o), pyrt::is_exact_set(o), pyrt::is_exact_dict(o),
                        pyrt::is_exact_module(o)});
}

// (is_type(cls), has_type(o, cls) when cls is a type, else None)
pyrt::Ref type_check(PYRT_ARG(o), PYRT_ARG(cls))
{
    if (!pyrt::is_type(cls))
        return pyrt::tuple({false, nullptr});
    return pyrt::tuple({true, pyrt::has_type(o, cls)});
}

// fn(); what it raised, as (matches OSError, AttributeError,
// UnicodeDecodeError), or None.
pyrt::Ref caught_types(PYRT_ARG(fn))
{
    try {
        fn();
        return pyrt::Ref::none();
    }
    catch (const pyrt::Error&) {
        pyrt::Caught e = pyrt::Caught::fetch_ordinary();
        return pyrt::tuple({e.matches<pyrt::OSError>(), e.matches<pyrt::AttributeError>(),
                            e.matches<pyrt::UnicodeDecodeError>()});
    }
}

// fn(); an error it raises is raised again as type(e)(str(e) + added).
pyrt::Ref raised_with(PYRT_ARG(fn), PYRT_ARG(added))
{
    try {
        return fn();
    }
    catch (const pyrt::Error&) {
        pyrt::Caught e = pyrt::Caught::fetch_ordinary();
        pyrt::Ref message = pyrt::str(e.value()) + added;
        e.rethrow_with_message(message);
    }
}

// The first object handed in, kept for the life of the process.
pyrt::Ref kept(PYRT_ARG(value))
{
    constinit static pyrt::Kept first;
    return pyrt::object(first.keep(pyrt::object(value)));
}

// --- the tables ------------------------------------------------------------

constinit const pyrt::FunctionDef functions[] = {
    pyrt::def<"none", "", none>(),
    pyrt::def<"one", "x", one>(),
    pyrt::def<"two", "x, y", two>(),
    pyrt::def<"three", "x, y, z", three>(),
    pyrt::def<"defaults", "a, b=1, c=[], d=None", defaults>("Three defaults."),
    pyrt::def<"all_defaults", "a=0, b=''", all_defaults>(),
    pyrt::def<"posonly", "x, /, y=2", posonly>(),
    pyrt::def<"posonly_two", "a, b, /", posonly_two>(),
    pyrt::def<"mixed", "a, b, /, c, d=4", mixed>(),
    pyrt::def<"varkw", "a, b=1, **kw", varkw>(),
    pyrt::def<"posonly_varkw", "x, /, **kw", posonly_varkw>(),
    pyrt::def<"read_global", "", read_global>(),
    pyrt::def<"call_through", "fn", call_through>(),
    pyrt::def<"import_name", "module, name", import_name>(),
    pyrt::def<"text_of", "a, b", text_of>(),
    pyrt::def<"text_pieces", "pieces", text_pieces>(),
    pyrt::def<"text_copies", "first, rest", text_copies>(),
    pyrt::def<"text_unless", "prefix, text", text_unless>(),
    pyrt::def<"has", "obj, name", has>(),
    pyrt::def<"equals", "a, b", equals>(),
    pyrt::def<"keywords", "fn", keywords>(),
    pyrt::def<"default_from_module", "x=target", default_from_module>(),
    pyrt::def<"arithmetic", "a, b", arithmetic>(),
    pyrt::def<"with_numbers", "x", with_numbers>(),
    pyrt::def<"comparisons", "a, b", comparisons>(),
    pyrt::def<"compared_with_int", "a", compared_with_int>(),
    pyrt::def<"extremes", "a, b, c", extremes>(),
    pyrt::def<"crop_box", "x, y, bw, bh, w, h", crop_box>(),
    pyrt::def<"displays", "a, b", displays>(),
    pyrt::def<"items", "iterable", items>(),
    pyrt::def<"unpack_two", "value", unpack_two>(),
    pyrt::def<"unpack_three", "value", unpack_three>(),
    pyrt::def<"subscripts", "d, value", subscripts>(),
    pyrt::def<"formatted", "value", formatted>(),
    pyrt::def<"type_tests", "o", type_tests>(),
    pyrt::def<"str_of", "o", str_of>(),
    pyrt::def<"format_with", "o, spec", format_with>(),
    pyrt::def<"float_of", "x", float_of>(),
    pyrt::def<"index_of", "x", index_of>(),
    pyrt::def<"stop_of", "x", stop_of>(),
    pyrt::def<"long_fits", "x", long_fits>(),
    pyrt::def<"apply_kwargs", "fn, args, kwargs", apply_kwargs>(),
    pyrt::def<"bytes_view", "o", bytes_view>(),
    pyrt::def<"buffer_of", "o", buffer_of>(),
    pyrt::def<"del_items", "o", del_items>(),
    pyrt::def<"xored", "data, key", xored>(),
    pyrt::def<"xor_of", "a, b", xor_of>(),
    pyrt::def<"with_value", "cm, action", with_value>(),
    pyrt::def<"with_no_value", "cm, action", with_no_value>(),
    pyrt::def<"with_cxx_error", "cm, out_of_memory", with_cxx_error>(),
    pyrt::def<"call_global", "x", call_global>(),
    pyrt::def<"call_handle", "x", call_handle>(),
    pyrt::def<"literal_name", "", literal_name>(),
    pyrt::def<"constant_text", "fn", constant_text>(),
    pyrt::def<"own_slice", "seq", own_slice>(),
    pyrt::def<"keyword_pairs", "fn, first", keyword_pairs>(),
};

constinit const pyrt::FunctionDef sample_methods[] = {
    pyrt::def<"__init__", "self, value=None", sample_init>(),
    pyrt::def<"get", "self", sample_get>("The value given."),
};

// A second source's methods of the same class, declared after the first's.
constinit const pyrt::FunctionDef sample_more_methods[] = {
    pyrt::def<"put", "self, value", sample_put>(),
};

constinit const pyrt::FunctionDef facilities[] = {
    pyrt::def<"raise_by_type", "kind, obj=None", raise_by_type>(),
    pyrt::def<"caught_as", "kind, obj=None", caught_as>(),
    pyrt::def<"rethrown", "out, taken", rethrown>(),
    pyrt::def<"with_refused", "cm", with_refused>(),
    pyrt::def<"exec_failing", "spec", exec_failing>(),
    pyrt::def<"kept_error", "obj, pending, how", kept_error>(),
    pyrt::def<"kept_error_left", "obj", kept_error_left>(),
    pyrt::def<"wait_released", "", wait_released>(),
    pyrt::def<"release_signal", "", release_signal>(),
    pyrt::def<"released_throws", "how, fail, escape", released_throws>(),
    pyrt::def<"set_display", "a, b", set_display>(),
    pyrt::def<"crowded_names", "order", crowded_names>(),
    pyrt::def<"literal_compares", "a", literal_compares>(),
    pyrt::def<"int_forms", "x", int_forms>(),
    pyrt::def<"module_value", "m", module_value>(),
    pyrt::def<"module_dunder", "m", module_dunder>(),
    pyrt::def<"formatted_unless", "value", formatted_unless>(),
    pyrt::def<"pair_appended", "batch, a, b", pair_appended>(),
    pyrt::def<"fs_bytes", "path", fs_bytes>(),
    pyrt::def<"str_spellings", "text, sep", str_spellings>(),
    pyrt::def<"latin1_of", "text", latin1_of>(),
    pyrt::def<"decoded", "data", decoded>(),
    pyrt::def<"exact_types", "o", exact_types>(),
    pyrt::def<"type_check", "o, cls", type_check>(),
    pyrt::def<"caught_types", "fn", caught_types>(),
    pyrt::def<"raised_with", "fn, added", raised_with>(),
    pyrt::def<"kept", "value", kept>(),
};

void fill(pyrt::ModuleBuilder& m)
{
    m.bind("target", pyrt::object("initial"));
    m.def(functions);
    m.def(facilities);
    m.bind("Sample", m.make_class("Sample", "A class made by the runtime.",
                                  {sample_methods, sample_more_methods}));
}

}  // namespace

PYRT_MODULE(_pyrt_selftest, "Test functions of the shared runtime.", fill)
