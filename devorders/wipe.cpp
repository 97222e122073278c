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
//   def set_defaultwgfmt(sn):
//       saveCmd(sn, "DATA UPDATE DefaultWGFormat ID=2\tCardBit=26...")
//
// exclude_data is only read: the shared default list never changes. A wipe
// is not a transaction; what was queued before an error stays queued. The
// device entry's id and serial number are command fields: on a door
// controller, one holding a TAB, CR, LF or NUL raises ValueError before
// anything is queued.
#include "devorders.h"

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

enum { WG_SN };

pyrt::Ref set_defaultwgfmt(pyrt::Frame& f)
{
    pyrt::call(global(f, "saveCmd"_name).get(), f[WG_SN], default_wg_formats);
    return pyrt::Ref::none();
}

class Wipe {
public:
    Wipe(pyrt::Frame& f, pyrt::Handle dev, pyrt::Handle exclude)
        : f_(f), dev_(dev), exclude_(exclude)
    {
    }

    // delete_data(dObj.sn, table)
    void table(const char* name)
    {
        pyrt::call(global(f_, "delete_data"_name).get(), dev_.attr("sn"_name), name);
    }

    // The same unless the caller named the table in exclude_data.
    void table_unless_excluded(pyrt::Name name)
    {
        if (!excluded(name))
            table(name.text());
    }

    bool excluded(pyrt::Name name) { return exclude_.contains(pyrt::id(name)); }

    // The record has `field` and it equals 1.
    bool flag_is_one(pyrt::Name field)
    {
        return dev_.hasattr(field) && dev_.attr(field).eq(1);
    }

    void option(const char* item)
    {
        pyrt::call(global(f_, "set_options"_name).get(), dev_.attr("sn"_name), item);
    }

    // Deletes the panel's own device entry and writes it again.
    void device_entry()
    {
        table("DevProperty");
        if (!dev_.attr("id"_name).truth()) {
            pyrt::Ref one = pyrt::object(1);
            dev_.setattr("id", one.get());
            dev_.method("save");
        }
        Command line;
        line << "DATA UPDATE DevProperty ID=" << field("device id", dev_.attr("id"_name))
             << "\tSN=" << field("serial number", dev_.attr("sn"_name)) << "\tType=0\tIsMaster=0";
        pyrt::call(global(f_, "saveCmd"_name).get(), dev_.attr("pk"_name), line.build());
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

        pyrt::Ref doors = pyrt::Ref::steal(PyList_New(0));
        pyrt::Ref devs = pyrt::Ref::steal(PyList_New(1));
        PyList_SET_ITEM(devs.get(), 0, Py_NewRef(dev_.get()));
        pyrt::call(global(f_, "set_dooroptions"_name).get(), doors, devs);

        if (!excluded("DefaultWGFormat")) {
            table("DefaultWGFormat");
            pyrt::call(global(f_, "set_defaultwgfmt"_name).get(), dev_.attr("sn"_name));
        }
        option("WGFmtWithSitecodeOn=1");
        option("AutoServerMode=0");
    }

    // The fields of a door controller's device entry are refused before
    // anything of the wipe is queued, so that a refused entry leaves the
    // device as it was (also when exclude_data leaves the entry out: whether
    // it does is asked later, in the order of the tables).
    void check_device_entry()
    {
        if (!is_door_controller_style(dev_.attr("style"_name)))
            return;
        pyrt::Ref id = dev_.attr("id"_name);
        if (id.truth())
            Command::checked(field("device id", id));
        Command::checked(field("serial number", dev_.attr("sn"_name)));
    }

    void panel()
    {
        check_device_entry();
        table("transaction");
        table("user");
        table("userauthorize");
        table("holiday");
        if (flag_is_one("FvFunOn"))
            table("fvtemplate");
        if (is_door_controller_style(dev_.attr("style"_name)))
            door_controller();
        if (flag_is_one("MulCardUser")) {
            table("mulcarduser");
            table("extuser");
        }
        table_unless_excluded("inoutfun");
        if (dev_.attr("fp_func_on"_name).truth())
            table("templatev10");
    }

private:
    pyrt::Frame& f_;
    pyrt::Handle dev_;
    pyrt::Handle exclude_;
};

enum { WIPE_DOBJ, WIPE_EXCLUDE };

pyrt::Ref xj_delete_all_data(pyrt::Frame& f)
{
    pyrt::Handle dev = f[WIPE_DOBJ];
    pyrt::Ref type = dev.attr("product_type"_name);
    if (equals_any(type, {5, 15, 25}))
        Wipe(f, dev, f[WIPE_EXCLUDE]).panel();
    else if (equals_any(type, {1, 4, 9, 41}))
        pyrt::call(global(f, "saveCmd"_name).get(), dev.attr("pk"_name), "CLEAR DATA");
    return pyrt::Ref::none();
}

const pyrt::FunctionDef functions[] = {
    {"set_defaultwgfmt", "sn", set_defaultwgfmt},
    {"xj_delete_all_data", "dObj, exclude_data=['inoutfun']", xj_delete_all_data},
};

}  // namespace

const std::span<const pyrt::FunctionDef> wipe_functions = functions;

}  // namespace devorders
