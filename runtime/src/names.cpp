// Interned names, cached by the address of their literal (names.h).
#include "pyrt/names.h"
#include "pyrt/ref.h"

#include <cstdint>
#include <vector>

namespace pyrt {

namespace {

// Interned names keyed by the address of their literal: open addressing with
// a multiplicative hash of the address, kept at most half full. Holds only
// the literals the fixed table has no room for near their home.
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

}  // namespace

// The strings stay interned for the life of the process, as the names of
// compiled Python code do. Zero before any code runs: no guard on the look-up
// path.
constinit detail::NameSlot detail::name_table[detail::name_table_length] = {};

namespace {

// Literals whose home window is full: found by address here, one call
// further than the table.
constinit NameTable overflow;

// A literal seen for the first time: interned, and kept in the first free
// slot of its window.
[[gnu::noinline]] PyObject* add_name(const char* text, uint32_t home)
{
    PyObject* s = check(PyUnicode_InternFromString(text));
    detail::NameSlot* end = detail::name_table + home + detail::name_probe_window;
    for (detail::NameSlot* slot = detail::name_table + home; slot < end; slot++) {
        if (slot->key == text) {
            // Interning ran code that used this literal meanwhile.
            Py_DECREF(s);
            return slot->value;
        }
        if (!slot->key) {
            *slot = detail::NameSlot{text, s};
            return s;
        }
    }
    overflow.add(text, s);
    return s;
}

}  // namespace

PyObject* detail::find_name(const char* text, uint32_t home)
{
    NameSlot* end = name_table + home + name_probe_window;
    for (NameSlot* slot = name_table + home; slot < end; slot++) {
        if (slot->key == text)
            return slot->value;
        if (!slot->key)
            return add_name(text, home);
    }
    if (PyObject* s = overflow.find(text))
        return s;
    return add_name(text, home);
}

PyObject* detail::literal_id(const char* text)
{
    return find_name(text, name_home(text));
}

}  // namespace pyrt
