// Settings of access-control panels edited in the host: clock, anti-passback,
// door options, linkage rows and multi-card groups.
//
//   def SyncACTime(device):
//       saveCmd(device.id, "SET OPTIONS DateTime=%s,MachineTZ=%s")
//
//   def set_antipassback(obj):
//       set_options(obj.device.SN, "AntiPassback=%d" % obj.apb_rule)
//
//   def clear_antipassback(SN):
//       set_options(SN, "AntiPassback=0")
//
//   def sendDoorToAcc(recordset, sns):
//       set_dooroptions(recordset, sns)
//
//   def xj_set_door_option(device):          # `device` is a door record
//       opts = ("Door%dDrivertime=5," % 1 if device.door_lock_delay is None
//               else "Door%dDrivertime=%d," % (1, device.door_lock_delay))
//       opts += ("Door%dDetectortime=15," % 1 if device.door_sensor_delay is None
//                else "Door%dDetectortime=%d," % (1, device.door_sensor_delay))
//       opts += "DoorInOutAntiPassback={0}".format(device.anti_passback_mode)
//       set_options(device.terminal.pk, opts)
//
//   def del_linkage_trig(sn, objs):
//       rows = "\r\n".join("Index=%d" % o.id for o in objs)
//       if rows:
//           delete_data(sn, "inoutfun", rows)
//
//   def clear_multimcard(objs):
//       for t in objs:
//           dev = t.door.device
//           delete_data(dev.SN, "multimcard", "Index=%d" % t.id)
//           if dev.style not in ("26", "27", "28"):
//               set_options(dev.SN, "Door%sMultiCardOpenDoor=0" % t.door.door_no)
//           else:
//               set_options(dev.SN, "UserWithMulCardOn=1")
//
// The date and time of SyncACTime's command are filled in by the host when it
// delivers the command. An anti-passback mode or a door number that would add
// a field, a line or a list item to an option list (TAB, CR, LF, NUL or ",")
// is refused with ValueError before the commands that carry it are queued.
#include "devorders.h"

namespace devorders {
namespace {

pyrt::Ref SyncACTime(pyrt::Frame& f, PYRT_ARG(device))
{
    f.call("saveCmd", device.attr("id"), "SET OPTIONS DateTime=%s,MachineTZ=%s");
    return pyrt::Ref::none();
}

pyrt::Ref set_antipassback(pyrt::Frame& f, PYRT_ARG(obj))
{
    pyrt::Ref set_options = f.global("set_options");
    pyrt::Ref sn = obj.attr("device").attr("SN");
    pyrt::Ref item = pyrt::percent("AntiPassback=%d", {obj.attr("apb_rule")});
    set_options(sn, item);
    return pyrt::Ref::none();
}

pyrt::Ref clear_antipassback(pyrt::Frame& f, PYRT_ARG(SN))
{
    f.call("set_options", SN, "AntiPassback=0");
    return pyrt::Ref::none();
}

pyrt::Ref sendDoorToAcc(pyrt::Frame& f, PYRT_ARG(recordset), PYRT_ARG(sns))
{
    f.call("set_dooroptions", recordset, sns);
    return pyrt::Ref::none();
}

// "Door1<name>=<delay>," with the default for a delay that is not set; 0 is
// a delay like any other.
void door_delay(Command& opts, pyrt::Handle delay, Literal name, long long dflt)
{
    opts << "Door1" << name << "=";
    if (delay.is_none())
        opts << dflt;
    else
        opts << list_item("door delay", pyrt::percent("%d", {delay}));
    opts << ",";
}

pyrt::Ref xj_set_door_option(pyrt::Frame& f, PYRT_ARG(device))
{
    // `device` is a door record.
    Command opts;
    door_delay(opts, device.attr("door_lock_delay"), "Drivertime", 5);
    door_delay(opts, device.attr("door_sensor_delay"), "Detectortime", 15);
    opts << "DoorInOutAntiPassback="
         << list_item("anti-passback mode", device.attr("anti_passback_mode"));
    pyrt::Ref key = device.attr("terminal").attr("pk");
    f.call("set_options", key, opts.build());
    return pyrt::Ref::none();
}

pyrt::Ref del_linkage_trig(pyrt::Frame& f, PYRT_ARG(sn), PYRT_ARG(objs))
{
    Command rows;
    for (pyrt::Handle linkage : pyrt::iterate(objs)) {
        if (!rows.empty())
            rows << "\r\n";
        rows << "Index=" << field("linkage id", pyrt::percent("%d", {linkage.attr("id")}));
    }
    if (!rows.empty())
        f.call("delete_data", sn, "inoutfun", rows.build());
    return pyrt::Ref::none();
}

pyrt::Ref clear_multimcard(pyrt::Frame& f, PYRT_ARG(objs))
{
    for (pyrt::Handle group : pyrt::iterate(objs)) {
        pyrt::Ref door = group.attr("door");
        pyrt::Ref dev = door.attr("device");
        Command filter;
        filter << "Index=" << field("group id", pyrt::percent("%d", {group.attr("id")}));

        // Door controllers switch multi-card opening per user, the others
        // per door. Both texts are made before anything of the group is
        // queued.
        Command option;
        if (is_door_controller_style(dev.attr("style"))) {
            option << "UserWithMulCardOn=1";
        }
        else {
            // "%s" % door_no: str() of the door number.
            pyrt::Ref door_no = pyrt::percent("%s", {door.attr("door_no")});
            option << "Door" << list_item("door number", door_no) << "MultiCardOpenDoor=0";
        }

        f.call("delete_data", dev.attr("SN"), "multimcard", filter.build());
        f.call("set_options", dev.attr("SN"), option.build());
    }
    return pyrt::Ref::none();
}

constinit const pyrt::FunctionDef functions[] = {
    pyrt::def<"SyncACTime", "device", SyncACTime>(
        "Queue the setting of a panel's date, time and time zone."),
    pyrt::def<"set_antipassback", "obj", set_antipassback>(
        "Queue the anti-passback rule of an anti-passback record for its device."),
    pyrt::def<"clear_antipassback", "SN", clear_antipassback>(
        "Queue AntiPassback=0 for the device of serial number SN."),
    pyrt::def<"xj_set_door_option", "device", xj_set_door_option>(
        "Queue the lock and sensor delays and in-out anti-passback of a door's panel."),
    pyrt::def<"sendDoorToAcc", "recordset, sns", sendDoorToAcc>(
        "Hands its arguments to set_dooroptions; queues nothing."),
    pyrt::def<"del_linkage_trig", "sn, objs", del_linkage_trig>(
        "Queue the deletion of linkage rows on the device of serial number sn."),
    pyrt::def<"clear_multimcard", "objs", clear_multimcard>(
        "Queue the deletion of multi-card groups and the reset of their doors' option."),
};

}  // namespace

const std::span<const pyrt::FunctionDef> accsettings_functions = functions;

}  // namespace devorders
