// Taking a user, or one biometric kind of a user, off one terminal.
//
//   def xj_delete_data(device, pin, table, cmdTime=None, No=None):
//       from mysite.admin.models import STATUS_INVALID
//       from mysite.devhub.const import TERMINAL_DISABLE
//       if not device or not pin:
//           return
//       state = device.state
//       if state == TERMINAL_DISABLE or state == STATUS_INVALID:
//           return
//       check_field(pin)                      # no TAB, CR, LF or NUL
//       if table == "user":
//           if device.product_type in (5, 15, 25):
//               cmd = "DATA DELETE user Pin=%s" % pin
//           elif hasattr(device, "MultiBioDataSupport"):
//               cmd = "DATA DELETE USERINFO PIN=%s" % pin
//           else:
//               cmd = "DATA DEL_USER PIN=%s" % pin
//       elif table in ("1", "finger"):
//           if DevIdentity(device, "fp"):
//               if (getattr(device, "MultiBioDataSupport", None)
//                       and getTypeSupport(device.MultiBioDataSupport, 1)):
//                   cmd = "DATA DELETE BIODATA Pin=%s\tType=1" % pin
//               else:
//                   cmd = "DATA DELETE FINGERTMP PIN=%s" % pin
//       elif table in ("2", "face"):
//           if DevIdentity(device, "face"):
//               if int(getattr(device, "face_alg_ver", 7)) > 7:
//                   cmd = "DATA DELETE BIODATA Pin=%s\tType=2" % pin
//               else:
//                   cmd = "DATA DELETE FACE PIN=%s" % pin
//       elif table in ("8", "palm"):       # "palm"    -> BIODATA Type=8
//       elif table in ("10", 10):          # "VLPALM"  -> BIODATA Type=10
//       elif table in ("6", "vein"):       # "vein"    -> FVEIN
//       elif table in ("9", "vlFace"):     # "VLFACE"  -> BIODATA Type=9
//       elif table == "vlPhoto":           # "bio_photo" -> BIOPHOTO Type=9
//       if cmd:
//           saveCmd(device.pk, cmd, cmdTime)
//
// The constants are imported at every call, so a host without them fails only
// this function. `No` is accepted for the host's calling convention.
#include "devorders.h"

#include <optional>

namespace devorders {
namespace {

// A command form: the literal before the PIN and the one after it.
struct Form {
    Literal head;
    Literal tail = "";
};

// The user-delete forms; no capability is asked for them.
Form user_command(pyrt::Handle device)
{
    if (is_access_panel(device.attr("product_type")))
        return {"DATA DELETE user Pin="};
    if (device.hasattr("MultiBioDataSupport"))
        return {"DATA DELETE USERINFO PIN="};
    return {"DATA DEL_USER PIN="};
}

Form finger_command(pyrt::Frame& f, pyrt::Handle device)
{
    if (device.hasattr("MultiBioDataSupport")) {
        pyrt::Ref support = device.attr("MultiBioDataSupport");
        if (support.truth()) {
            if (f.call("getTypeSupport", support, 1).truth())
                return {"DATA DELETE BIODATA Pin=", "\tType=1"};
        }
    }
    return {"DATA DELETE FINGERTMP PIN="};
}

Form face_command(pyrt::Frame&, pyrt::Handle device)
{
    pyrt::Ref version = pyrt::to_int(device.attr_or("face_alg_ver", pyrt::object(7)));
    if (version > 7)
        return {"DATA DELETE BIODATA Pin=", "\tType=2"};
    return {"DATA DELETE FACE PIN="};
}

// One row of the biometric keys: the texts (and the number) that select it,
// the capability the device must have, and the command or the rule that
// picks it once the capability is there.
struct Kind {
    const char* key;
    const char* alias;
    long long number;  // 0: no numeric key
    const char* capability;
    Form command;  // when `pick` is null
    Form (*pick)(pyrt::Frame&, pyrt::Handle);
};

const Kind kinds[] = {
    {"1", "finger", 0, "fp", {""}, finger_command},
    {"2", "face", 0, "face", {""}, face_command},
    {"8", "palm", 0, "palm", {"DATA DELETE BIODATA Pin=", "\tType=8"}, nullptr},
    {"10", nullptr, 10, "VLPALM", {"DATA DELETE BIODATA Pin=", "\tType=10"}, nullptr},
    {"6", "vein", 0, "vein", {"DATA DELETE FVEIN Pin="}, nullptr},
    {"9", "vlFace", 0, "VLFACE", {"DATA DELETE BIODATA Pin=", "\tType=9"}, nullptr},
    {"vlPhoto", nullptr, 0, "bio_photo", {"DATA DELETE BIOPHOTO PIN=", "\tType=9"}, nullptr},
};

bool matches(pyrt::Handle table, const Kind& kind)
{
    return table.eq(kind.key) || (kind.alias && table.eq(kind.alias)) ||
           (kind.number && table.eq(kind.number));
}

pyrt::Ref xj_delete_data(pyrt::Frame& f, PYRT_ARG(device), PYRT_ARG(pin), PYRT_ARG(table),
                         PYRT_ARG(cmdTime), pyrt::Arg<"No">)
{
    pyrt::Ref status_invalid = pyrt::import_from("mysite.admin.models", "STATUS_INVALID");
    pyrt::Ref terminal_disable = pyrt::import_from("mysite.devhub.const", "TERMINAL_DISABLE");

    if (!device.truth() || !pin.truth())
        return pyrt::Ref::none();
    pyrt::Ref state = device.attr("state");
    if (state.eq(terminal_disable) || state.eq(status_invalid))
        return pyrt::Ref::none();
    // A PIN that could end the command or start a field of its own is refused
    // before the terminal is asked anything.
    pyrt::Str pin_text = Command::checked(field("PIN", pin));

    std::optional<Form> form;
    if (table.eq("user")) {
        form = user_command(device);
    }
    else {
        for (const Kind& kind : kinds) {
            if (!matches(table, kind))
                continue;
            if (f.call("DevIdentity", device, kind.capability).truth())
                form = kind.pick ? kind.pick(f, device) : kind.command;
            break;
        }
    }
    if (!form)
        return pyrt::Ref::none();
    Command cmd;
    cmd << form->head << text_field("PIN", pin_text.get()) << form->tail;
    pyrt::Ref command = cmd.build();
    f.call("saveCmd", device.attr("pk"), command, cmdTime);
    return pyrt::Ref::none();
}

constinit const pyrt::FunctionDef functions[] = {
    pyrt::def<"xj_delete_data", "device, pin, table, cmdTime=None, No=None", xj_delete_data>(
        "Queue the deletion of a user, or of one biometric kind of a user, on a device."),
};

}  // namespace

const std::span<const pyrt::FunctionDef> deletion_functions = functions;

}  // namespace devorders
