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

namespace devorders {
namespace {

pyrt::Ref decode_holiday(pyrt::Frame& f, PYRT_ARG(holidayset))
{
    Command rows;
    // The keys are whatever the date's fields make of the sum, compared with
    // ==, as the list of the def holds them: a date-like host object may
    // answer a year of any size, or numbers that are not ints.
    pyrt::List seen;

    for (pyrt::Handle entry : pyrt::iterate(holidayset)) {
        pyrt::Ref start = entry.attr("holiday").attr("start_date");
        long long days = pyrt::range_stop(entry.attr("holiday").attr("duration_day"));
        for (long long i = 0; i < days; i++) {
            pyrt::Ref day = start + f.global("datetime").attr("timedelta")(i);
            // year * 10000 + month * 100 + day, its fields read in that order.
            pyrt::Ref key = day.attr("year") * 10000;
            key = key + day.attr("month") * 100;
            key = key + day.attr("day");
            if (seen.contains(key))
                continue;
            seen.append(key);
            if (!rows.empty())
                rows << "\r\n";
            rows << "Holiday=" << field("holiday date", pyrt::percent("%d", {key}))
                 << "\tHolidayType=0\tLoop=2";
        }
    }
    return rows.build();
}

// An offset in minutes as "<sign>HHMM", with the interpreter's arithmetic,
// so fractional minutes are cut as "%02d" cuts them.
pyrt::Ref minutes_offset(pyrt::Name format, pyrt::Handle minutes)
{
    pyrt::Ref hours = pyrt::to_int(minutes / 60);
    pyrt::Ref rest = minutes % 60;
    return pyrt::percent(format, {hours, rest});
}

pyrt::Ref makeTZAdj(pyrt::Frame& f, PYRT_ARG(tz))
{
    // Offsets up to 12 are hours, larger ones minutes.
    if (tz > 0) {
        if (tz > 12)
            return minutes_offset("+%02d%02d", tz);
        return pyrt::percent("+%02d00", {tz});
    }
    pyrt::Ref magnitude = f.call("abs", tz);
    if (tz >= -12)
        return pyrt::percent("-%02d00", {magnitude});
    return minutes_offset("-%02d%02d", magnitude);
}

pyrt::Ref getEmpTimezoneCmdStr(PYRT_ARG(lvl), PYRT_ARG(emp), PYRT_ARG(AuthorizeDoorId),
                               PYRT_ARG(device))
{
    pyrt::Ref pin = emp.method("pin");
    pyrt::Ref timezone = lvl.attr("timeseg_id");
    Command row;
    row << "\r\nPin=" << field("PIN", pin)
        << "\tAuthorizeTimezoneId=" << field("time segment id", timezone)
        << "\tAuthorizeDoorId=" << field("door id", AuthorizeDoorId);
    if (device.truth() && is_door_controller_style(device.attr("style"))) {
        pyrt::Ref id = device.attr("id");
        row << "\tDevID=";
        if (id.truth())
            row << field("device id", id);
        else
            row << 1;
    }
    return row.build();
}

constinit const pyrt::FunctionDef functions[] = {
    pyrt::def<"decode_holiday", "holidayset", decode_holiday>(
        "The holiday table rows of a set of holiday entries, one row per calendar day."),
    pyrt::def<"makeTZAdj", "tz", makeTZAdj>(
        "A time-zone offset, in hours (-12 to 12) or else minutes, as a +HHMM or -HHMM text."),
    pyrt::def<"getEmpTimezoneCmdStr", "lvl, emp, AuthorizeDoorId, device=None",
              getEmpTimezoneCmdStr>(
        "The authorisation row that grants an employee a level's time zone on a door."),
};

}  // namespace

const std::span<const pyrt::FunctionDef> acctables_functions = functions;

}  // namespace devorders
