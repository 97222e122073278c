// The one writer of device commands. A terminal splits a command at TAB
// (fields) and CR/LF (commands) and a NUL ends it, so every value written
// into a command goes through a check for them; the literal pieces of the
// command, fixed when the module is compiled, are the only text that is not
// checked.
//
//   Command cmd;
//   cmd << "DATA UPDATE user Pin=" << field("PIN", pin) << "\tGroup=" << 1;
//   saveCmd(key, cmd.build());
//
// A value that would break its field raises ValueError naming the field (the
// value itself stays out of the message: fields include passwords) as the C++
// exception Refused, which callers that leave an employee or a photo out
// instead of failing catch by type. Texts a caller hands over whole as its
// own command (appendDevCmd and its siblings, delete_data filters) are not
// fields; only `caller_text` writes such a text, and only delete_data uses it.
#pragma once

#include "pyrt/pyrt.h"

#include <string_view>

namespace devorders {

// A literal piece of a command: only a constant text (a string literal, or a
// table entry made of one) converts to it. Whether it is plain ASCII is
// decided there too, so writing it is a copy.
class Literal {
public:
    consteval Literal(const char* text) : text_(text), ascii_(true)
    {
        for (char c : text_)
            ascii_ = ascii_ && static_cast<unsigned char>(c) < 0x80;
    }
    std::string_view view() const noexcept { return text_; }
    bool ascii() const noexcept { return ascii_; }

private:
    std::string_view text_;
    bool ascii_;
};

// A value for one field of a command, and the form its text takes.
struct Field {
    enum Form {
        formatted,    // format(value, ''); an exact int is written as digits
        text,         // the value must be a str (TypeError otherwise)
        list_item,    // formatted, and no "," either: an item of a comma list
        caller_text,  // the caller's own command text: written unchecked
    };
    const char* what;
    pyrt::Handle value;
    Form form;
};

// The text form of a value, as an f-string writes it.
inline Field field(const char* what, pyrt::Handle value)
{
    return {what, value, Field::formatted};
}
// A value that the interpreter computed as text (slices, sums, strip()):
// anything but a str is a TypeError naming the field.
inline Field text_field(const char* what, pyrt::Handle value)
{
    return {what, value, Field::text};
}
// An item of a comma-separated list (an option list, the UPGRADE command).
inline Field list_item(const char* what, pyrt::Handle value)
{
    return {what, value, Field::list_item};
}
// The filter text of delete_data, which its caller writes whole.
inline Field caller_text(pyrt::Handle value)
{
    return {"filter", value, Field::caller_text};
}

// format(number, "0<width>d") of an integer.
struct Padded {
    pyrt::Handle number;  // an int
    int width;
};

// ValueError: the value of field `what` would break the command.
struct Refused : pyrt::ValueError {
    Refused(const char* what, const char* because)
        : ValueError("%s holds %s", what, because), what(what)
    {
    }
    const char* what;
};

class Command {
public:
    Command() = default;

    Command& operator<<(Literal piece)
    {
        if (piece.ascii())
            text_.ascii(piece.view());
        else
            text_ << piece.view();
        return *this;
    }
    Command& operator<<(const Field& f);
    // A number the module computed: digits, nothing to check.
    Command& operator<<(long long number)
    {
        text_.digits(number);
        return *this;
    }
    Command& operator<<(int number) { return *this << static_cast<long long>(number); }
    Command& operator<<(const Padded& p);

    bool empty() const noexcept { return text_.empty(); }
    pyrt::Ref build() const { return text_.build(); }

    // The checks alone, for a value whose command is written later: the text
    // that would be written, or Refused.
    static pyrt::Str checked(const Field& f);
    // The same where only the refusal counts: a value refused before anything
    // that carries it is queued.
    static void check(const Field& f) { checked(f); }
    // Whether a text could stand in a command field.
    static bool fits(const pyrt::Str& text) noexcept;

private:
    pyrt::Text text_;
};

}  // namespace devorders
