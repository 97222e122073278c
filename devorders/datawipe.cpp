// Wiping a device's stored data, and the built-in Wiegand card formats.
//
//   def xj_delete_all_data(dObj, exclude_data=["inoutfun"]):
//       if dObj.product_type in (5, 15, 25):
//           <delete_data(dObj.sn, table) for the user, log, access-right and
//            holiday tables, the finger-vein table when FvFunOn == 1>
//           if dObj.style in ("26", "27", "28"):
//               <delete the door, reader, time-zone and Wiegand tables not in
//                exclude_data; write the device entry again (DevProperty);
//                set_dooroptions([], [dObj]); the default Wiegand formats;
//                set_options(sn, "WGFmtWithSitecodeOn=1");
//                set_options(sn, "AutoServerMode=0")>
//           <the multi-card tables when MulCardUser == 1, "inoutfun" unless
//            excluded, "templatev10" when fp_func_on>
//       elif dObj.product_type in (1, 4, 9, 41):
//           saveCmd(dObj.pk, "CLEAR DATA")
//
//   def clearDevData(dev):
//       appendDevCmd(dev, "CLEAR DATA")     # a panel: xj_delete_all_data(dev)
//
//   def set_defaultwgfmt(sn):
//       saveCmd(sn, "DATA UPDATE DefaultWGFormat ID=2\tCardBit=26...")
//
// exclude_data is only read: the shared default list never changes. A wipe
// is not a transaction; what was queued before an error stays queued. The
// device entry's id and serial number are command fields: where a door
// controller's entry is written again, one holding a TAB, CR, LF or NUL
// raises ValueError, before anything is queued when exclude_data tells so
// without running code of the host (see Wipe::check_device_entry). Where
// the entry is excluded, they are not checked: the serial number is then
// only a device key.
#include "devorders.h"

#include <optional>

namespace devorders {
namespace {

// The six built-in formats, one row each, rows joined by "\n". Each
// CardFormat holds two masks of CardBit letters: the role of each bit
// (p parity, s site code, c card number), then its parity group (e even,
// o odd, b both).
constexpr const char default_wg_formats[] =
    "DATA UPDATE DefaultWGFormat "
    "ID=2\tCardBit=26\tSiteCode=0\tFormatName=wiegnt26\tCardFormat="
    "pccccccccccccccccccccccccp:eeeeeeeeeeeeeooooooooooooo\n"
    "ID=4\tCardBit=34\tSiteCode=0\tFormatName=wiegnt34\tCardFormat="
    "pccccccccccccccccccccccccccccccccp:eeeeeeeeeeeeeeeeeooooooooooooooooo\n"
    "ID=6\tCardBit=36\tSiteCode=0\tFormatName=wiegnt36\tCardFormat="
    "pssssssssssssssssccccccccccccccccccp:oooooooooooooooeeeeeeeeeeeeeeeeeeeee\n"
    "ID=7\tCardBit=37\tSiteCode=0\tFormatName=wiegnt37\tCardFormat="
    "psssssssssssssssscccccccccccccccccccp:eeeeeeeeeeeeeeeeeeboooooooooooooooooo\n"
    "ID=9\tCardBit=50\tSiteCode=0\tFormatName=wiegnt50\tCardFormat="
    "pssssssssssssssssccccccccccccccccccccccccccccccccp:"
    "eeeeeeeeeeeeeeeeeeeeeeeeeooooooooooooooooooooooooo\n"
    "ID=10\tCardBit=66\tSiteCode=0\tFormatName=wiegnt66\tCardFormat="
    "pccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccp:"
    "eeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeooooooooooooooooooooooooooooooooo";

static_assert(sizeof default_wg_formats - 1 == 886, "six rows of the default Wiegand formats");

pyrt::Ref set_defaultwgfmt(pyrt::Frame& f, PYRT_ARG(sn))
{
    f.call("saveCmd", sn, default_wg_formats);
    return pyrt::Ref::none();
}

class Wipe {
public:
    Wipe(pyrt::Frame& f, pyrt::Handle dev, pyrt::Handle exclude)
        : f_(f), dev_(dev), exclude_(exclude)
    {
    }

    // delete_data(dObj.sn, table)
    void table(const char* name) { f_.call("delete_data", dev_.attr("sn"), name); }

    // The same unless the caller named the table in exclude_data.
    void table_unless_excluded(const char* name)
    {
        if (!excluded(name))
            table(name);
    }

    bool excluded(const char* name) { return exclude_.contains(pyrt::object(name)); }

    void option(const char* item) { f_.call("set_options", dev_.attr("sn"), item); }

    // Deletes the panel's own device entry and writes it again.
    void device_entry()
    {
        table("DevProperty");
        if (!dev_.attr("id").truth()) {
            dev_.setattr("id", pyrt::object(1));
            dev_.method("save");
        }
        Command line;
        line << "DATA UPDATE DevProperty ID=" << field("device id", dev_.attr("id"))
             << "\tSN=" << field("serial number", dev_.attr("sn")) << "\tType=0\tIsMaster=0";
        f_.call("saveCmd", dev_.attr("pk"), line.build());
    }

