// The user-record command: the one device command that puts an employee's
// user entry on a terminal. It is returned, not stored; only the multi-card
// rows of a panel are stored here, ahead of it.
//
//   def xj_get_emp_cmd(emp, device=None, groupId=None):
//       "Create emp command"
//       from mysite.utils import getNormalCard
//       if hasattr(emp, "del_tag") and emp.del_tag:
//           return ""
//       try:
//           from mysite.devhub.devview_ex import xj_get_emp_cmd_ex
//           s = xj_get_emp_cmd_ex(emp, device)
//           if s:
//               return s
//       except Exception:
//           pass
//       name = emp.first_name and str(emp.first_name).strip() or ""
//       if type(device) is list:
//           device = getDevice(device[0].sn)
//       if device.product_type in (5, 15, 25):
//           return user_table_line(emp, device, name)   # access-control panel
//       return push_user_line(emp, device, name, getNormalCard)
//
// Push user line:
//   DATA USER PIN=<pin>\t[Name=<name>]\tPri=<pri>\tPasswd=<pw>\tCard=<card>\t\tGrp=<grp>
//   [\tVerify=<mode>, when the device's push version is 2.3.0 or later]
// User-table line, by style: "101"/"12" carry Name and Privilege, other
// styles of types 5 and 25 carry SuperAuthorize and Disable, type 15 gets "".
// A panel keeping multi-card users (MulCardUser == 1) first stores
//   saveCmd(device.sn, "DATA UPDATE mulcarduser CardNo=<hex card>\tPin=<pin>")
//   saveCmd(device.pk, "DATA UPDATE extuser FunSwitch=0\tPin=<pin>")
// and names the card in hexadecimal in its line too.
//
// Terminals split commands at tabs and line breaks, so an employee any of
// whose fields in the line (PIN, password, card, privilege, group,
// verification mode) holds a tab, CR, LF or NUL gets "" (and with it nothing
// on the device, not even the multi-card rows) and one line on stderr; such
// characters in the name become blanks.
#include "personnel.h"

