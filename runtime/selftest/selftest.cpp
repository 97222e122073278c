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

pyrt::Ref one(pyrt::Handle x)
{
    return pyrt::tuple({x});
}

pyrt::Ref two(pyrt::Handle x, pyrt::Handle y)
{
    return pyrt::tuple({x, y});
}

pyrt::Ref three(pyrt::Handle x, pyrt::Handle y, pyrt::Handle z)
{
    return pyrt::tuple({x, y, z});
}

pyrt::Ref defaults(pyrt::Handle a, pyrt::Handle b, pyrt::Handle c, pyrt::Handle d)
{
    return pyrt::tuple({a, b, c, d});
}

pyrt::Ref all_defaults(pyrt::Handle a, pyrt::Handle b)
{
    return pyrt::tuple({a, b});
}

pyrt::Ref posonly(pyrt::Handle x, pyrt::Handle y)
{
    return pyrt::tuple({x, y});
}

pyrt::Ref posonly_two(pyrt::Handle a, pyrt::Handle b)
{
    return pyrt::tuple({a, b});
}

pyrt::Ref mixed(pyrt::Handle a, pyrt::Handle b, pyrt::Handle c, pyrt::Handle d)
{
    return pyrt::tuple({a, b, c, d});
}

pyrt::Ref varkw(pyrt::Handle a, pyrt::Handle b, pyrt::Handle kw)
{
    return pyrt::tuple({a, b, kw});
}

pyrt::Ref posonly_varkw(pyrt::Handle x, pyrt::Handle kw)
{
    return pyrt::tuple({x, kw});
}

pyrt::Ref default_from_module(pyrt::Handle x)
{
    return pyrt::tuple({x});
}

// Reads a module global at call time.
pyrt::Ref read_global(pyrt::Frame& f)
{
    return f.global("target");
}

// Raises what the function it is given raises, after a C++ unwind.
pyrt::Ref call_through(pyrt::Handle fn)
{
    return fn();
}

pyrt::Ref import_name(pyrt::Handle module, pyrt::Handle name)
{
    // Names known only at run time: the module and the name as objects.
    return pyrt::import_from(module, name);
}

pyrt::Ref text_of(pyrt::Handle a, pyrt::Handle b)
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

pyrt::Ref text_pieces(pyrt::Handle pieces)
{
    pyrt::Text t;
    append_pieces(t, pieces);
    return t.build();
}

// first + rest through a copy, a move and the moved-from text:
// (copy + rest, moved + rest, emptied + rest).
pyrt::Ref text_copies(pyrt::Handle first, pyrt::Handle rest)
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
pyrt::Ref text_unless(pyrt::Handle prefix, pyrt::Handle text)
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

pyrt::Ref has(pyrt::Handle obj, pyrt::Handle name)
{
    std::string text(pyrt::utf8(name.get()));
    return pyrt::object(
        pyrt::hasattr(obj.get(), pyrt::Ref::steal(PyUnicode_FromString(text.c_str())).get()));
}

pyrt::Ref equals(pyrt::Handle a, pyrt::Handle b)
{
    return pyrt::object(a.eq(b.get()));
}

pyrt::Ref keywords(pyrt::Handle fn)
{
    return fn(1, pyrt::kw("b", 2), pyrt::kw("c", "three"));
}

// --- the object layer, each compared with a Python twin in the tests ------

// Left to right, as the interpreter evaluates a tuple display, so the first
// failing operation is the same one.
pyrt::Ref arithmetic(pyrt::Handle a, pyrt::Handle b)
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

pyrt::Ref with_numbers(pyrt::Handle x)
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

pyrt::Ref comparisons(pyrt::Handle a, pyrt::Handle b)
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

pyrt::Ref compared_with_int(pyrt::Handle a)
{
    return pyrt::tuple({a < 1, 1 < a, a == 1, 1 == a, a != 1});
}

pyrt::Ref extremes(pyrt::Handle a, pyrt::Handle b, pyrt::Handle c)
{
    return pyrt::tuple({pyrt::max(a, b, c), pyrt::min(a, b, c)});
}

// The margin arithmetic of a face crop, written as its Python.
pyrt::Ref crop_box(pyrt::Handle x, pyrt::Handle y, pyrt::Handle bw, pyrt::Handle bh, pyrt::Handle w,
                   pyrt::Handle h)
{
    pyrt::Ref m = pyrt::to_int(0.1 * pyrt::max(bw, bh));
    return pyrt::tuple({pyrt::max(0, x - m), pyrt::max(0, y - m), pyrt::min(w, x + bw + m),
                        pyrt::min(h, y + bh + m)});
}

