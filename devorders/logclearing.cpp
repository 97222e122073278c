// Clearing the attendance logs or the attendance photos of one device, wholly
// or for a time range.
//
//   def xj_delete_log_data(device, start, end, isall=False):
//       """Single entry for deleting a device's records."""
//       cmd = ""
//       if device.product_type in (11, 12, 13):
//           cmd = "CLEAR POSLOG"
//       elif device.product_type in (5, 15, 25):
//           cmd = "DATA DELETE transaction *"
//       elif isall == "on" or isall == 1:
//           cmd = "CLEAR LOG"
//       elif start and end:
//           s = start[0:10] + " " + start[11:16] + ":00"
//           e = end[0:10] + " " + end[11:16] + ":59"
//           if DevIdentity_ex(device.push_ver, "2.3.0"):
//               cmd = "DATA DELETE ATTLOG StartTime=%s\tEndTime=%s" % (s, e)
//       if cmd:
//           saveCmd(device.pk, cmd)
//           return True
//       return False
//
//   def xj_delete_photo_data(device, start, end, isall=False):
//       """Single entry for deleting a device's photos."""
//       the same without the POS and panel commands, with "CLEAR PHOTO" and
//       "DATA DELETE ATTPHOTO ...", stored under device.id; returns None
//
// A range bound that holds TAB, CR, LF or NUL is refused with ValueError
// before the command is queued; one that the slicing and sums did not make a
// text is refused with TypeError.
#include "devorders.h"

namespace devorders {
namespace {

bool selects_everything(pyrt::Handle isall)
{
    return isall == "on" || isall == 1;
}

// The ranged delete command, or nothing when no range is given or the device
// does not take the ranged form.
pyrt::Ref ranged_delete(const pyrt::Frame& f, pyrt::Handle device, pyrt::Handle start,
                        pyrt::Handle end, Literal words)
{
    if (!start.truth() || !end.truth())
        return {};
    pyrt::Ref s = range_bound(start, ":00");
    pyrt::Ref e = range_bound(end, ":59");
    pyrt::Ref version = device.attr("push_ver");
    if (!f.call("DevIdentity_ex", version, "2.3.0").truth())
        return {};
    Command cmd;
    cmd << words << text_field("start time", s) << "\tEndTime=" << text_field("end time", e);
    return cmd.build();
}

pyrt::Ref xj_delete_log_data(pyrt::Frame& f, PYRT_ARG(device), PYRT_ARG(start), PYRT_ARG(end),
                             PYRT_ARG(isall))
{
    pyrt::Ref cmd;
    if (is_pos_device(device.attr("product_type")))
        cmd = pyrt::object("CLEAR POSLOG");
    else if (pyrt::equals_any(device.attr("product_type"), {5, 15, 25}))
        cmd = pyrt::object("DATA DELETE transaction *");
    else if (selects_everything(isall))
        cmd = pyrt::object("CLEAR LOG");
    else
        cmd = ranged_delete(f, device, start, end, "DATA DELETE ATTLOG StartTime=");
    if (!cmd)
        return pyrt::object(false);
    f.call("saveCmd", device.attr("pk"), cmd);
    return pyrt::object(true);
}

pyrt::Ref xj_delete_photo_data(pyrt::Frame& f, PYRT_ARG(device), PYRT_ARG(start), PYRT_ARG(end),
                               PYRT_ARG(isall))
{
    pyrt::Ref product_type = device.attr("product_type");
    // POS devices and panels keep no attendance photos.
    if (pyrt::equals_any(product_type, {5, 15, 25}) || is_pos_device(product_type))
        return pyrt::Ref::none();
    pyrt::Ref cmd;
    if (selects_everything(isall))
        cmd = pyrt::object("CLEAR PHOTO");
    else
        cmd = ranged_delete(f, device, start, end, "DATA DELETE ATTPHOTO StartTime=");
    if (cmd)
        f.call("saveCmd", device.attr("id"), cmd);
    return pyrt::Ref::none();
}

constinit const pyrt::FunctionDef functions[] = {
    pyrt::def<"xj_delete_log_data", "device, start, end, isall=False", xj_delete_log_data>(
        "Single entry for deleting a device's records."),
    pyrt::def<"xj_delete_photo_data", "device, start, end, isall=False", xj_delete_photo_data>(
        "Single entry for deleting a device's photos."),
};

}  // namespace

const std::span<const pyrt::FunctionDef> logclearing_functions = functions;

}  // namespace devorders
