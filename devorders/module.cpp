// The device-command module: the host's command store, device services and
// models, the web framework's services and the standard modules bound in this
// order, then the module's functions, then __test__.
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
//   <the functions>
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
    m.def(devorders::wipe_functions);
    m.def(devorders::inert_functions);
    m.def(devorders::sync_entry_functions);
    m.def(devorders::deletion_functions);
    m.def(devorders::reread_functions);
    m.def(devorders::control_functions);
    m.def(devorders::firmware_functions);
    m.def(devorders::clearing_functions);
    m.def(devorders::acctables_functions);
    m.def(devorders::accsettings_functions);
    m.def(devorders::logfile_functions);
    m.def(devorders::usercmd_functions);
    m.def(devorders::template_functions);
    m.def(devorders::sync_functions);

    m.bind("__test__", pyrt::Ref::steal(PyDict_New()));
}

}  // namespace

PYRT_MODULE(devorders, "Device commands for time-attendance and access-control terminals.", fill)