pyrt::Ref displays(pyrt::Handle a, pyrt::Handle b)
{
    pyrt::Dict d = pyrt::dict({{"a", a}, {"n", 1}, {"t", "text"}, {"none", nullptr}});
    d.set("b", b).set(pyrt::object(2), 2.5);
    d.set(std::string("made"), pyrt::list({a, "x", 3}));
    return pyrt::tuple({d, pyrt::tuple({}), pyrt::tuple({a}), pyrt::list({}),
                        pyrt::slice(nullptr, 2), pyrt::slice(1, nullptr, -1)});
}

pyrt::Ref items(pyrt::Handle iterable)
{
    pyrt::List out;
    for (pyrt::Handle item : pyrt::iterate(iterable))
        out.append(item);
    return out;
}

pyrt::Ref unpack_two(pyrt::Handle value)
{
    auto [a, b] = pyrt::unpack<2>(value);
    return pyrt::tuple({a, b});
}

pyrt::Ref unpack_three(pyrt::Handle value)
{
    auto [a, b, c] = pyrt::unpack<3>(value);
    return pyrt::tuple({a, b, c});
}

pyrt::Ref subscripts(pyrt::Handle d, pyrt::Handle value)
{
    d.set_item("key", value);
    d.set_item(pyrt::object(0), 0);
    return pyrt::tuple({d.item("key"), d.contains(value), d.format()});
}

pyrt::Ref formatted(pyrt::Handle value)
{
    return value.format();
}

// The type tests of builtins.h, in the order of type_tests' Python twin.
pyrt::Ref type_tests(pyrt::Handle o)
{
    return pyrt::tuple({pyrt::is_int(o), pyrt::is_exact_int(o), pyrt::is_str(o),
                        pyrt::is_exact_str(o), pyrt::is_bytes(o), pyrt::is_exact_list(o),
                        pyrt::is_dict(o), pyrt::is_number(o), pyrt::type_name(o)});
}

pyrt::Ref str_of(pyrt::Handle o)
{
    return pyrt::str(o);
}

pyrt::Ref format_with(pyrt::Handle o, pyrt::Handle spec)
{
    return pyrt::format(o, spec);
}

// (float(x), float(x) through a C++ double)
pyrt::Ref float_of(pyrt::Handle x)
{
    pyrt::Ref value = pyrt::to_float(x);
    return pyrt::tuple({value, pyrt::as_double(x)});
}

pyrt::Ref index_of(pyrt::Handle x)
{
    return pyrt::to_index(x);
}

// range(x)'s stop as a C++ loop counts up to it.
pyrt::Ref stop_of(pyrt::Handle x)
{
    return pyrt::object(pyrt::range_stop(x));
}

// The int as a C++ long long, or None when it does not fit.
pyrt::Ref long_fits(pyrt::Handle x)
{
    std::optional<long long> v = pyrt::fits_long(x);
    return v ? pyrt::object(*v) : pyrt::Ref::none();
}

pyrt::Ref apply_kwargs(pyrt::Handle fn, pyrt::Handle args, pyrt::Handle kwargs)
{
    return pyrt::apply(fn, args, kwargs.is_none() ? pyrt::Handle() : kwargs);
}

// (isinstance(o, bytes), bytes(o) read in place, len(o)) for bytes, else
// (False, None, None).
pyrt::Ref bytes_view(pyrt::Handle o)
{
    if (!pyrt::BytesView::check(o))
        return pyrt::tuple({false, nullptr, nullptr});
    pyrt::BytesView b(o);
    return pyrt::tuple({true, pyrt::bytes(b.view()), b.size()});
}

// (exports a buffer, bytes(memoryview(o)) read through the buffer)
pyrt::Ref buffer_of(pyrt::Handle o)
{
    if (!pyrt::Buffer::supports(o))
        return pyrt::tuple({false, nullptr});
    pyrt::Buffer b(o);
    pyrt::Ref copy = pyrt::Ref::steal(
        PyBytes_FromStringAndSize(static_cast<const char*>(b.data()), Py_ssize_t(b.size())));
    return pyrt::tuple({true, copy});
}

// bytes(data) XOR key through a bytes object filled in place
pyrt::Ref xored(pyrt::Handle data, pyrt::Handle key)
{
    pyrt::BytesView in(data);
    pyrt::NewBytes out(in.size());
    long long mask = pyrt::as_long(key);
    for (size_t i = 0; i < in.size(); i++)
        out.data()[i] = uint8_t(in.bytes()[i] ^ mask);
    return std::move(out).take();
}

