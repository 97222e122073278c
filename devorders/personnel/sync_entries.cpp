// The front doors through which the host puts employees on terminals. Each one
// routes to the employee sync; they differ in the kinds they ask for, in the
// command time they pass and in how the host is told to serve the devices.
//
//   def xj_set_data(device, tablename, objset, **kargs):
//       if tablename == "userinfo":
//           xj_set_user_data(device, objset, **kargs)
//
//   def xj_set_all_data(device, tablename, objset, is_finger=1, is_face=1,
//                       is_pic=1, is_pv=1, is_fv=1):
//       ok = tablename == "userinfo" and xj_set_user_data(
//           device, objset, is_finger=is_finger, is_face=is_face,
//           is_pic=is_pic, is_pv=is_pv, is_fv=is_fv)
//       if ok:
//           deviceHasCmd(device.id)
//
//   def appendEmpToDevNew(dev, emp, cursor=None, onlyEnrollDev=False,
//                         cmdTime=None, finger=0, face=0, PIC=0, pvHand=1):
//       for sn in dev:
//           xj_set_data(getDevice(sn), "userinfo", [emp], cmdTime=cmdTime,
//                       is_finger=finger, is_face=face, is_pic=PIC,
//                       is_pv=1, is_fv=1)
//
//   def deptEmptoDev(dev, emps, cursor=None, finger=0, face=0, PIC=0,
//                    Palm=1, Vein=1):
//       for sn in dev:
//           device = getDevice(sn)
//           xj_set_data(device, "userinfo", emps, cmdTime=None,
//                       is_finger=finger, is_face=face, is_pic=PIC,
//                       is_pv=int(Palm), is_fv=int(Vein))
//       if len(dev) <= 4:
//           sendRecCMD(dev)
//
//   def enrollAEmp(dev, emp):
//       if not dev:
//           emp.Device()
//       return _("All fingerprint have enrolled")
//
// `cursor`, `onlyEnrollDev` and `pvHand` are part of the host's calling
// convention and are not used. Nothing here catches an error: a failure ends
// the loop, and what was stored for earlier devices stays stored.
#include "devorders.h"

namespace devorders {
namespace {

// f's parameter slots, in the order of the parameter lists below.
enum { SET_DEVICE, SET_TABLENAME, SET_OBJSET, SET_KARGS };
enum { ALL_DEVICE, ALL_TABLENAME, ALL_OBJSET, ALL_FINGER, ALL_FACE, ALL_PIC, ALL_PV, ALL_FV };
enum {
    NEW_DEV,
    NEW_EMP,
    NEW_CURSOR,
    NEW_ONLY_ENROLL,
    NEW_CMDTIME,
    NEW_FINGER,
    NEW_FACE,
    NEW_PIC,
    NEW_PVHAND
};
enum { DEPT_DEV, DEPT_EMPS, DEPT_CURSOR, DEPT_FINGER, DEPT_FACE, DEPT_PIC, DEPT_PALM, DEPT_VEIN };
enum { ENROLL_DEV, ENROLL_EMP };

bool is_userinfo(pyrt::Handle tablename)
{
    return tablename.eq("userinfo");
}

pyrt::Ref xj_set_data(pyrt::Frame& f)
{
    if (is_userinfo(f[SET_TABLENAME])) {
        pyrt::Ref sync = f.global("xj_set_user_data");
        pyrt::Ref args = pyrt::tuple({f[SET_DEVICE], f[SET_OBJSET]});
        // xj_set_user_data(device, objset, **kargs)
        pyrt::apply(sync, args, f[SET_KARGS]);
    }
    return pyrt::Ref::none();
}

pyrt::Ref xj_set_all_data(pyrt::Frame& f)
{
    if (!is_userinfo(f[ALL_TABLENAME]))
        return pyrt::Ref::none();
    pyrt::Ref done = f.call("xj_set_user_data", f[ALL_DEVICE], f[ALL_OBJSET],
                            pyrt::kw("is_finger", f[ALL_FINGER]), pyrt::kw("is_face", f[ALL_FACE]),
                            pyrt::kw("is_pic", f[ALL_PIC]), pyrt::kw("is_pv", f[ALL_PV]),
                            pyrt::kw("is_fv", f[ALL_FV]));
    if (done.truth())
        f.call("deviceHasCmd", f[ALL_DEVICE].attr("id"));
    return pyrt::Ref::none();
}

pyrt::Ref appendEmpToDevNew(pyrt::Frame& f)
{
    for (pyrt::Handle sn : pyrt::iterate(f[NEW_DEV])) {
        pyrt::Ref device = f.call("getDevice", sn);
        f.call("xj_set_data", device, "userinfo", pyrt::list({f[NEW_EMP]}),
               pyrt::kw("cmdTime", f[NEW_CMDTIME]), pyrt::kw("is_finger", f[NEW_FINGER]),
               pyrt::kw("is_face", f[NEW_FACE]), pyrt::kw("is_pic", f[NEW_PIC]),
               pyrt::kw("is_pv", 1), pyrt::kw("is_fv", 1));
    }
    return pyrt::Ref::none();
}

pyrt::Ref deptEmptoDev(pyrt::Frame& f)
{
    pyrt::Handle dev = f[DEPT_DEV];
    for (pyrt::Handle sn : pyrt::iterate(dev)) {
        pyrt::Ref device = f.call("getDevice", sn);
        pyrt::Ref palm = pyrt::to_int(f[DEPT_PALM]);
        pyrt::Ref vein = pyrt::to_int(f[DEPT_VEIN]);
        f.call("xj_set_data", device, "userinfo", f[DEPT_EMPS], pyrt::kw("cmdTime", nullptr),
               pyrt::kw("is_finger", f[DEPT_FINGER]), pyrt::kw("is_face", f[DEPT_FACE]),
               pyrt::kw("is_pic", f[DEPT_PIC]), pyrt::kw("is_pv", palm), pyrt::kw("is_fv", vein));
    }
    // The host wakes small sets at once; larger ones fetch on their next poll.
    if (dev.len() <= 4)
        f.call("sendRecCMD", dev);
    return pyrt::Ref::none();
}

pyrt::Ref enrollAEmp(pyrt::Frame& f)
{
    if (!f[ENROLL_DEV].truth())
        f[ENROLL_EMP].method("Device");
    return f.call("_", "All fingerprint have enrolled");
}

const pyrt::FunctionDef functions[] = {
    {"enrollAEmp", "dev, emp", enrollAEmp},
    {"appendEmpToDevNew",
     "dev, emp, cursor=None, onlyEnrollDev=False, cmdTime=None, finger=0, face=0, PIC=0, "
     "pvHand=1",
     appendEmpToDevNew, "#下发人员到设备，建议使用的函数dev为list"},
    {"deptEmptoDev", "dev, emps, cursor=None, finger=0, face=0, PIC=0, Palm=1, Vein=1",
     deptEmptoDev},
    {"xj_set_data", "device, tablename, objset, **kargs", xj_set_data},
    {"xj_set_all_data",
     "device, tablename, objset, is_finger=1, is_face=1, is_pic=1, is_pv=1, is_fv=1",
     xj_set_all_data},
};

}  // namespace

const std::span<const pyrt::FunctionDef> sync_entry_functions = functions;

}  // namespace devorders
