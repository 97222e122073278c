// The device-command module: the host's command store, device services and
// models, the web framework's services and the standard modules bound in this
// order, then the module's functions, source by source, then __test__.
//
//   from django.utils.translation import gettext_lazy as _
//   import PIL.Image as Image
//   import base64
//   from decimal import Decimal
//   from mysite.utils import DevIdentity_ex, saveCmd, deviceHasCmd
//   from mysite.devhub.utils import sendRecCMD, getDevice
//   from mysite.devhub.models import TerminalCommand
//   from django.core.cache import cache
//   from django.conf import settings
//   import json
//   from mysite.devhub.models import BioData
//   from mysite.devhub import const
//   import os, datetime
//   from mysite.utils import tempFile, store_path
//   from mysite.core.xjtools import OldEncodeTime, getTypeSupport
//
//   # queue.cpp: the command queue
//   def appendDevCmdOld(dObj, cmdStr, cmdTime=None)
//   def delete_data(sn, table, filters="*", Op=None, immediate=False, timeout=0)
//   def set_options(id, items, Op=None, immediate=False, timeout=0)
//   def appendDevCmd(dObj, cmdStr, cursor=None, cmdTime=None)
//   def appendDevCmdNew(SNS, cmdStr, cursor=None, cmdTime=None)
//   def setOptionCmd(dObj, optName, optVal)
//   # identity.cpp: the device capability probe
//   def DevIdentity(dev, itype)
//   def isSupportpush(device, ifunc="")
//   # datawipe.cpp: wiping a device's stored data
//   def set_defaultwgfmt(sn)
//   def xj_delete_all_data(dObj, exclude_data=["inoutfun"])
//   def clearDevData(dev)
//   # inert.cpp: accepted and ignored (devNoAlarm answers 0)
//   def devNoAlarm(dObj, request), sendTimeZonesToAcc, sendLevelToAcc,
//       sendLevelToAccEx, xj_send_acc_data, SendEmpToAccDoor, deleteEmpfromAcc,
//       deleteFirstCardEmpfromAcc, set_dooroptions, set_data, set_firstcard,
//       sendLinkageToAcc, sendMulCardToAcc, set_pos_device_option,
//       set_pos_param, set_all_pos_data, delete_pos_device_info,
//       set_pos_device_info
//   # personnel/sync_entries.cpp: personnel sync, one employee or a selection
//   def enrollAEmp(dev, emp)
//   def deptEmptoDev(dev, emps, cursor=None, finger=0, face=0, PIC=0, Palm=1, Vein=1)
//   def xj_set_data(device, tablename, objset, **kargs)
//   # personnel/user_deletion.cpp: personnel sync, deleting an employee's data
//   def xj_delete_data(device, pin, table, cmdTime=None, No=None)
//   # reread.cpp: asking a device to send its data again
//   def reloadDataCmd(dObj)
//   def reloadLogDataCmd(dObj, is_photo=0)
//   def reloadLogAppointDataCmd(dObj, sdate, enddate, is_all, cardno="", is_photo=0)
//   def attdataProofCmd(dObj, sdate, enddate)
//   # control.cpp: reboot, password reset, firmware kept for a style
//   def resetPwd(dev, pin, pwd, cursor)
//   def getFW(dev)
//   def devUpdateFirmware(dev)
//   def rebootDevice(dev)
//   # firmware.cpp: the firmware-upgrade form
//   def create_upgrade_cmd(request)
//   # logclearing.cpp: clearing attendance logs and photos
//   def xj_delete_log_data(device, start, end, isall=False)
//   def xj_delete_photo_data(device, start, end, isall=False)
//   # acctables.cpp: rows and texts of access-control tables
//   def decode_holiday(holidayset)
//   def makeTZAdj(tz)
//   def getEmpTimezoneCmdStr(lvl, emp, AuthorizeDoorId, device=None)
//   # accsettings.cpp: settings of access-control panels
//   def SyncACTime(device)
//   def set_antipassback(obj)
//   def clear_antipassback(SN)
//   def xj_set_door_option(device)
//   def sendDoorToAcc(recordset, sns)
//   def del_linkage_trig(sn, objs)
//   def clear_multimcard(objs)
//   # hostservices.cpp: services that queue no command
//   def copyFromData(dataModel, obj, src, fields)
//   def update_pos_device_info(devset, objdata, tablename)
//   def logFile(name, text, append=True)
//   # personnel/user_record.cpp, template_commands.cpp, employee_sync.cpp: personnel sync
//   def xj_get_emp_cmd(emp, device=None, groupId=None)
//   def xj_set_bio_data(emp, device, cmdTime, is_finger=1, is_face=1, is_pv=1,
//                       is_fv=1, active_async=True, batch_model=False, batch_cmds=[])
//   def xj_set_user_data(device, objset, **kwargs)
//
//   __test__ = {}
//
// A failing step fails the import with its own ImportError; the module is then
// not registered and a later import runs the whole sequence again. Functions
// read every name here from the module namespace when they run, so a host
// that rebinds one changes every later call.
#include "devorders.h"

namespace {

void fill(pyrt::ModuleBuilder& m)
{
    m.import_from("django.utils.translation", "gettext_lazy", "_");
    m.import("PIL.Image", "Image");
    m.import("base64");
    m.import_from("decimal", "Decimal");
    m.import_from("mysite.utils", "DevIdentity_ex");
    m.import_from("mysite.utils", "saveCmd");
    m.import_from("mysite.utils", "deviceHasCmd");
    m.import_from("mysite.devhub.utils", "sendRecCMD");
    m.import_from("mysite.devhub.utils", "getDevice");
    m.import_from("mysite.devhub.models", "TerminalCommand");
    m.import_from("django.core.cache", "cache");
    m.import_from("django.conf", "settings");
    m.import("json");
    m.import_from("mysite.devhub.models", "BioData");
    m.import_from("mysite.devhub", "const");
    m.import("os");
    m.import("datetime");
    m.import_from("mysite.utils", "tempFile");
    m.import_from("mysite.utils", "store_path");
    m.import_from("mysite.core.xjtools", "OldEncodeTime");
    m.import_from("mysite.core.xjtools", "getTypeSupport");

    m.def(devorders::queue_functions);
    m.def(devorders::identity_functions);
    m.def(devorders::datawipe_functions);
    m.def(devorders::inert_functions);
    m.def(devorders::sync_entry_functions);
    m.def(devorders::deletion_functions);
    m.def(devorders::reread_functions);
    m.def(devorders::control_functions);
    m.def(devorders::firmware_functions);
    m.def(devorders::logclearing_functions);
    m.def(devorders::acctables_functions);
    m.def(devorders::accsettings_functions);
    m.def(devorders::hostservices_functions);
    m.def(devorders::usercmd_functions);
    m.def(devorders::template_functions);
    m.def(devorders::sync_functions);

    m.bind("__test__", pyrt::Dict());
}

}  // namespace

PYRT_MODULE(devorders, "Device commands for time-attendance and access-control terminals.", fill)
