// Controlling one device: reboot, password reset, and the firmware kept for
// its style. (Wiping its data is datawipe.cpp's.)
//
//   def rebootDevice(dev):
//       appendDevCmd(dev, "CONTROL DEVICE 0300" if is_access_panel(dev) else "REBOOT")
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

pyrt::Ref rebootDevice(pyrt::Frame& f, PYRT_ARG(dev))
{
    bool panel = is_access_panel(dev.attr("product_type"));
    f.call("appendDevCmd", dev, panel ? "CONTROL DEVICE 0300" : "REBOOT");
    return pyrt::Ref::none();
}

pyrt::Ref resetPwd(pyrt::Frame& f, PYRT_ARG(dev), PYRT_ARG(pin), PYRT_ARG(pwd), PYRT_ARG(cursor))
{
    pyrt::Str password = Command::checked(field("password", pwd));
    if (pin == "0") {
        Command first, second;
        first << "RESET PWD PIN=1\tPasswd=" << text_field("password", password.get());
        second << "RESET PWD PIN=2\tPasswd=" << text_field("password", password.get());
        f.call("appendDevCmd", dev, first.build(), cursor);
        f.call("appendDevCmd", dev, second.build(), cursor);
    }
    else {
        Command cmd;
        cmd << "RESET PWD PIN=" << field("PIN", pin)
            << "\tPasswd=" << text_field("password", password.get());
        f.call("appendDevCmd", dev, cmd.build(), cursor);
    }
    return pyrt::object(cursor);
}

// The firmware folder of a style: "<style>/" for a style, "" for none. Empty
// when the style cannot name a folder inside the firmware folder.
struct StyleFolder {
    pyrt::Ref text;
    bool usable;
};

StyleFolder style_folder(pyrt::Handle dev)
{
    pyrt::Ref style = dev.attr("style");
    if (!style.truth())
        return {pyrt::object(""), true};
    // As `style + "/"`: a style that is not text fails with the interpreter's
    // own TypeError.
    pyrt::Ref ds = style + "/";
    return {ds, pyrt::Str::is(ds) && is_command_path_element(style)};
}

pyrt::Ref local_firmware_path(const pyrt::Frame& f, pyrt::Handle ds)
{
    pyrt::Text path;
    path << f.global("settings").attr("ADDITION_FILE_ROOT") << "fw/" << ds << "main.gz";
    return path.build();
}

pyrt::Ref getFW(pyrt::Frame& f, PYRT_ARG(dev))
{
    StyleFolder folder = style_folder(dev);
    if (!folder.usable)
        return pyrt::Ref::none();
    pyrt::Text url;
    url << "file/fw/" << folder.text << "main.gz";
    return pyrt::tuple({url.build(), local_firmware_path(f, folder.text)});
}

// _(message) % mapping
pyrt::Ref translated(const pyrt::Frame& f, const char* message, const pyrt::Dict& mapping)
{
    return f.call("_", message) % mapping;
}

pyrt::Ref devUpdateFirmware(pyrt::Frame& f, PYRT_ARG(dev))
{
    if (!dev.attr("FWVersion").truth()) {
        return translated(f,
                          "The Firmware version of device %(object_name)s is unknown，"
                          "cannot to be upgraded!",
                          pyrt::dict({{"object_name", dev}}));
    }

    pyrt::Ref found = f.call("getFW", dev);
    pyrt::Ref local;
    if (found.is_none()) {
        // A style that names no folder of its own has no firmware kept; the
        // message shows where it would have been, nothing is looked up there.
        local = local_firmware_path(f, style_folder(dev).text);
    }
    else {
        auto [url, path] = pyrt::unpack<2>(found);
        local = path;
        if (f.global("os").attr("path").attr("exists")(local).truth()) {
            Command cmd;
            cmd << "PutFile " << field("firmware URL", url) << "\tmain.gz.tmp";
            f.call("appendDevCmd", dev, cmd.build());
            return pyrt::Ref::none();
        }
    }
    return translated(f,
                      "The firmware file '%(object_name)s' does not exist, can not upgrade "
                      "firmware for %(esc_name)s!",
                      pyrt::dict({{"object_name", local}, {"esc_name", dev}}));
}

constinit const pyrt::FunctionDef functions[] = {
    pyrt::def<"resetPwd", "dev, pin, pwd, cursor", resetPwd>(
        "Queue the reset of a user's password on a device (PIN '0': users 1 and 2); returns "
        "cursor."),
    pyrt::def<"getFW", "dev", getFW>(
        "The firmware kept for a device's style, as (URL path, local path)."),
    pyrt::def<"devUpdateFirmware", "dev", devUpdateFirmware>(
        "Queue the download of a device's firmware; None, or the message why not."),
    pyrt::def<"rebootDevice", "dev", rebootDevice>("Queue a reboot of a device."),
};

}  // namespace

const std::span<const pyrt::FunctionDef> control_functions = functions;

}  // namespace devorders