// a ^ b
pyrt::Ref xor_of(pyrt::Handle a, pyrt::Handle b)
{
    return a ^ b;
}

// del o["key"]
pyrt::Ref del_items(pyrt::Handle o)
{
    o.del_item("key");
    return pyrt::object(o);
}

pyrt::Ref with_value(pyrt::Handle cm, pyrt::Handle action)
{
    pyrt::Ref r = pyrt::with(cm, [&](pyrt::Handle value) { return action(value); });
    return r ? r : pyrt::object("suppressed");
}

pyrt::Ref with_no_value(pyrt::Handle cm, pyrt::Handle action)
{
    pyrt::with(cm, [&] { action(); });
    return pyrt::object("after");
}

pyrt::Ref with_cxx_error(pyrt::Handle cm, pyrt::Handle out_of_memory)
{
    bool no_memory = out_of_memory.truth();
    pyrt::with(cm, [&] {
        if (no_memory)
            throw std::bad_alloc();
        throw std::runtime_error("not a Python error");
    });
    return pyrt::object("suppressed");
}

pyrt::Ref call_global(pyrt::Frame& f, pyrt::Handle x)
{
    return f.call("target_fn", x, pyrt::kw("k", 2));
}

pyrt::Ref call_handle(pyrt::Frame& f, pyrt::Handle x)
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
pyrt::Ref constant_text(pyrt::Handle fn)
{
    return pyrt::tuple(
        {fn(pyrt::Constant("a constant text")), pyrt::object(pyrt::Constant("a constant text"))});
}

// Two calls of one shape with different keyword names; the first one's
// callee may run the second meanwhile.
pyrt::Ref keyword_pairs(pyrt::Handle fn, pyrt::Handle first)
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

pyrt::Ref own_slice(pyrt::Handle seq)
{
    return slice(seq, 1, 3);
}

pyrt::Ref sample_init(pyrt::Handle self, pyrt::Handle value)
{
    self.setattr("value", value.get());
    return pyrt::Ref::none();
}

pyrt::Ref sample_get(pyrt::Handle self)
{
    return self.attr("value");
}

pyrt::Ref sample_put(pyrt::Handle self, pyrt::Handle value)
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

pyrt::Ref raise_by_type(pyrt::Handle kind, pyrt::Handle obj)
{
    throw_kind(kind_of(kind), obj);
}

// How a C++ handler sees each kind: ("Refused", what), ("ValueError",),
// or ("Error", the exception an except clause takes). Returning at all
// shows that no error was left set.
pyrt::Ref caught_as(pyrt::Handle kind, pyrt::Handle obj)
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
pyrt::Ref rethrown(pyrt::Handle out, pyrt::Handle taken)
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
pyrt::Ref with_refused(pyrt::Handle cm)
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
pyrt::Ref exec_failing(pyrt::Handle spec)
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
pyrt::Ref kept_error(pyrt::Handle obj, pyrt::Handle pending, pyrt::Handle how)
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
pyrt::Ref kept_error_left(pyrt::Handle obj)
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
pyrt::Ref released_throws(pyrt::Handle how, pyrt::Handle fail, pyrt::Handle escape)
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

pyrt::Ref set_display(pyrt::Handle a, pyrt::Handle b)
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

pyrt::Ref crowded_names(pyrt::Handle order)
{
    pyrt::List out;
    for (pyrt::Handle i : pyrt::iterate(order))
        out.append(pyrt::Handle(crowded[pyrt::as_long(i)].get()));
    return out;
}

// --- comparisons with literals, conversions, texts, types, kept references --

// == and != against C++ literals on either side, and equals_any.
pyrt::Ref literal_compares(pyrt::Handle a)
{
    return pyrt::tuple({a == 5, 5 == a, a != 5, a == -1, a == 0, a == 9223372036854775807LL,
                        a == 18446744073709551615ULL, a == "INFO", "INFO" == a, a != "INFO",
                        a == "", a == "Zoë", pyrt::equals_any(a, {5, 15, 25}),
                        pyrt::equals_any(a, {"26", "27", "INFO"})});
}

// int(x), int(float(x))
pyrt::Ref int_forms(pyrt::Handle x)
{
    return pyrt::tuple({pyrt::to_int(x), pyrt::int_of_float(x)});
}

