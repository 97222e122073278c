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
// fields (command.h); the command texts of appendDevCmd and its siblings and
// delete_data's filters are the caller's own and go out as given.
#include "devorders.h"

namespace devorders {

namespace {

// set_options(dev_id, "Door<n>...=0") for the doors 1 .. dev.LockFunOn, as
// `for n in range(1, dev.LockFunOn + 1)` runs them.
void reset_door_options(pyrt::Frame& f, pyrt::Handle dev, Literal prefix, Literal suffix)
{
    pyrt::Ref one = pyrt::object(1);
    pyrt::Ref end = pyrt::Ref::steal(PyNumber_Add(dev.attr("LockFunOn"_name).get(), one.get()));
    // range() takes integers only (a float or a text door count raises TypeError).
    end = pyrt::Ref::steal(PyNumber_Index(end.get()));
    long long doors = pyrt::as_long(end.get());
    for (long long n = 1; n < doors; n++) {
        Command option;
        option << prefix << n << suffix;
        pyrt::call(global(f, "set_options"_name).get(), dev.attr("id"_name), option.build());
    }
}

// The PIN of a user-delete command: the piece between the first "=" and the
// next "=", TAB, CR or LF. IndexError, from the split, without any "=".
pyrt::Ref deleted_pin(pyrt::Handle cmd)
{
    pyrt::Ref pieces = cmd.method("split", "=");
    pyrt::Ref pin = pieces.item(Py_ssize_t(1));
    // What a split of something else answered is handed on as it is.
    if (!pyrt::Str::is(pin))
        return pin;
    pyrt::Str text = pyrt::Str::of(pin, "PIN");
    Py_ssize_t end = text.find_first_of(U"\t\r\n");
    if (end < 0)
        return pin;
    return text.slice(0, end).ref();
}

enum { SO_ID, SO_ITEMS };

pyrt::Ref set_options(pyrt::Frame& f)
{
    // Commas separate options, so only the field and line breaks are refused.
    Command cmd;
    cmd << "SET OPTIONS " << field("option list", f[SO_ITEMS]);
    pyrt::call(global(f, "saveCmd"_name).get(), f[SO_ID], cmd.build());
    return pyrt::Ref::none();
}

enum { OC_DOBJ, OC_NAME, OC_VALUE };

pyrt::Ref setOptionCmd(pyrt::Frame& f)
{
    pyrt::Handle dev = f[OC_DOBJ];
    bool panel = is_access_panel(dev.attr("product_type"_name));
    pyrt::Ref name;
    if (panel && f[OC_NAME].eq("COMKey"))
        name = pyrt::text("ComPwd");
    else
        name = f[OC_NAME].str();
    Command cmd;
    if (panel)
        cmd << "SET OPTIONS ";
    else
        cmd << "SET OPTION ";
    cmd << field("option name", name) << "=" << field("option value", f[OC_VALUE]);
    pyrt::Ref key = dev.attr(panel ? pyrt::Name("id") : pyrt::Name("pk"));
    pyrt::call(global(f, "saveCmd"_name).get(), key, cmd.build());
    return pyrt::Ref::none();
}

enum { DD_SN, DD_TABLE, DD_FILTERS };

pyrt::Ref delete_data(pyrt::Frame& f)
{
    pyrt::Handle sn = f[DD_SN], table = f[DD_TABLE], filters = f[DD_FILTERS];
    // The filters are the caller's own text, which may hold several rows.
    Command cmd;
    cmd << "DATA DELETE " << field("table", table) << " " << caller_text(filters);
    pyrt::Ref dev = pyrt::call(global(f, "getDevice"_name).get(), sn);
    pyrt::call(global(f, "saveCmd"_name).get(), dev.attr("id"_name), cmd.build());

    if (table.eq("multimcard") && filters.eq("*")) {
        if (!is_door_controller_style(dev.attr("style"_name)))
            reset_door_options(f, dev, "Door", "MultiCardOpenDoor=0");
    }
    if (table.eq("firstcard") && filters.eq("*")) {
        dev = pyrt::call(global(f, "getDevice"_name).get(), sn);
        if (!is_door_controller_style(dev.attr("style"_name)))
            reset_door_options(f, dev, "Door", "FirstCardOpenDoor=0");
    }
    return pyrt::Ref::none();
}

// "INFO" on an access-control panel: the count and option queries that stand
// for the device information request.
void panel_info(pyrt::Handle save, pyrt::Handle dev)
{
    for (const char* query : {"DATA COUNT user", "DATA COUNT transaction",
                              "GET OPTIONS IPAddress,FirmVer,~DeviceName,CommType"})
        pyrt::call(save.get(), dev.attr("pk"_name), query);

    if (dev.attr("fp_func_on"_name).truth()) {
        const char* query = dev.attr("fp_alg_ver"_name).eq("12") ? "DATA COUNT biodata Type=1"
                                                            : "DATA COUNT templatev10";
        pyrt::call(save.get(), dev.attr("pk"_name), query);
    }

    if (dev.attr("face_func_on"_name).eq(1)) {
        if (dev.attr("style"_name).eq("101")) {
            const char* query =
                dev.attr("VisilightFun"_name).truth() ? "DATA COUNT biophoto" : "DATA COUNT facev7";
            pyrt::call(save.get(), dev.attr("pk"_name), query);
        }
        else if (dev.hasattr("BioPhotoFun")
                 && pyrt::to_int(dev.attr("BioPhotoFun"_name).get()).eq(1)) {
            pyrt::call(save.get(), dev.attr("id"_name), "DATA COUNT biophoto");
        }
    }
}

enum { AC_DOBJ, AC_CMD, AC_CURSOR, AC_TIME };

pyrt::Ref appendDevCmd(pyrt::Frame& f)
{
    pyrt::Ref save = pyrt::import_from("mysite.utils", "saveCmd");
    pyrt::Ref dev = pyrt::call(global(f, "getDevice"_name).get(), f[AC_DOBJ].attr("sn"_name));

    pyrt::Ref cmd = pyrt::object(f[AC_CMD]);
    if (is_access_panel(dev.attr("product_type"_name))) {
        if (cmd.eq("INFO")) {
            panel_info(save, dev);
            return pyrt::Ref::none();
        }
        if (cmd.eq("AC_UNLOCK"))
            cmd = pyrt::text("CONTROL DEVICE 0100010A");
        else if (cmd.eq("AC_UNALARM"))
            cmd = pyrt::text("CONTROL DEVICE 0200");
        else if (cmd.eq("CLEAR LOG"))
            cmd = pyrt::text("DATA DELETE transaction *");
        else if (cmd.eq("CLEAR DATA")) {
            pyrt::call(global(f, "xj_delete_all_data"_name).get(), dev);
            return pyrt::Ref::none();
        }
    }
    if (!cmd.truth())
        return pyrt::Ref::none();

    pyrt::call(save.get(), dev.attr("pk"_name), cmd, f[AC_TIME]);
    if (equals_any(cmd, {"REBOOT", "CLEAR DATA", "INFO", "CONTROL DEVICE 0100010A", "AC_UNLOCK"}))
        pyrt::call(global(f, "sendRecCMD"_name).get(), dev);
    return pyrt::Ref::none();
}

enum { AN_SNS, AN_CMD, AN_CURSOR, AN_TIME };

pyrt::Ref appendDevCmdNew(pyrt::Frame& f)
{
    pyrt::Ref del_emp = pyrt::import_from("mysite.utils", "delEmpInDevice");
    pyrt::Ref save = pyrt::import_from("mysite.utils", "saveCmd");
    pyrt::Handle cmd = f[AN_CMD];

    pyrt::Ref it = pyrt::Ref::steal(PyObject_GetIter(f[AN_SNS].get()));
    // Whether the command removes a user, decided at the first device.
    int user_delete = -1;
    while (PyObject* raw = PyIter_Next(it.get())) {
        pyrt::Ref sn = pyrt::Ref::steal(raw);
        if (user_delete < 0) {
            static PyObject* const del_user = pyrt::id("DATA DEL_USER PIN");
            static PyObject* const delete_user = pyrt::id("DATA DELETE user Pin");
            user_delete = cmd.contains(del_user) || cmd.contains(delete_user);
        }
        if (user_delete)
            pyrt::call(del_emp.get(), deleted_pin(cmd), sn);
        pyrt::Ref dev = pyrt::call(global(f, "getDevice"_name).get(), sn);
        pyrt::call(save.get(), dev.attr("id"_name), cmd, f[AN_TIME]);
    }
    if (PyErr_Occurred())
        pyrt::raise();
    return pyrt::Ref::none();
}

enum { AO_DOBJ, AO_CMD, AO_TIME };

pyrt::Ref appendDevCmdOld(pyrt::Frame& f)
{
    pyrt::Ref when = pyrt::object(f[AO_TIME]);
    if (!when.truth())
        when = global(f, "datetime"_name).attr("datetime"_name).method("now");
    pyrt::Ref record = pyrt::call(global(f, "TerminalCommand"_name).get(), pyrt::kw("terminal", f[AO_DOBJ]),
                                  pyrt::kw("content", f[AO_CMD]), pyrt::kw("commit_time", when));
    record.method("save");
    return record.attr("id"_name);
}

const pyrt::FunctionDef functions[] = {
    {"appendDevCmdOld", "dObj, cmdStr, cmdTime=None", appendDevCmdOld},
    {"delete_data", "sn, table, filters='*', Op=None, immediate=False, timeout=0", delete_data},
    {"set_options", "id, items, Op=None, immediate=False, timeout=0", set_options},
    {"appendDevCmd", "dObj, cmdStr, cursor=None, cmdTime=None", appendDevCmd},
    {"appendDevCmdNew", "SNS, cmdStr, cursor=None, cmdTime=None", appendDevCmdNew},
    {"setOptionCmd", "dObj, optName, optVal", setOptionCmd},
};

}  // namespace

const std::span<const pyrt::FunctionDef> queue_functions = functions;

}  // namespace devorders
