// Rows and texts of access-control tables that the host puts into its own
// commands: holiday rows, time-zone offsets and authorisation rows. Nothing
// here is queued.
//
//   def decode_holiday(holidayset):
//       rows, seen = "", []
//       for entry in holidayset:
//           start = entry.holiday.start_date
//           for i in range(entry.holiday.duration_day):
//               d = start + datetime.timedelta(i)
//               key = d.year * 10000 + d.month * 100 + d.day
//               if key in seen:
//                   continue
//               seen.append(key)
//               if rows:
//                   rows += "\r\n"
//               rows += "Holiday=%d\tHolidayType=0\tLoop=2" % key
//       return rows
//
//   def makeTZAdj(tz):
//       if tz > 0:
//           if tz > 12:                     # minutes
//               return "+%02d%02d" % (int(tz / 60), tz % 60)
//           return "+%02d00" % tz           # hours
//       if tz >= -12:
//           return "-%02d00" % abs(tz)
//       return "-%02d%02d" % (int(abs(tz) / 60), abs(tz) % 60)
//
//   def getEmpTimezoneCmdStr(lvl, emp, AuthorizeDoorId, device=None):
//       row = "\r\nPin=%s\tAuthorizeTimezoneId=%s\tAuthorizeDoorId=%s" % (
//           emp.pin(), lvl.timeseg_id, AuthorizeDoorId)
//       if device and device.style in ("26", "27", "28"):
//           row += "\tDevID=%s" % (device.id or 1)
//       return row
//
// The PIN, time segment id, door id and device id are fields of the row: one
// that holds TAB, CR, LF or NUL is refused with ValueError.
#include "devorders.h"

#include <unordered_set>

namespace devorders {
namespace {

long long int_attr(pyrt::Handle o, pyrt::Name name)
{
    return pyrt::as_long(o.attr(name).get());
}

pyrt::Ref decode_holiday(pyrt::Frame& f)
{
    Command rows;
    std::unordered_set<long long> seen;

    pyrt::Ref entries = pyrt::Ref::steal(PyObject_GetIter(f[0].get()));
    while (PyObject* raw = PyIter_Next(entries.get())) {
        pyrt::Ref entry = pyrt::Ref::steal(raw);
        pyrt::Ref start = entry.attr("holiday"_name).attr("start_date"_name);
        pyrt::Ref duration = entry.attr("holiday"_name).attr("duration_day"_name);
        // As range(duration): an integer, or a TypeError.
        long long days = pyrt::as_long(pyrt::Ref::steal(PyNumber_Index(duration.get())).get());
        for (long long i = 0; i < days; i++) {
            pyrt::Ref offset = pyrt::call(global(f, "datetime"_name).attr("timedelta"_name).get(), i);
            pyrt::Ref day = pyrt::Ref::steal(PyNumber_Add(start.get(), offset.get()));
            long long key =
                int_attr(day, "year") * 10000 + int_attr(day, "month") * 100 + int_attr(day, "day");
            if (!seen.insert(key).second)
                continue;
            if (!rows.empty())
                rows << "\r\n";
            rows << "Holiday=" << key << "\tHolidayType=0\tLoop=2";
        }
    }
    if (PyErr_Occurred())
        pyrt::raise();
    return rows.build();
}

bool compare(pyrt::Handle a, long long b, int op)
{
    return pyrt::check(PyObject_RichCompareBool(a.get(), pyrt::object(b).get(), op)) != 0;
}

// An offset in minutes as "<sign>HHMM", with the interpreter's arithmetic,
// so fractional minutes are cut as "%02d" cuts them.
pyrt::Ref minutes_offset(pyrt::Name format, pyrt::Handle minutes)
{
    pyrt::Ref sixty = pyrt::object(60);
    pyrt::Ref hours = pyrt::to_int(
        pyrt::Ref::steal(PyNumber_TrueDivide(minutes.get(), sixty.get())).get());
    pyrt::Ref rest = pyrt::Ref::steal(PyNumber_Remainder(minutes.get(), sixty.get()));
    return pyrt::percent(format, {hours, rest});
}

pyrt::Ref makeTZAdj(pyrt::Frame& f)
{
    pyrt::Handle tz = f[0];
    // Offsets up to 12 are hours, larger ones minutes.
    if (compare(tz, 0, Py_GT)) {
        if (compare(tz, 12, Py_GT))
            return minutes_offset("+%02d%02d", tz);
        return pyrt::percent("+%02d00", {tz});
    }
    pyrt::Ref magnitude = pyrt::Ref::steal(PyNumber_Absolute(tz.get()));
    if (compare(tz, -12, Py_GE))
        return pyrt::percent("-%02d00", {magnitude});
    return minutes_offset("-%02d%02d", magnitude);
}

pyrt::Ref getEmpTimezoneCmdStr(pyrt::Frame& f)
{
    enum { LVL, EMP, DOOR, DEVICE };
    pyrt::Ref pin = f[EMP].method("pin");
    pyrt::Ref timezone = f[LVL].attr("timeseg_id"_name);
    Command row;
    row << "\r\nPin=" << field("PIN", pin) << "\tAuthorizeTimezoneId="
        << field("time segment id", timezone) << "\tAuthorizeDoorId=" << field("door id", f[DOOR]);
    pyrt::Handle device = f[DEVICE];
    if (device.truth() && is_door_controller_style(device.attr("style"_name))) {
        pyrt::Ref id = device.attr("id"_name);
        row << "\tDevID=";
        if (id.truth())
            row << field("device id", id);
        else
            row << 1;
    }
    return row.build();
}

const pyrt::FunctionDef functions[] = {
    {"decode_holiday", "holidayset", decode_holiday},
    {"makeTZAdj", "tz", makeTZAdj},
    {"getEmpTimezoneCmdStr", "lvl, emp, AuthorizeDoorId, device=None", getEmpTimezoneCmdStr},
};

}  // namespace

const std::span<const pyrt::FunctionDef> acctables_functions = functions;

}  // namespace devorders
