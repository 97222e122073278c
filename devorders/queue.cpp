// The command queue: the entry points through which device commands reach the
// host's command store.
//
//   def set_options(id, items, Op=None, immediate=False, timeout=0):
//       saveCmd(id, "SET OPTIONS %s" % items)
//
//   def setOptionCmd(dObj, optName, optVal):
//       if dObj.product_type and dObj.product_type in (5, 15, 25):
//           if optName == "COMKey":
//               optName = "ComPwd"
//           saveCmd(dObj.id, "SET OPTIONS %s=%s" % (optName, optVal))
//       else:
//           saveCmd(dObj.pk, "SET OPTION %s=%s" % (optName, optVal))
//
//   def delete_data(sn, table, filters="*", Op=None, immediate=False, timeout=0):
//       dev = getDevice(sn)
//       saveCmd(dev.id, "DATA DELETE %s %s" % (table, filters))
//       if table == "multimcard" and filters == "*":
//           if dev.style not in ("26", "27", "28"):
//               for n in range(1, dev.LockFunOn + 1):
//                   set_options(dev.id, "Door%sMultiCardOpenDoor=0" % n)
//       if table == "firstcard" and filters == "*":
//           dev = getDevice(sn)
//           if dev.style not in ("26", "27", "28"):
//               for n in range(1, dev.LockFunOn + 1):
//                   set_options(dev.id, "Door%dFirstCardOpenDoor=0" % n)
//
//   def appendDevCmd(dObj, cmdStr, cursor=None, cmdTime=None):
//       from mysite.utils import saveCmd
//       dev = getDevice(dObj.sn)
//       if <dev is an access-control panel>:
//           cmdStr = <the panel form of "INFO", "AC_UNLOCK", "AC_UNALARM",
//                     "CLEAR LOG" or "CLEAR DATA"; "INFO" stores its count
//                     queries and "CLEAR DATA" wipes through
//                     xj_delete_all_data(dev), both leaving "">
//       if not cmdStr:
//           return
//       saveCmd(dev.pk, cmdStr, cmdTime)
//       if cmdStr in ("REBOOT", "CLEAR DATA", "INFO", "CONTROL DEVICE 0100010A",
//                     "AC_UNLOCK"):
//           sendRecCMD(dev)
//
//   def appendDevCmdNew(SNS, cmdStr, cursor=None, cmdTime=None):
//       from mysite.utils import delEmpInDevice, saveCmd
//       for sn in SNS:
//           if "DATA DEL_USER PIN" in cmdStr or "DATA DELETE user Pin" in cmdStr:
//               delEmpInDevice(<the PIN after the first "=">, sn)
//           saveCmd(getDevice(sn).id, cmdStr, cmdTime)
//
//   def appendDevCmdOld(dObj, cmdStr, cmdTime=None):
//       cmd = TerminalCommand(terminal=dObj, content=cmdStr,
//                             commit_time=cmdTime or datetime.datetime.now())
//       cmd.save()
//       return cmd.id
//
// Every name is looked up in the module namespace when the call runs, except
// that appendDevCmd and appendDevCmdNew take the host's saveCmd (and
// delEmpInDevice) straight from mysite.utils at each call. Nothing is caught:
// what was stored before an error stays stored.
//
// The option list, option name and value and delete_data's table are command
// fields (command.h); on a panel the option name and value are items of its
// option list as well. The command texts of appendDevCmd and its siblings
// and delete_data's filters are the caller's own and go out as given.
#include "devorders.h"