namespace devorders {
namespace {

pyrt::Ref empty_text()
{
    return pyrt::object("");
}

// str(value).strip() of a record field: the host's strip() must answer text.
pyrt::Str stripped(pyrt::Handle value, const char* what)
{
    return pyrt::Str::of(pyrt::Handle(pyrt::Str::format(value).get()).method("strip"), what);
}

// Case-insensitive "none", the way the host writes a missing value.
// Only a text of four characters is taken for one: a subclass's lower() is
// asked for those alone.
bool reads_none(const pyrt::Str& text)
{
    return text.size() == 4 && text.lower_equals("none");
}

// The name with its surrounding blanks removed and any tab, CR, LF or NUL
// inside turned into a blank.
pyrt::Str display_name(pyrt::Handle emp)
{
    pyrt::Ref first = emp.attr("first_name");
    if (!first.truth())
        return pyrt::Str::of(empty_text(), "name");
    pyrt::Str name = stripped(first, "stripped first_name");
    if (Command::fits(name))
        return name;
    return name.replace_each(std::u32string_view(U"\t\r\n\0", 4), U' ');
}

// print(f"xj_get_emp_cmd: employee {pin!r} left out: ...", file=sys.stderr),
// when there is a sys.stderr to write to.
void report_left_out(pyrt::Handle pin, const char* what)
{
    pyrt::Ref err = pyrt::import("sys").attr_or("stderr", pyrt::object(nullptr));
    if (err.is_none())
        return;
    pyrt::Ref line = pyrt::percent(
        "xj_get_emp_cmd: employee %r left out: its %s holds a tab, carriage return, line feed "
        "or NUL",
        {pin, pyrt::object(what)});
    pyrt::print(line, pyrt::kw("file", err));
}

// The card of a push device: the stripped card text, none for "none" or an
// empty one; as stored when the device reads cards in its own protocol
// format, else the host's normal form of a card of at most 10 characters.
pyrt::Ref push_card(pyrt::Handle emp, pyrt::Handle device, pyrt::Handle get_normal_card)
{
    pyrt::Ref stored = emp.attr("card_no");
    if (!stored.truth())
        return empty_text();
    pyrt::Str card = stripped(stored, "stripped card_no");
    Py_ssize_t length = card.size();
    if (length == 0 || reads_none(card))
        return empty_text();
    // Per employee: the default is the str the runtime keeps for the
    // literal, not a new one.
    if (device.attr_or("CardProtFormat", pyrt::object(pyrt::Constant("0"))).eq("1"))
        return card.ref();
    if (length > 10)
        return empty_text();
    pyrt::Ref normal = get_normal_card(card.get());
    return normal.truth() ? pyrt::format(normal) : empty_text();
}

// The user line, or "" when one of its fields is refused.
pyrt::Ref push_user_line(pyrt::Frame& f, pyrt::Handle emp, pyrt::Handle device,
                         const pyrt::Str& name, pyrt::Handle get_normal_card)
{
    pyrt::Ref card = push_card(emp, device, get_normal_card);

    pyrt::Ref password = emp.attr("device_password");
    password = password.truth() ? pyrt::format(password) : empty_text();
    if (reads_none(pyrt::Str::of(password, "device_password")))
        password = empty_text();

    pyrt::Ref mode = emp.attr("verify_mode");
    bool verify = false;
    if (mode.truth() || mode.eq(0LL))
        verify = f.call("DevIdentity_ex", device.attr("push_ver"), "2.3.0").truth();

    pyrt::Ref group = emp.attr("acc_group");
    if (!group.truth())
        group = pyrt::object(1);
    pyrt::Ref privilege = emp.attr("dev_privilege");
    if (!privilege.truth())
        privilege = pyrt::object(0);

    pyrt::Ref pin = pyrt::format(emp.method("pin"));
    try {
        Command t;
        t << "DATA USER PIN=" << field("PIN", pin) << "\t";
        if (!name.empty())
            t << "Name=" << text_field("name", name.get());
        t << "\tPri=" << field("privilege", privilege) << "\tPasswd=" << field("password", password)
          << "\tCard=" << field("card", card) << "\t\tGrp=" << field("access group", group);
        if (verify)
            t << "\tVerify=" << field("verification mode", mode);
        return t.build();
    }
    catch (const Refused& refused) {
        report_left_out(pin, refused.what);
        return empty_text();
    }
}

// The commands of a panel: the multi-card rows to store first (empty when
// there are none) and the user-table line ("" for type 15).
struct PanelCommands {
    pyrt::Ref multi_card_row, ext_user_row, line;
};

PanelCommands panel_commands(pyrt::Handle emp, pyrt::Handle device, pyrt::Handle product_type,
                             const pyrt::Str& name, pyrt::Handle pin, pyrt::Handle password,
                             pyrt::Handle number)
{
    PanelCommands out;
    pyrt::Ref card = number ? pyrt::object(number) : empty_text();
    if (number && device.attr_or("MulCardUser", pyrt::object(nullptr)).eq(1LL)) {
        card = pyrt::percent("%x", {number});  // format(number, "x") of an int
        Command multi;
        multi << "DATA UPDATE mulcarduser CardNo=" << field("card", card)
              << "\tPin=" << field("PIN", pin);
        out.multi_card_row = multi.build();
        Command ext;
        ext << "DATA UPDATE extuser FunSwitch=0\tPin=" << field("PIN", pin);
        out.ext_user_row = ext.build();
    }

    Command t;
    t << "DATA UPDATE user CardNo=" << field("card", card) << "\tPin=" << field("PIN", pin)
      << "\tPassword=" << field("password", password) << "\tGroup=1\tStartTime=0\tEndTime=0";
    if (pyrt::equals_any(device.attr("style"), {"101", "12"})) {
        pyrt::Ref privilege = emp.attr("dev_privilege");
        if (!privilege.truth())
            privilege = pyrt::object(0);
        t << "\tName=" << text_field("name", name.get())
          << "\tPrivilege=" << field("privilege", privilege);
        out.line = t.build();
    }
    else if (pyrt::equals_any(product_type, {5, 25})) {
        t << "\tSuperAuthorize=0\tDisable=0";
        out.line = t.build();
    }
    else {
        out.line = empty_text();
    }
    return out;
}

pyrt::Ref user_table_line(pyrt::Frame& f, pyrt::Handle emp, pyrt::Handle device,
                          pyrt::Handle product_type, const pyrt::Str& name)
{
    pyrt::Ref pin = pyrt::format(emp.method("pin"));

    pyrt::Ref number;  // the card as an integer, when there is one
    pyrt::Ref stored = emp.attr("card_no");
    if (stored.truth()) {
        try {
            number = pyrt::to_int(stored);
        }
        catch (const pyrt::Error&) {
            pyrt::Caught::fetch_ordinary();
            // The card number is a credential: it stays out of the log.
            pyrt::print("wrong card=", "(not a number)");
        }
    }

    pyrt::Ref password = emp.attr("device_password");
    password = password.truth() ? pyrt::format(password) : empty_text();

    // Every command of the employee is written before any is stored, so a
    // refused field leaves the device without any of them.
    PanelCommands commands;
    try {
        // The PIN and password are refused before the card is looked at.
        Command::check(field("PIN", pin));
        Command::check(field("password", password));
        commands = panel_commands(emp, device, product_type, name, pin, password, number);
    }
    catch (const Refused& refused) {
        report_left_out(pin, refused.what);
        return empty_text();
    }
    if (commands.multi_card_row) {
        f.call("saveCmd", device.attr("sn"), commands.multi_card_row);
        f.call("saveCmd", device.attr("pk"), commands.ext_user_row);
    }
    return commands.line;
}

pyrt::Ref xj_get_emp_cmd(pyrt::Frame& f, PYRT_ARG(emp), PYRT_ARG(device), pyrt::Arg<"groupId">)
{
    pyrt::Ref get_normal_card = pyrt::import_from("mysite.utils", "getNormalCard");

    if (emp.attr_or("del_tag", pyrt::object(nullptr)).truth())
        return empty_text();

    try {
        pyrt::Ref hook = pyrt::import_from("mysite.devhub.devview_ex", "xj_get_emp_cmd_ex");
        pyrt::Ref answer = hook(emp, device);
        if (answer.truth())
            return answer;
    }
    catch (const pyrt::Error&) {
        pyrt::Caught::fetch_ordinary();
    }

    pyrt::Str name = display_name(emp);

    pyrt::Ref terminal = pyrt::object(device);
    if (pyrt::is_exact_list(terminal)) {  // type(device) is list
        pyrt::Ref sn = terminal.item(Py_ssize_t(0)).attr("sn");
        terminal = f.call("getDevice", sn);
    }

    pyrt::Ref product_type = terminal.attr("product_type");
    if (is_access_panel(product_type))
        return user_table_line(f, emp, terminal, product_type, name);
    return push_user_line(f, emp, terminal, name, get_normal_card);
}

constinit const pyrt::FunctionDef functions[] = {
    pyrt::def<"xj_get_emp_cmd", "emp, device=None, groupId=None", xj_get_emp_cmd>(
        "Create emp command"),
};

}  // namespace

const std::span<const pyrt::FunctionDef> usercmd_functions = functions;

}  // namespace devorders
