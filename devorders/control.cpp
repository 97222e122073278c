// Controlling one device: reboot, wipe, password reset, and the firmware kept
// for its style.
//
//   def rebootDevice(dev):
//       appendDevCmd(dev, "CONTROL DEVICE 0300" if is_access_panel(dev) else "REBOOT")
//
//   def clearDevData(dev):
//       appendDevCmd(dev, "CLEAR DATA")
//
//   def resetPwd(dev, pin, pwd, cursor):
//       if pin == "0":          # users 1 and 2 together
//           appendDevCmd(dev, "RESET PWD PIN=1\tPasswd=%s" % pwd, cursor)
//           appendDevCmd(dev, "RESET PWD PIN=2\tPasswd=%s" % pwd, cursor)
//       else:
//           appendDevCmd(dev, "RESET PWD PIN=%s\tPasswd=%s" % (pin, pwd), cursor)
//       return cursor
//
//   def getFW(dev):
//       ds = dev.style + "/" if dev.style else ""
//       if ds and not (plain_path_element(dev.style) and no TAB/CR/LF in it):
//           return None                 # no firmware is kept for such a style
//       return ("file/fw/%smain.gz" % ds,
//               "%sfw/%smain.gz" % (settings.ADDITION_FILE_ROOT, ds))
//
//   def devUpdateFirmware(dev):
//       if not dev.FWVersion:
//           return _("The Firmware version of device %(object_name)s is "
//                    "unknown，cannot to be upgraded!") % {"object_name": dev}
//       url, path = getFW(dev)
//       if os.path.exists(path):
//           appendDevCmd(dev, "PutFile %s\tmain.gz.tmp" % url)
//           return None
//       return _("The firmware file '%(object_name)s' does not exist, can not "
//                "upgrade firmware for %(esc_name)s!") % {...}
//
// A PIN, password or firmware URL that holds TAB, CR, LF or NUL is refused
// with ValueError before anything is queued: it would add fields or lines to
// the command. A style holding TAB, CR or LF counts as one without firmware.
#include "devorders.h"