namespace devorders {

namespace {

// set_options(dev_id, "Door<n>...=0") for the doors 1 .. dev.LockFunOn, as
// `for n in range(1, dev.LockFunOn + 1)` runs them.
void reset_door_options(pyrt::Frame& f, pyrt::Handle dev, Literal prefix, Literal suffix)
{
    // range() takes integers only (a float or a text door count raises
    // TypeError); a count below any 64-bit one runs no step.
    long long doors = pyrt::range_stop(dev.attr("LockFunOn") + 1);
    // The door count is the host's: the rounds answer signals, as a `for`
    // loop's do.
    pyrt::SignalPacer pacer;
    for (long long n = 1; n < doors; n++, pacer.step()) {
        Command option;
        option << prefix << n << suffix;
        f.call("set_options", dev.attr("id"), option.build());
    }
}

// The PIN of a user-delete command: the piece between the first "=" and the
// next "=", TAB, CR or LF. IndexError, from the split, without any "=".
pyrt::Ref deleted_pin(pyrt::Handle cmd)
{
    pyrt::Ref pin = cmd.method("split", "=").item(1);
    // What a split of something else answered is handed on as it is.
    if (!pyrt::Str::is(pin))
        return pin;
    pyrt::Str text = pyrt::Str::of(pin, "PIN");
    Py_ssize_t end = text.find_first_of(U"\t\r\n");
    if (end < 0)
        return pin;
    return text.slice(0, end).ref();
}

pyrt::Ref set_options(pyrt::Frame& f, PYRT_ARG(id), PYRT_ARG(items), pyrt::Arg<"Op">,
                      pyrt::Arg<"immediate">, pyrt::Arg<"timeout">)
{
    // Commas separate options, so only the field and line breaks are refused.
    Command cmd;
    cmd << "SET OPTIONS " << field("option list", items);
    f.call("saveCmd", id, cmd.build());
    return pyrt::Ref::none();
}

pyrt::Ref setOptionCmd(pyrt::Frame& f, PYRT_ARG(dObj), PYRT_ARG(optName), PYRT_ARG(optVal))
{
    bool panel = is_access_panel(dObj.attr("product_type"));
    pyrt::Ref name;
    if (panel && optName == "COMKey")
        name = pyrt::object("ComPwd");
    else
        name = optName.format();
    // A panel's SET OPTIONS takes a list, where "," starts another option:
    // there the name and the value are list items. The push device's SET
    // OPTION takes one option, written as given.
    Command cmd;
    if (panel) {
        cmd << "SET OPTIONS " << list_item("option name", name) << "="
            << list_item("option value", optVal);
    }
    else {
        cmd << "SET OPTION " << field("option name", name) << "=" << field("option value", optVal);
    }
    pyrt::Ref key = panel ? dObj.attr("id") : dObj.attr("pk");
    f.call("saveCmd", key, cmd.build());
    return pyrt::Ref::none();
}

pyrt::Ref delete_data(pyrt::Frame& f, PYRT_ARG(sn), PYRT_ARG(table), PYRT_ARG(filters),
                      pyrt::Arg<"Op">, pyrt::Arg<"immediate">, pyrt::Arg<"timeout">)
{
    // The filters are the caller's own text, which may hold several rows.
    Command cmd;
    cmd << "DATA DELETE " << field("table", table) << " " << caller_text(filters);
    pyrt::Ref dev = f.call("getDevice", sn);
    f.call("saveCmd", dev.attr("id"), cmd.build());

    if (table == "multimcard" && filters == "*") {
        if (!is_door_controller_style(dev.attr("style")))
            reset_door_options(f, dev, "Door", "MultiCardOpenDoor=0");
    }
    if (table == "firstcard" && filters == "*") {
        dev = f.call("getDevice", sn);
        if (!is_door_controller_style(dev.attr("style")))
            reset_door_options(f, dev, "Door", "FirstCardOpenDoor=0");
    }
    return pyrt::Ref::none();
}

// appendDevCmd is the queue's hot path (the host sends every command of a
// device through it). Its fixed command texts are pyrt::Constant: handed
// over as strs made once and kept (as a def hands over the str constants of
// its code), where pyrt::object("...") would make a new str per command, an
// eighth of the cost of "INFO" on a panel.
//
// "INFO" on an access-control panel: the count and option queries that stand
// for the device information request.
void panel_info(pyrt::Handle save, pyrt::Handle dev)
{
    for (pyrt::Constant query :
         {pyrt::Constant("DATA COUNT user"), pyrt::Constant("DATA COUNT transaction"),
          pyrt::Constant("GET OPTIONS IPAddress,FirmVer,~DeviceName,CommType")})
        save(dev.attr("pk"), query);

    if (dev.attr("fp_func_on").truth()) {
        pyrt::Constant query = dev.attr("fp_alg_ver") == "12"
                                   ? pyrt::Constant("DATA COUNT biodata Type=1")
                                   : pyrt::Constant("DATA COUNT templatev10");
        save(dev.attr("pk"), query);
    }

    if (dev.attr("face_func_on") == 1) {
        if (dev.attr("style") == "101") {
            pyrt::Constant query = dev.attr("VisilightFun").truth()
                                       ? pyrt::Constant("DATA COUNT biophoto")
                                       : pyrt::Constant("DATA COUNT facev7");
            save(dev.attr("pk"), query);
        }
        else if (dev.hasattr("BioPhotoFun") && pyrt::to_int(dev.attr("BioPhotoFun")) == 1) {
            save(dev.attr("id"), pyrt::Constant("DATA COUNT biophoto"));
        }
    }
}

pyrt::Ref appendDevCmd(pyrt::Frame& f, PYRT_ARG(dObj), PYRT_ARG(cmdStr), pyrt::Arg<"cursor">,
                       PYRT_ARG(cmdTime))
{
    pyrt::Ref save = pyrt::import_from("mysite.utils", "saveCmd");
    pyrt::Ref dev = f.global("getDevice")(dObj.attr("sn"));

    pyrt::Ref cmd = pyrt::object(cmdStr);
    if (is_access_panel(dev.attr("product_type"))) {
        if (cmd == "INFO") {
            panel_info(save, dev);
            return pyrt::Ref::none();
        }
        if (cmd == "AC_UNLOCK")
            cmd = pyrt::object(pyrt::Constant("CONTROL DEVICE 0100010A"));
        else if (cmd == "AC_UNALARM")
            cmd = pyrt::object(pyrt::Constant("CONTROL DEVICE 0200"));
        else if (cmd == "CLEAR LOG")
            cmd = pyrt::object(pyrt::Constant("DATA DELETE transaction *"));
        else if (cmd == "CLEAR DATA") {
            f.global("xj_delete_all_data")(dev);
            return pyrt::Ref::none();
        }
    }
    if (!cmd.truth())
        return pyrt::Ref::none();

    save(dev.attr("pk"), cmd, cmdTime);
    if (pyrt::equals_any(cmd,
                         {"REBOOT", "CLEAR DATA", "INFO", "CONTROL DEVICE 0100010A", "AC_UNLOCK"}))
        f.global("sendRecCMD")(dev);
    return pyrt::Ref::none();
}

pyrt::Ref appendDevCmdNew(pyrt::Frame& f, PYRT_ARG(SNS), PYRT_ARG(cmdStr), pyrt::Arg<"cursor">,
                          PYRT_ARG(cmdTime))
{
    pyrt::Ref del_emp = pyrt::import_from("mysite.utils", "delEmpInDevice");
    pyrt::Ref save = pyrt::import_from("mysite.utils", "saveCmd");

    // Whether the command removes a user, decided at the first device.
    int user_delete = -1;
    for (pyrt::Handle sn : pyrt::iterate(SNS)) {
        if (user_delete < 0)
            user_delete = cmdStr.contains(pyrt::object("DATA DEL_USER PIN")) ||
                          cmdStr.contains(pyrt::object("DATA DELETE user Pin"));
        if (user_delete)
            del_emp(deleted_pin(cmdStr), sn);
        pyrt::Ref dev = f.call("getDevice", sn);
        save(dev.attr("id"), cmdStr, cmdTime);
    }
    return pyrt::Ref::none();
}

pyrt::Ref appendDevCmdOld(pyrt::Frame& f, PYRT_ARG(dObj), PYRT_ARG(cmdStr), PYRT_ARG(cmdTime))
{
    pyrt::Ref when = pyrt::object(cmdTime);
    if (!when.truth())
        when = now(f);
    pyrt::Ref record = f.call("TerminalCommand", pyrt::kw("terminal", dObj),
                              pyrt::kw("content", cmdStr), pyrt::kw("commit_time", when));
    record.method("save");
    return record.attr("id");
}

constinit const pyrt::FunctionDef functions[] = {
    pyrt::def<"appendDevCmdOld", "dObj, cmdStr, cmdTime=None", appendDevCmdOld>(
        "Store one command for a device as a TerminalCommand record; returns its id."),
    pyrt::def<"delete_data", "sn, table, filters='*', Op=None, immediate=False, timeout=0",
              delete_data>(
        "Queue DATA DELETE <table> <filters> for the device of serial number sn."),
    pyrt::def<"set_options", "id, items, Op=None, immediate=False, timeout=0", set_options>(
        "Queue SET OPTIONS <items> under a device key; items: one text of name=value items."),
    pyrt::def<"appendDevCmd", "dObj, cmdStr, cursor=None, cmdTime=None", appendDevCmd>(
        "Queue a command, or a legacy command word, for the device of dObj.sn."),
    pyrt::def<"appendDevCmdNew", "SNS, cmdStr, cursor=None, cmdTime=None", appendDevCmdNew>(
        "Queue one command text for each device of a list of serial numbers."),
    pyrt::def<"setOptionCmd", "dObj, optName, optVal", setOptionCmd>(
        "Queue the one option optName=optVal for a device."),
};

}  // namespace

const std::span<const pyrt::FunctionDef> queue_functions = functions;

}  // namespace devorders
