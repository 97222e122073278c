// Entry points of access-control, POS-device and alarm operations that the
// host calls but that do nothing here: each accepts its arguments and returns
// at once, devNoAlarm with 0 and every other one with None.
//
//   def devNoAlarm(dObj, request): return 0
//   def sendTimeZonesToAcc(tzobj, sns=None): pass
//   def sendLevelToAcc(empobjs, Levels, snlist=[]): pass
//   ...
//
// The list defaults are created once, at import, and shared by every call
// that omits them; nothing changes them.
#include "devorders.h"

namespace devorders {
namespace {

// Neither argument is read; each Arg name repeats, in the same order, a name in this function's
// signature text in the table below, and the 0 comes back as an interpreter int object.
pyrt::Ref devNoAlarm(pyrt::Arg<"dObj">, pyrt::Arg<"request">)
{
    return pyrt::object(0);
}

// The signature text gives sns the default None, so a caller may pass the time zone object alone.
pyrt::Ref sendTimeZonesToAcc(pyrt::Arg<"tzobj">, pyrt::Arg<"sns">)
{
    return pyrt::Ref::none();
}

// Only empobjs and Levels must be given; snlist may be left out, as its signature text shows.
pyrt::Ref sendLevelToAcc(pyrt::Arg<"empobjs">, pyrt::Arg<"Levels">, pyrt::Arg<"snlist">)
{
    return pyrt::Ref::none();
}

// The two leading arguments of sendLevelToAcc are still required, while snlist, del_devs and flag
// have defaults, so a call takes from two to five arguments.
pyrt::Ref sendLevelToAccEx(pyrt::Arg<"empobjs">, pyrt::Arg<"Levels">, pyrt::Arg<"snlist">,
                           pyrt::Arg<"del_devs">, pyrt::Arg<"flag">)
{
    return pyrt::Ref::none();
}

pyrt::Ref xj_send_acc_data(pyrt::Arg<"emps">, pyrt::Arg<"snlist">, pyrt::Arg<"del_devs">,
                           pyrt::Arg<"flag">)
{
    return pyrt::Ref::none();
}

pyrt::Ref SendEmpToAccDoor(pyrt::Arg<"emp">, pyrt::Arg<"door_no">)
{
    return pyrt::Ref::none();
}

// Levels comes first here, ahead of empobjs, the reverse of sendLevelToAcc; level_emp_key and flag
// have defaults, so the shortest call passes two arguments.
pyrt::Ref deleteEmpfromAcc(pyrt::Arg<"Levels">, pyrt::Arg<"empobjs">, pyrt::Arg<"level_emp_key">,
                           pyrt::Arg<"flag">)
{
    return pyrt::Ref::none();
}

pyrt::Ref deleteFirstCardEmpfromAcc(pyrt::Arg<"objs">, pyrt::Arg<"emps">)
{
    return pyrt::Ref::none();
}

// Both arguments have defaults, door_set None and devs an empty list, so even a call with no
// arguments is accepted.
pyrt::Ref set_dooroptions(pyrt::Arg<"door_set">, pyrt::Arg<"devs">)
{
    return pyrt::Ref::none();
}

// The signature text gives none of the three arguments a default, so all must be passed.
pyrt::Ref set_data(pyrt::Arg<"sn">, pyrt::Arg<"table">, pyrt::Arg<"objset">)
{
    return pyrt::Ref::none();
}

pyrt::Ref set_firstcard(pyrt::Arg<"fOpen">, pyrt::Arg<"dev">)
{
    return pyrt::Ref::none();
}

pyrt::Ref sendLinkageToAcc(pyrt::Arg<"linkId">, pyrt::Arg<"sn">)
{
    return pyrt::Ref::none();
}

pyrt::Ref sendMulCardToAcc(pyrt::Arg<"combopenid">, pyrt::Arg<"snlist">)
{
    return pyrt::Ref::none();
}

pyrt::Ref set_pos_device_option(pyrt::Arg<"dev">)
{
    return pyrt::Ref::none();
}

pyrt::Ref set_pos_param(pyrt::Arg<"SN">)
{
    return pyrt::Ref::none();
}

pyrt::Ref set_all_pos_data(pyrt::Arg<"keys">)
{
    return pyrt::Ref::none();
}

pyrt::Ref delete_pos_device_info(pyrt::Arg<"devset">, pyrt::Arg<"datalist">, pyrt::Arg<"op">,
                                 pyrt::Arg<"tablename">)
{
    return pyrt::Ref::none();
}

// update_pos_device_info in hostservices.cpp calls this with op built as "DATA UPDATE " plus the
// table name; returning None at once means that forwarder's error branch has nothing from this
// body to catch.
pyrt::Ref set_pos_device_info(pyrt::Arg<"devlist">, pyrt::Arg<"datalist">, pyrt::Arg<"op">,
                              pyrt::Arg<"tablename">)
{
    return pyrt::Ref::none();
}

// Each entry pairs an exported name, its signature text and the C++ function with a docstring; the
// defaults written in the signature text are what a caller gets for an argument it leaves out.
constinit const pyrt::FunctionDef functions[] = {
    pyrt::def<"devNoAlarm", "dObj, request", devNoAlarm>(
        "Switching off a device's alarm; does nothing."),
    pyrt::def<"sendTimeZonesToAcc", "tzobj, sns=None", sendTimeZonesToAcc>(
        "Sending time zones to access-control panels; does nothing."),
    pyrt::def<"sendLevelToAcc", "empobjs, Levels, snlist=[]", sendLevelToAcc>(
        "Sending persons with the time segments of their access levels to controllers; does "
        "nothing."),
    pyrt::def<"sendLevelToAccEx", "empobjs, Levels, snlist=[], del_devs=[], flag=0",
              sendLevelToAccEx>("The retired form of sendLevelToAcc; does nothing."),
    pyrt::def<"xj_send_acc_data", "emps, snlist, del_devs=[], flag=0", xj_send_acc_data>(
        "Sending access rights of persons to devices; does nothing."),
    pyrt::def<"SendEmpToAccDoor", "emp, door_no", SendEmpToAccDoor>(
        "Sending one person to one door (door_no: serial-door); does nothing."),
    pyrt::def<"deleteEmpfromAcc", "Levels, empobjs, level_emp_key=[], flag=0", deleteEmpfromAcc>(
        "Deleting persons from controllers; does nothing."),
    pyrt::def<"deleteFirstCardEmpfromAcc", "objs, emps", deleteFirstCardEmpfromAcc>(
        "Deleting first-card persons from controllers; does nothing."),
    pyrt::def<"set_dooroptions", "door_set=None, devs=[]", set_dooroptions>(
        "Synchronising the door properties of devices; does nothing."),
    pyrt::def<"set_data", "sn, table, objset", set_data>(
        "Sending the records of a table to a device; does nothing."),
    pyrt::def<"set_firstcard", "fOpen, dev", set_firstcard>(
        "The first-card door opening setting of a device; does nothing."),
    pyrt::def<"sendLinkageToAcc", "linkId, sn=None", sendLinkageToAcc>(
        "Sending a linkage setting to a panel; does nothing."),
    pyrt::def<"sendMulCardToAcc", "combopenid, snlist=[]", sendMulCardToAcc>(
        "Sending multi-card door-opening combinations; does nothing."),
    pyrt::def<"set_pos_device_option", "dev", set_pos_device_option>(
        "Sending the related parameters of an edited POS device; does nothing."),
    pyrt::def<"set_pos_param", "SN=None", set_pos_param>(
        "Sending POS parameters to a device; does nothing."),
    pyrt::def<"set_all_pos_data", "keys", set_all_pos_data>("Sending all POS data; does nothing."),
    pyrt::def<"delete_pos_device_info", "devset, datalist, op, tablename", delete_pos_device_info>(
        "Deleting POS data from POS devices; does nothing."),
    pyrt::def<"set_pos_device_info", "devlist, datalist, op, tablename", set_pos_device_info>(
        "Writing POS data to POS devices; does nothing."),
};

}  // namespace

// The table leaves the anonymous namespace only through this span, in the same way as
// firmware_functions, hostservices_functions and identity_functions.
const std::span<const pyrt::FunctionDef> inert_functions = functions;

}  // namespace devorders