namespace devorders {
namespace {

void queue(const pyrt::Frame& f, pyrt::Handle dev, pyrt::Handle command)
{
    pyrt::call(global(f, "appendDevCmd"_name).get(), dev, command);
}

pyrt::Ref rebootDevice(pyrt::Frame& f)
{
    pyrt::Handle dev = f[0];
    bool panel = is_access_panel(dev.attr("product_type"_name));
    queue(f, dev, pyrt::id(panel ? pyrt::Name("CONTROL DEVICE 0300") : pyrt::Name("REBOOT")));
    return pyrt::Ref::none();
}

pyrt::Ref clearDevData(pyrt::Frame& f)
{
    queue(f, f[0], pyrt::id("CLEAR DATA"));
    return pyrt::Ref::none();
}

pyrt::Ref resetPwd(pyrt::Frame& f)
{
    enum { DEV, PIN, PWD, CURSOR };
    pyrt::Str pwd = Command::checked(field("password", f[PWD]));
    if (f[PIN].eq("0")) {
        Command first, second;
        first << "RESET PWD PIN=1\tPasswd=" << text_field("password", pwd.get());
        second << "RESET PWD PIN=2\tPasswd=" << text_field("password", pwd.get());
        pyrt::call(global(f, "appendDevCmd"_name).get(), f[DEV], first.build(), f[CURSOR]);
        pyrt::call(global(f, "appendDevCmd"_name).get(), f[DEV], second.build(), f[CURSOR]);
    }
    else {
        Command cmd;
        cmd << "RESET PWD PIN=" << field("PIN", f[PIN]) << "\tPasswd="
            << text_field("password", pwd.get());
        pyrt::call(global(f, "appendDevCmd"_name).get(), f[DEV], cmd.build(), f[CURSOR]);
    }
    return pyrt::object(f[CURSOR]);
}

// The firmware folder of a style: "<style>/" for a style, "" for none. Empty
// when the style cannot name a folder inside the firmware folder.
struct StyleFolder {
    pyrt::Ref text;
    bool usable;
};

StyleFolder style_folder(pyrt::Handle dev)
{
    pyrt::Ref style = dev.attr("style"_name);
    if (!style.truth())
        return {pyrt::object(""), true};
    // As `style + "/"`: a style that is not text fails with the interpreter's
    // own TypeError.
    pyrt::Ref ds = pyrt::Ref::steal(PyNumber_Add(style.get(), pyrt::id("/")));
    return {ds, PyUnicode_Check(ds.get()) && is_command_path_element(style)};
}

pyrt::Ref local_firmware_path(const pyrt::Frame& f, pyrt::Handle ds)
{
    pyrt::Text path;
    path << global(f, "settings"_name).attr("ADDITION_FILE_ROOT"_name) << "fw/" << ds << "main.gz";
    return path.build();
}

pyrt::Ref getFW(pyrt::Frame& f)
{
    StyleFolder folder = style_folder(f[0]);
    if (!folder.usable)
        return pyrt::Ref::none();
    pyrt::Text url;
    url << "file/fw/" << folder.text << "main.gz";
    pyrt::Ref local = local_firmware_path(f, folder.text);
    return pyrt::Ref::steal(PyTuple_Pack(2, url.build().get(), local.get()));
}

pyrt::Ref translated(const pyrt::Frame& f, pyrt::Name message, pyrt::Handle mapping)
{
    pyrt::Ref lazy = pyrt::call(global(f, "_"_name).get(), pyrt::id(message));
    return pyrt::Ref::steal(PyNumber_Remainder(lazy.get(), mapping.get()));
}

pyrt::Ref devUpdateFirmware(pyrt::Frame& f)
{
    pyrt::Handle dev = f[0];
    if (!dev.attr("FWVersion"_name).truth()) {
        pyrt::Ref mapping = pyrt::Ref::steal(Py_BuildValue("{sO}", "object_name", dev.get()));
        return translated(f, "The Firmware version of device %(object_name)s is unknown，"
                             "cannot to be upgraded!",
                          mapping);
    }

    pyrt::Ref found = pyrt::call(global(f, "getFW"_name).get(), dev);
    pyrt::Ref local;
    if (found.is_none()) {
        // A style that names no folder of its own has no firmware kept; the
        // message shows where it would have been, nothing is looked up there.
        local = local_firmware_path(f, style_folder(dev).text);
    }
    else {
        // url, local = getFW(dev)
        pyrt::Ref pair = pyrt::Ref::steal(PySequence_Tuple(found.get()));
        Py_ssize_t n = PyTuple_GET_SIZE(pair.get());
        if (n > 2)
            pyrt::raise(PyExc_ValueError, "too many values to unpack (expected 2)");
        if (n < 2)
            pyrt::raise(PyExc_ValueError, "not enough values to unpack (expected 2, got %zd)", n);
        pyrt::Ref url = pair.item(Py_ssize_t(0));
        local = pair.item(Py_ssize_t(1));
        pyrt::Ref exists = global(f, "os"_name).attr("path"_name).attr("exists"_name);
        if (pyrt::call(exists.get(), local).truth()) {
            Command cmd;
            cmd << "PutFile " << field("firmware URL", url) << "\tmain.gz.tmp";
            queue(f, dev, cmd.build());
            return pyrt::Ref::none();
        }
    }
    pyrt::Ref mapping = pyrt::Ref::steal(
        Py_BuildValue("{sOsO}", "object_name", local.get(), "esc_name", dev.get()));
    return translated(f, "The firmware file '%(object_name)s' does not exist, can not upgrade "
                         "firmware for %(esc_name)s!",
                      mapping);
}

const pyrt::FunctionDef functions[] = {
    {"resetPwd", "dev, pin, pwd, cursor", resetPwd},
    {"getFW", "dev", getFW},
    {"devUpdateFirmware", "dev", devUpdateFirmware},
    {"rebootDevice", "dev", rebootDevice},
    {"clearDevData", "dev", clearDevData},
};

}  // namespace

const std::span<const pyrt::FunctionDef> control_functions = functions;

}  // namespace devorders