// m.value and m.__dict__: a module's attributes by literal name.
pyrt::Ref module_value(pyrt::Handle m)
{
    return m.attr("value");
}

pyrt::Ref module_dunder(pyrt::Handle m)
{
    return m.attr("__dict__");
}

// "<" + format(value, '') + ">" through the builder, and the same through
// append_format_unless refusing a comma, a tab or a minus sign:
// (built by <<, (refused character or None, built)).
pyrt::Ref formatted_unless(pyrt::Handle value)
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
pyrt::Ref pair_appended(pyrt::Handle batch, pyrt::Handle a, pyrt::Handle b)
{
    pyrt::append(batch, pyrt::list({a, b}));
    return pyrt::object(batch);
}

pyrt::Ref fs_bytes(pyrt::Handle path)
{
    return pyrt::fsencode(path);
}

// (text.split(sep), str(text) without __str__, text.encode("latin-1"),
// text.lower() == "none") of a str's own characters.
pyrt::Ref str_spellings(pyrt::Handle text, pyrt::Handle sep)
{
    pyrt::Str t = pyrt::Str::of(text, "text");
    std::string separator(pyrt::utf8(sep));
    pyrt::Ref split = t.split(separator.c_str());
    pyrt::Ref exact = t.exact();
    bool none = t.lower_equals("none");
    return pyrt::tuple({split, exact, none});
}

pyrt::Ref latin1_of(pyrt::Handle text)
{
    return pyrt::Str::of(text, "text").encode_latin1();
}

// (data.decode("latin-1"), data.decode("utf-8", "ignore"))
pyrt::Ref decoded(pyrt::Handle data)
{
    pyrt::BytesView b(data);
    return pyrt::tuple({pyrt::decode_latin1(b.view()), pyrt::decode_utf8_ignore(b.view())});
}

pyrt::Ref exact_types(pyrt::Handle o)
{
    return pyrt::tuple({pyrt::is_exact_tuple(o), pyrt::is_exact_set(o), pyrt::is_exact_dict(o),
                        pyrt::is_exact_module(o)});
}

// (is_type(cls), has_type(o, cls) when cls is a type, else None)
pyrt::Ref type_check(pyrt::Handle o, pyrt::Handle cls)
{
    if (!pyrt::is_type(cls))
        return pyrt::tuple({false, nullptr});
    return pyrt::tuple({true, pyrt::has_type(o, cls)});
}

// fn(); what it raised, as (matches OSError, AttributeError,
// UnicodeDecodeError), or None.
pyrt::Ref caught_types(pyrt::Handle fn)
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
pyrt::Ref raised_with(pyrt::Handle fn, pyrt::Handle added)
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
pyrt::Ref kept(pyrt::Handle value)
{
    constinit static pyrt::Kept first;
    return pyrt::object(first.keep(pyrt::object(value)));
}

// --- the tables ------------------------------------------------------------

