// Interned names: the literal ones cached by address, the others made on
// request.
#include "pyrt/names.h"
#include "pyrt/ref.h"

#include <cstdint>
#include <vector>

namespace pyrt {

namespace {

// Interned names keyed by the address of their literal: open addressing with
// a multiplicative hash, kept at most half full. Cheaper than a node-based map
// on the paths that read several attributes per call.
class NameTable {
public:
    PyObject* find(const char* key) const noexcept
    {
        if (slots_.empty())
            return nullptr;
        for (size_t i = slot_of(key);; i = (i + 1) & mask()) {
            const Slot& s = slots_[i];
            if (s.key == key)
                return s.value;
            if (!s.key)
                return nullptr;
        }
    }

    void add(const char* key, PyObject* value)
    {
        if (2 * (used_ + 1) > slots_.size())
            grow();
        put(key, value);
        used_++;
    }

private:
    struct Slot {
        const char* key = nullptr;
        PyObject* value = nullptr;
    };

    size_t mask() const noexcept { return slots_.size() - 1; }

    size_t slot_of(const char* key) const noexcept
    {
        auto h = uint64_t(reinterpret_cast<uintptr_t>(key)) * 0x9E3779B97F4A7C15ull;
        return size_t(h >> (64 - bits_));
    }

    void put(const char* key, PyObject* value) noexcept
    {
        size_t i = slot_of(key);
        while (slots_[i].key)
            i = (i + 1) & mask();
        slots_[i] = Slot{key, value};
    }

    void grow()
    {
        std::vector<Slot> old = std::move(slots_);
        bits_ = old.empty() ? 6 : bits_ + 1;
        slots_.assign(size_t(1) << bits_, Slot{});
        for (const Slot& s : old)
            if (s.key)
                put(s.key, s.value);
    }

    std::vector<Slot> slots_;
    unsigned bits_ = 0;
    size_t used_ = 0;
};

// The strings stay interned for the life of the process, as the names of
// compiled Python code do. Only touched with the interpreter lock held.
// Initialised before any code runs (no guard on the look-up path).
constinit NameTable names;

// A name seen for the first time; kept out of line so that the look-up,
// which runs for every attribute, global and keyword our modules name,
// saves no registers and sets up no frame.
[[gnu::noinline]] PyObject* add_name(const char* name)
{
    PyObject* s = check(PyUnicode_InternFromString(name));
    names.add(name, s);
    return s;
}

}  // namespace

PyObject* detail::literal_id(const char* name)
{
    if (PyObject* s = names.find(name))
        return s;
    return add_name(name);
}

PyObject* detail::fill_name_slot(const char* text, PyObject** slot)
{
    // The same interned str as the plain literal's: a name compares equal
    // and identical whichever way it was written.
    *slot = literal_id(text);
    return *slot;
}

Ref qualified_only::intern(std::string_view utf8)
{
    PyObject* s = PyUnicode_DecodeUTF8(utf8.data(), Py_ssize_t(utf8.size()), "strict");
    if (!s)
        raise();
    PyUnicode_InternInPlace(&s);
    return Ref::steal(s);
}

}  // namespace pyrt
