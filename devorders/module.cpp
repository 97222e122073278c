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
//   # then the functions of each source's table, in the order fill hands
//   # the tables over:
//   #   queue.cpp                          the command queue
//   #   identity.cpp                       the device capability probe
//   #   datawipe.cpp                       wiping a device's stored data
//   #   inert.cpp                          accepted and ignored (devNoAlarm answers 0)
//   #   personnel/sync_entries.cpp         personnel sync, one employee or a selection
//   #   personnel/user_deletion.cpp        personnel sync, deleting an employee's data
//   #   reread.cpp                         asking a device to send its data again
//   #   control.cpp                        reboot, password reset, firmware kept for a style
//   #   firmware.cpp                       the firmware-upgrade form
//   #   logclearing.cpp                    clearing attendance logs and photos
//   #   acctables.cpp                      rows and texts of access-control tables
//   #   accsettings.cpp                    settings of access-control panels
//   #   hostservices.cpp                   services that queue no command
//   #   personnel/user_record.cpp          personnel sync: the user-record command
//   #   personnel/template_commands.cpp    personnel sync: the template commands
//   #   personnel/employee_sync.cpp        personnel sync: the employee sync
//
//   __test__ = {}
//
// The parameter lists are those of stubs/devorders.pyi. A failing step fails
// the import with its own ImportError; the module is then not registered and
// a later import runs the whole sequence again. Functions read every name here
// from the module namespace when they run, so a host that rebinds one changes
// every later call.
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