constinit const pyrt::FunctionDef functions[] = {
    {"none", "", pyrt::body<none>},
    {"one", "x", pyrt::body<one>},
    {"two", "x, y", pyrt::body<two>},
    {"three", "x, y, z", pyrt::body<three>},
    {"defaults", "a, b=1, c=[], d=None", pyrt::body<defaults>, "Three defaults."},
    {"all_defaults", "a=0, b=''", pyrt::body<all_defaults>},
    {"posonly", "x, /, y=2", pyrt::body<posonly>},
    {"posonly_two", "a, b, /", pyrt::body<posonly_two>},
    {"mixed", "a, b, /, c, d=4", pyrt::body<mixed>},
    {"varkw", "a, b=1, **kw", pyrt::body<varkw>},
    {"posonly_varkw", "x, /, **kw", pyrt::body<posonly_varkw>},
    {"read_global", "", pyrt::body<read_global>},
    {"call_through", "fn", pyrt::body<call_through>},
    {"import_name", "module, name", pyrt::body<import_name>},
    {"text_of", "a, b", pyrt::body<text_of>},
    {"text_pieces", "pieces", pyrt::body<text_pieces>},
    {"text_copies", "first, rest", pyrt::body<text_copies>},
    {"text_unless", "prefix, text", pyrt::body<text_unless>},
    {"has", "obj, name", pyrt::body<has>},
    {"equals", "a, b", pyrt::body<equals>},
    {"keywords", "fn", pyrt::body<keywords>},
    {"default_from_module", "x=target", pyrt::body<default_from_module>},
    {"arithmetic", "a, b", pyrt::body<arithmetic>},
    {"with_numbers", "x", pyrt::body<with_numbers>},
    {"comparisons", "a, b", pyrt::body<comparisons>},
    {"compared_with_int", "a", pyrt::body<compared_with_int>},
    {"extremes", "a, b, c", pyrt::body<extremes>},
    {"crop_box", "x, y, bw, bh, w, h", pyrt::body<crop_box>},
    {"displays", "a, b", pyrt::body<displays>},
    {"items", "iterable", pyrt::body<items>},
    {"unpack_two", "value", pyrt::body<unpack_two>},
    {"unpack_three", "value", pyrt::body<unpack_three>},
    {"subscripts", "d, value", pyrt::body<subscripts>},
    {"formatted", "value", pyrt::body<formatted>},
    {"type_tests", "o", pyrt::body<type_tests>},
    {"str_of", "o", pyrt::body<str_of>},
    {"format_with", "o, spec", pyrt::body<format_with>},
    {"float_of", "x", pyrt::body<float_of>},
    {"index_of", "x", pyrt::body<index_of>},
    {"stop_of", "x", pyrt::body<stop_of>},
    {"long_fits", "x", pyrt::body<long_fits>},
    {"apply_kwargs", "fn, args, kwargs", pyrt::body<apply_kwargs>},
    {"bytes_view", "o", pyrt::body<bytes_view>},
    {"buffer_of", "o", pyrt::body<buffer_of>},
    {"del_items", "o", pyrt::body<del_items>},
    {"xored", "data, key", pyrt::body<xored>},
    {"xor_of", "a, b", pyrt::body<xor_of>},
    {"with_value", "cm, action", pyrt::body<with_value>},
    {"with_no_value", "cm, action", pyrt::body<with_no_value>},
    {"with_cxx_error", "cm, out_of_memory", pyrt::body<with_cxx_error>},
    {"call_global", "x", pyrt::body<call_global>},
    {"call_handle", "x", pyrt::body<call_handle>},
    {"literal_name", "", pyrt::body<literal_name>},
    {"constant_text", "fn", pyrt::body<constant_text>},
    {"own_slice", "seq", pyrt::body<own_slice>},
    {"keyword_pairs", "fn, first", pyrt::body<keyword_pairs>},
};

constinit const pyrt::FunctionDef sample_methods[] = {
    {"__init__", "self, value=None", pyrt::body<sample_init>},
    {"get", "self", pyrt::body<sample_get>, "The value given."},
};

// A second source's methods of the same class, declared after the first's.
constinit const pyrt::FunctionDef sample_more_methods[] = {
    {"put", "self, value", pyrt::body<sample_put>},
};

constinit const pyrt::FunctionDef facilities[] = {
    {"raise_by_type", "kind, obj=None", pyrt::body<raise_by_type>},
    {"caught_as", "kind, obj=None", pyrt::body<caught_as>},
    {"rethrown", "out, taken", pyrt::body<rethrown>},
    {"with_refused", "cm", pyrt::body<with_refused>},
    {"exec_failing", "spec", pyrt::body<exec_failing>},
    {"kept_error", "obj, pending, how", pyrt::body<kept_error>},
    {"kept_error_left", "obj", pyrt::body<kept_error_left>},
    {"wait_released", "", pyrt::body<wait_released>},
    {"release_signal", "", pyrt::body<release_signal>},
    {"released_throws", "how, fail, escape", pyrt::body<released_throws>},
    {"set_display", "a, b", pyrt::body<set_display>},
    {"crowded_names", "order", pyrt::body<crowded_names>},
    {"literal_compares", "a", pyrt::body<literal_compares>},
    {"int_forms", "x", pyrt::body<int_forms>},
    {"module_value", "m", pyrt::body<module_value>},
    {"module_dunder", "m", pyrt::body<module_dunder>},
    {"formatted_unless", "value", pyrt::body<formatted_unless>},
    {"pair_appended", "batch, a, b", pyrt::body<pair_appended>},
    {"fs_bytes", "path", pyrt::body<fs_bytes>},
    {"str_spellings", "text, sep", pyrt::body<str_spellings>},
    {"latin1_of", "text", pyrt::body<latin1_of>},
    {"decoded", "data", pyrt::body<decoded>},
    {"exact_types", "o", pyrt::body<exact_types>},
    {"type_check", "o, cls", pyrt::body<type_check>},
    {"caught_types", "fn", pyrt::body<caught_types>},
    {"raised_with", "fn, added", pyrt::body<raised_with>},
    {"kept", "value", pyrt::body<kept>},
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
