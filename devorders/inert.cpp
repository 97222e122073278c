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

pyrt::Ref devNoAlarm(pyrt::Handle /*dObj*/, pyrt::Handle /*request*/)
{
    return pyrt::object(0);
}

pyrt::Ref sendTimeZonesToAcc(pyrt::Handle /*tzobj*/, pyrt::Handle /*sns*/)
{
    return pyrt::Ref::none();
}

pyrt::Ref sendLevelToAcc(pyrt::Handle /*empobjs*/, pyrt::Handle /*Levels*/, pyrt::Handle /*snlist*/)
{
    return pyrt::Ref::none();
}

pyrt::Ref sendLevelToAccEx(pyrt::Handle /*empobjs*/, pyrt::Handle /*Levels*/,
                           pyrt::Handle /*snlist*/, pyrt::Handle /*del_devs*/,
                           pyrt::Handle /*flag*/)
{
    return pyrt::Ref::none();
}

pyrt::Ref xj_send_acc_data(pyrt::Handle /*emps*/, pyrt::Handle /*snlist*/,
                           pyrt::Handle /*del_devs*/, pyrt::Handle /*flag*/)
{
    return pyrt::Ref::none();
}

pyrt::Ref SendEmpToAccDoor(pyrt::Handle /*emp*/, pyrt::Handle /*door_no*/)
{
    return pyrt::Ref::none();
}

pyrt::Ref deleteEmpfromAcc(pyrt::Handle /*Levels*/, pyrt::Handle /*empobjs*/,
                           pyrt::Handle /*level_emp_key*/, pyrt::Handle /*flag*/)
{
    return pyrt::Ref::none();
}

pyrt::Ref deleteFirstCardEmpfromAcc(pyrt::Handle /*objs*/, pyrt::Handle /*emps*/)
{
    return pyrt::Ref::none();
}

pyrt::Ref set_dooroptions(pyrt::Handle /*door_set*/, pyrt::Handle /*devs*/)
{
    return pyrt::Ref::none();
}

pyrt::Ref set_data(pyrt::Handle /*sn*/, pyrt::Handle /*table*/, pyrt::Handle /*objset*/)
{
    return pyrt::Ref::none();
}

pyrt::Ref set_firstcard(pyrt::Handle /*fOpen*/, pyrt::Handle /*dev*/)
{
    return pyrt::Ref::none();
}

pyrt::Ref sendLinkageToAcc(pyrt::Handle /*linkId*/, pyrt::Handle /*sn*/)
{
    return pyrt::Ref::none();
}

pyrt::Ref sendMulCardToAcc(pyrt::Handle /*combopenid*/, pyrt::Handle /*snlist*/)
{
    return pyrt::Ref::none();
}

pyrt::Ref set_pos_device_option(pyrt::Handle /*dev*/)
{
    return pyrt::Ref::none();
}

pyrt::Ref set_pos_param(pyrt::Handle /*SN*/)
{
    return pyrt::Ref::none();
}

pyrt::Ref set_all_pos_data(pyrt::Handle /*keys*/)
{
    return pyrt::Ref::none();
}

pyrt::Ref delete_pos_device_info(pyrt::Handle /*devset*/, pyrt::Handle /*datalist*/,
                                 pyrt::Handle /*op*/, pyrt::Handle /*tablename*/)
{
    return pyrt::Ref::none();
}

pyrt::Ref set_pos_device_info(pyrt::Handle /*devlist*/, pyrt::Handle /*datalist*/,
                              pyrt::Handle /*op*/, pyrt::Handle /*tablename*/)
{
    return pyrt::Ref::none();
}

constinit const pyrt::FunctionDef functions[] = {
    {"devNoAlarm", "dObj, request", pyrt::body<devNoAlarm>,
     "Switching off a device's alarm; does nothing."},
    {"sendTimeZonesToAcc", "tzobj, sns=None", pyrt::body<sendTimeZonesToAcc>,
     "Sending time zones to access-control panels; does nothing."},
    {"sendLevelToAcc", "empobjs, Levels, snlist=[]", pyrt::body<sendLevelToAcc>,
     "Sending persons with the time segments of their access levels to controllers; does "
     "nothing."},
    {"sendLevelToAccEx", "empobjs, Levels, snlist=[], del_devs=[], flag=0",
     pyrt::body<sendLevelToAccEx>, "The retired form of sendLevelToAcc; does nothing."},
    {"xj_send_acc_data", "emps, snlist, del_devs=[], flag=0", pyrt::body<xj_send_acc_data>,
     "Sending access rights of persons to devices; does nothing."},
    {"SendEmpToAccDoor", "emp, door_no", pyrt::body<SendEmpToAccDoor>,
     "Sending one person to one door (door_no: serial-door); does nothing."},
    {"deleteEmpfromAcc", "Levels, empobjs, level_emp_key=[], flag=0", pyrt::body<deleteEmpfromAcc>,
     "Deleting persons from controllers; does nothing."},
    {"deleteFirstCardEmpfromAcc", "objs, emps", pyrt::body<deleteFirstCardEmpfromAcc>,
     "Deleting first-card persons from controllers; does nothing."},
    {"set_dooroptions", "door_set=None, devs=[]", pyrt::body<set_dooroptions>,
     "Synchronising the door properties of devices; does nothing."},
    {"set_data", "sn, table, objset", pyrt::body<set_data>,
     "Sending the records of a table to a device; does nothing."},
    {"set_firstcard", "fOpen, dev", pyrt::body<set_firstcard>,
     "The first-card door opening setting of a device; does nothing."},
    {"sendLinkageToAcc", "linkId, sn=None", pyrt::body<sendLinkageToAcc>,
     "Sending a linkage setting to a panel; does nothing."},
    {"sendMulCardToAcc", "combopenid, snlist=[]", pyrt::body<sendMulCardToAcc>,
     "Sending multi-card door-opening combinations; does nothing."},
    {"set_pos_device_option", "dev", pyrt::body<set_pos_device_option>,
     "Sending the related parameters of an edited POS device; does nothing."},
    {"set_pos_param", "SN=None", pyrt::body<set_pos_param>,
     "Sending POS parameters to a device; does nothing."},
    {"set_all_pos_data", "keys", pyrt::body<set_all_pos_data>,
     "Sending all POS data; does nothing."},
    {"delete_pos_device_info", "devset, datalist, op, tablename",
     pyrt::body<delete_pos_device_info>, "Deleting POS data from POS devices; does nothing."},
    {"set_pos_device_info", "devlist, datalist, op, tablename", pyrt::body<set_pos_device_info>,
     "Writing POS data to POS devices; does nothing."},
};

}  // namespace

const std::span<const pyrt::FunctionDef> inert_functions = functions;

}  // namespace devorders
