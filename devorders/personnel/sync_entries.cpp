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

bool is_userinfo(pyrt::Handle tablename)
{
    return tablename.eq("userinfo");
}

pyrt::Ref xj_set_data(pyrt::Frame& f, PYRT_ARG(device), PYRT_ARG(tablename), PYRT_ARG(objset),
                      PYRT_ARG(kargs))
{
    if (is_userinfo(tablename)) {
        pyrt::Ref sync = f.global("xj_set_user_data");
        pyrt::Ref args = pyrt::tuple({device, objset});
        // xj_set_user_data(device, objset, **kargs)
        pyrt::apply(sync, args, kargs);
    }
    return pyrt::Ref::none();
}

pyrt::Ref xj_set_all_data(pyrt::Frame& f, PYRT_ARG(device), PYRT_ARG(tablename), PYRT_ARG(objset),
                          PYRT_ARG(is_finger), PYRT_ARG(is_face), PYRT_ARG(is_pic), PYRT_ARG(is_pv),
                          PYRT_ARG(is_fv))
{
    if (!is_userinfo(tablename))
        return pyrt::Ref::none();
    pyrt::Ref done = f.call("xj_set_user_data", device, objset, pyrt::kw("is_finger", is_finger),
                            pyrt::kw("is_face", is_face), pyrt::kw("is_pic", is_pic),
                            pyrt::kw("is_pv", is_pv), pyrt::kw("is_fv", is_fv));
    if (done.truth())
        f.call("deviceHasCmd", device.attr("id"));
    return pyrt::Ref::none();
}

pyrt::Ref appendEmpToDevNew(pyrt::Frame& f, PYRT_ARG(dev), PYRT_ARG(emp), pyrt::Arg<"cursor">,
                            pyrt::Arg<"onlyEnrollDev">, PYRT_ARG(cmdTime), PYRT_ARG(finger),
                            PYRT_ARG(face), PYRT_ARG(PIC), pyrt::Arg<"pvHand">)
{
    for (pyrt::Handle sn : pyrt::iterate(dev)) {
        pyrt::Ref device = f.call("getDevice", sn);
        f.call("xj_set_data", device, "userinfo", pyrt::list({emp}), pyrt::kw("cmdTime", cmdTime),
               pyrt::kw("is_finger", finger), pyrt::kw("is_face", face), pyrt::kw("is_pic", PIC),
               pyrt::kw("is_pv", 1), pyrt::kw("is_fv", 1));
    }
    return pyrt::Ref::none();
}

pyrt::Ref deptEmptoDev(pyrt::Frame& f, PYRT_ARG(dev), PYRT_ARG(emps), pyrt::Arg<"cursor">,
                       PYRT_ARG(finger), PYRT_ARG(face), PYRT_ARG(PIC), PYRT_ARG(Palm),
                       PYRT_ARG(Vein))
{
    for (pyrt::Handle sn : pyrt::iterate(dev)) {
        pyrt::Ref device = f.call("getDevice", sn);
        pyrt::Ref palm = pyrt::to_int(Palm);
        pyrt::Ref vein = pyrt::to_int(Vein);
        f.call("xj_set_data", device, "userinfo", emps, pyrt::kw("cmdTime", nullptr),
               pyrt::kw("is_finger", finger), pyrt::kw("is_face", face), pyrt::kw("is_pic", PIC),
               pyrt::kw("is_pv", palm), pyrt::kw("is_fv", vein));
    }
    // The host wakes small sets at once; larger ones fetch on their next poll.
    if (dev.len() <= 4)
        f.call("sendRecCMD", dev);
    return pyrt::Ref::none();
}

pyrt::Ref enrollAEmp(pyrt::Frame& f, PYRT_ARG(dev), PYRT_ARG(emp))
{
    if (!dev.truth())
        emp.method("Device");
    return f.call("_", "All fingerprint have enrolled");
}

constinit const pyrt::FunctionDef functions[] = {
    pyrt::def<"enrollAEmp", "dev, emp", enrollAEmp>(
        "Queues nothing; answers that all fingerprints have been enrolled."),
    pyrt::def<"appendEmpToDevNew",
              "dev, emp, cursor=None, onlyEnrollDev=False, cmdTime=None, finger=0, face=0, PIC=0, "
              "pvHand=1",
              appendEmpToDevNew>("#下发人员到设备，建议使用的函数dev为list"),
    pyrt::def<"deptEmptoDev", "dev, emps, cursor=None, finger=0, face=0, PIC=0, Palm=1, Vein=1",
              deptEmptoDev>("Put employees on each device of a list of serial numbers."),
    pyrt::def<"xj_set_data", "device, tablename, objset, **kargs", xj_set_data>(
        "Put employees on a device for the table 'userinfo'; keywords as xj_set_user_data."),
    pyrt::def<"xj_set_all_data",
              "device, tablename, objset, is_finger=1, is_face=1, is_pic=1, is_pv=1, is_fv=1",
              xj_set_all_data>(
        "Put employees with all their data on a device for the table 'userinfo'."),
};

}  // namespace

const std::span<const pyrt::FunctionDef> sync_entry_functions = functions;

}  // namespace devorders
