// Declarations shared by the sources of the device-command module: one
// function table per source, and the small device tests several of them make.
#pragma once

#include "command.h"
#include "pyrt/pyrt.h"

#include <span>
#include <string_view>

namespace devorders {

// Function tables, one per source; module.cpp creates them in its exec slot.
// clang-format off
extern const std::span<const pyrt::FunctionDef> queue_functions;         // queue.cpp
extern const std::span<const pyrt::FunctionDef> datawipe_functions;      // datawipe.cpp
extern const std::span<const pyrt::FunctionDef> identity_functions;      // identity.cpp
extern const std::span<const pyrt::FunctionDef> inert_functions;         // inert.cpp
extern const std::span<const pyrt::FunctionDef> sync_entry_functions;    // personnel/sync_entries.cpp
extern const std::span<const pyrt::FunctionDef> deletion_functions;      // personnel/user_deletion.cpp
extern const std::span<const pyrt::FunctionDef> reread_functions;        // reread.cpp
extern const std::span<const pyrt::FunctionDef> control_functions;       // control.cpp
extern const std::span<const pyrt::FunctionDef> firmware_functions;      // firmware.cpp
extern const std::span<const pyrt::FunctionDef> logclearing_functions;   // logclearing.cpp
extern const std::span<const pyrt::FunctionDef> acctables_functions;     // acctables.cpp
extern const std::span<const pyrt::FunctionDef> accsettings_functions;   // accsettings.cpp
extern const std::span<const pyrt::FunctionDef> hostservices_functions;  // hostservices.cpp
extern const std::span<const pyrt::FunctionDef> usercmd_functions;       // personnel/user_record.cpp
extern const std::span<const pyrt::FunctionDef> template_functions;      // personnel/template_commands.cpp
extern const std::span<const pyrt::FunctionDef> sync_functions;          // personnel/employee_sync.cpp
// clang-format on

// An access-control panel: a true product type equal to the number 5, 15 or
// 25. The texts "5", "15" and "25" name no panel.
inline bool is_access_panel(pyrt::Handle product_type)
{
    return product_type.truth() && pyrt::equals_any(product_type, {5, 15, 25});
}

// The door-controller styles: the texts "26", "27" and "28" (the number 26
// is none of them).
inline bool is_door_controller_style(pyrt::Handle style)
{
    return pyrt::equals_any(style, {"26", "27", "28"});
}

// A POS device: product type 11, 12 or 13.
inline bool is_pos_device(pyrt::Handle product_type)
{
    return pyrt::equals_any(product_type, {11, 12, 13});
}

// datetime.datetime.now() through the module's `datetime`: local time, no
// time zone.
inline pyrt::Ref now(const pyrt::Frame& f)
{
    return f.global("datetime").attr("datetime").method("now");
}

// A range bound cut from a date-time text by position:
// text[0:10] + " " + text[11:16] + tail. A text too short gives shorter pieces;
// what cannot be sliced or added fails with the interpreter's TypeError. What
// a host object answers is handed back as it comes: a command writes it as a
// text_field.
pyrt::Ref range_bound(pyrt::Handle text, const char* tail);

// A text that names exactly one entry inside a folder: not empty, not "." or
// "..", and without "/", "\\" or NUL. On Windows (os.name == "nt" in the
// interpreter) also without ":" (a drive or a stream) and not ending in a dot
// or a space (which the file system drops, naming another entry).
bool is_path_element(pyrt::Handle text);

// A path element whose text may also stand in a command field (no tab, CR or
// LF either): the photo steps write the names of the files they find into
// commands, so a name part that could not be written names no photo.
bool is_command_path_element(pyrt::Handle text);

}  // namespace devorders
