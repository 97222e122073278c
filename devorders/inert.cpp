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

pyrt::Ref nothing(pyrt::Frame&)
{
    return pyrt::Ref::none();
}

pyrt::Ref zero(pyrt::Frame&)
{
    return pyrt::object(0);
}

const pyrt::FunctionDef functions[] = {
    {"devNoAlarm", "dObj, request", zero, "Switching off a device's alarm; does nothing."},
    {"sendTimeZonesToAcc", "tzobj, sns=None", nothing,
     "Sending time zones to access-control panels; does nothing."},
    {"sendLevelToAcc", "empobjs, Levels, snlist=[]", nothing,
     "Sending persons with the time segments of their access levels to controllers; does "
     "nothing."},
    {"sendLevelToAccEx", "empobjs, Levels, snlist=[], del_devs=[], flag=0", nothing,
     "The retired form of sendLevelToAcc; does nothing."},
    {"xj_send_acc_data", "emps, snlist, del_devs=[], flag=0", nothing,
     "Sending access rights of persons to devices; does nothing."},
    {"SendEmpToAccDoor", "emp, door_no", nothing,
     "Sending one person to one door (door_no: serial-door); does nothing."},
    {"deleteEmpfromAcc", "Levels, empobjs, level_emp_key=[], flag=0", nothing,
     "Deleting persons from controllers; does nothing."},
    {"deleteFirstCardEmpfromAcc", "objs, emps", nothing,
     "Deleting first-card persons from controllers; does nothing."},
    {"set_dooroptions", "door_set=None, devs=[]", nothing,
     "Synchronising the door properties of devices; does nothing."},
    {"set_data", "sn, table, objset", nothing,
     "Sending the records of a table to a device; does nothing."},
    {"set_firstcard", "fOpen, dev", nothing,
     "The first-card door opening setting of a device; does nothing."},
    {"sendLinkageToAcc", "linkId, sn=None", nothing,
     "Sending a linkage setting to a panel; does nothing."},
    {"sendMulCardToAcc", "combopenid, snlist=[]", nothing,
     "Sending multi-card door-opening combinations; does nothing."},
    {"set_pos_device_option", "dev", nothing,
     "Sending the related parameters of an edited POS device; does nothing."},
    {"set_pos_param", "SN=None", nothing, "Sending POS parameters to a device; does nothing."},
    {"set_all_pos_data", "keys", nothing, "Sending all POS data; does nothing."},
    {"delete_pos_device_info", "devset, datalist, op, tablename", nothing,
     "Deleting POS data from POS devices; does nothing."},
    {"set_pos_device_info", "devlist, datalist, op, tablename", nothing,
     "Writing POS data to POS devices; does nothing."},
};

}  // namespace

const std::span<const pyrt::FunctionDef> inert_functions = functions;

}  // namespace devorders