    void door_controller()
    {
        table_unless_excluded("ReaderWGFormat");
        table_unless_excluded("WGFormat");
        table("DiffTimezoneVS");
        table_unless_excluded("DoorVSTimezone");
        table("PersonalVSTimezone");
        table_unless_excluded("DoorParameters");
        if (!excluded("DevProperty"))
            device_entry();
        table_unless_excluded("DevParameters");
        table_unless_excluded("DoorProperty");
        table_unless_excluded("ReaderProperty");

        f_.call("set_dooroptions", pyrt::List(), pyrt::list({dev_}));

        if (!excluded("DefaultWGFormat")) {
            table("DefaultWGFormat");
            f_.call("set_defaultwgfmt", dev_.attr("sn"));
        }
        option("WGFmtWithSitecodeOn=1");
        option("AutoServerMode=0");
    }

    // Whether `name` is in exclude_data, where asking runs no code of the
    // host: exclude_data an exact str (a substring test), or a list, tuple,
    // set, frozenset or dict of the interpreter's own holding exact strs
    // only, whose membership test compares strs as the interpreter does.
    // Nothing for any other container, which is asked only in its turn.
    std::optional<bool> known_exclusion(const char* name)
    {
        if (!pyrt::is_exact_str(exclude_)) {
            if (!is_plain_container(exclude_))
                return std::nullopt;
            for (pyrt::Handle item : pyrt::iterate(exclude_))
                if (!pyrt::is_exact_str(item))
                    return std::nullopt;
        }
        return excluded(name);
    }

    // A door controller's device entry, when it will be written again, is
    // checked before anything of the wipe is queued, so that a refused
    // entry leaves the device as it was. Whether it will be is known here
    // only where exclude_data can be asked early without the host seeing
    // it; a container of the host's own is asked in the order of the
    // tables, and the entry's fields are then refused as its line is
    // written, after the tables before it were queued.
    void check_device_entry()
    {
        std::optional<bool> left_out = known_exclusion("DevProperty");
        if (!left_out || *left_out)
            return;
        if (!is_door_controller_style(dev_.attr("style")))
            return;
        pyrt::Ref id = dev_.attr("id");
        if (id.truth())
            Command::check(field("device id", id));
        Command::check(field("serial number", dev_.attr("sn")));
    }

    void panel()
    {
        check_device_entry();
        table("transaction");
        table("user");
        table("userauthorize");
        table("holiday");
        if (dev_.hasattr("FvFunOn") && dev_.attr("FvFunOn") == 1)
            table("fvtemplate");
        if (is_door_controller_style(dev_.attr("style")))
            door_controller();
        if (dev_.hasattr("MulCardUser") && dev_.attr("MulCardUser") == 1) {
            table("mulcarduser");
            table("extuser");
        }
        table_unless_excluded("inoutfun");
        if (dev_.attr("fp_func_on").truth())
            table("templatev10");
    }

private:
    // The interpreter's own containers, whose membership test runs no code
    // of the host when every item is an exact str.
    static bool is_plain_container(pyrt::Handle o)
    {
        return pyrt::is_exact_list(o) || pyrt::is_exact_tuple(o) || pyrt::is_exact_set(o) ||
               pyrt::is_exact_dict(o);
    }

    pyrt::Frame& f_;
    pyrt::Handle dev_;
    pyrt::Handle exclude_;
};

pyrt::Ref xj_delete_all_data(pyrt::Frame& f, PYRT_ARG(dObj), PYRT_ARG(exclude_data))
{
    pyrt::Ref type = dObj.attr("product_type");
    if (pyrt::equals_any(type, {5, 15, 25}))
        Wipe(f, dObj, exclude_data).panel();
    else if (pyrt::equals_any(type, {1, 4, 9, 41}))
        f.call("saveCmd", dObj.attr("pk"), "CLEAR DATA");
    return pyrt::Ref::none();
}

pyrt::Ref clearDevData(pyrt::Frame& f, PYRT_ARG(dev))
{
    f.call("appendDevCmd", dev, "CLEAR DATA");
    return pyrt::Ref::none();
}

constinit const pyrt::FunctionDef functions[] = {
    pyrt::def<"set_defaultwgfmt", "sn", set_defaultwgfmt>(
        "Queue the six built-in Wiegand card formats under a device key."),
    pyrt::def<"xj_delete_all_data", "dObj, exclude_data=['inoutfun']", xj_delete_all_data>(
        "Queue the wipe of a device's data; a panel's table by table, but exclude_data."),
    pyrt::def<"clearDevData", "dev", clearDevData>(
        "Queue CLEAR DATA for a device (a panel is wiped table by table)."),
};

}  // namespace

const std::span<const pyrt::FunctionDef> datawipe_functions = functions;

}  // namespace devorders
