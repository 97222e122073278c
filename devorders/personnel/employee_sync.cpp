// The employee sync: a set of employees put on one device, each with its
// user-record command, its templates and its photos, stored one by one or
// handed to the host's command store in batches.
//
//   def xj_set_user_data(device, objset, **kwargs):
//       from mysite.utils import saveCmd
//       cmdTime = kwargs.get("cmdTime")
//       is_finger, is_face, is_pic, is_pv, is_fv = (int(kwargs.get(k, 0)) for k in ...)
//       active_async = kwargs.get("active_async", True)
//       code = getattr(saveCmd, "__code__", None)
//       batching = (code is not None and "batch_cmds" in code.co_varnames
//                   and bool(kwargs.get("batch_model")))
//       if device.product_type in (5, 15, 25): is_pic = 0
//       if device.product_type == 8: is_face = is_pv = is_fv = 0; is_pic = 1
//       batch, done = [], False
//       for emp in objset:
//           s = xj_get_emp_cmd(emp, device)
//           if not s:
//               continue
//           store s (batching: batch.append([device.pk, s]))
//           if len(batch) > 200:
//               hand_over(batch); batch = []
//           vl_face = 0
//           if is_finger or is_face or is_pv or is_fv:
//               try:
//                   vl_face = xj_set_bio_data(emp, device, cmdTime, is_finger, is_face,
//                                             is_pv, is_fv, active_async=active_async,
//                                             batch_model=batching, batch_cmds=batch)
//               except Exception:
//                   traceback.print_exc()
//           <biometric-photo step>(vl_face); <user-photo step>
//           done = True
//       if batch:
//           hand_over(batch)
//       return done
//
//   hand_over(batch) = saveCmd(device.pk, "", cmdTime, False,
//                              active_async=active_async, batch_cmds=batch)
//   a single command = saveCmd(device.pk, s, cmdTime, False, active_async=active_async)
//
// When an error ends the loop in batch mode, the pairs still waiting are
// handed over before the error goes on to the caller, so that what the host
// was never given is not lost (unless the hand-over itself failed).
#include "personnel.h"

namespace devorders {
namespace {

// More pairs than this waiting after a user-record command go to the host.
constexpr Py_ssize_t batch_threshold = 200;

// kwargs.get(name, dflt)
pyrt::Ref option(pyrt::Handle kwargs, pyrt::Name name, pyrt::Handle dflt)
{
    return kwargs.method("get", name.get(), dflt);
}

// int() of a flag option: numbers, booleans and decimal texts.
pyrt::Ref flag_option(pyrt::Handle kwargs, pyrt::Name name)
{
    return pyrt::to_int(option(kwargs, name, pyrt::object(0)));
}

// Whether the host's saveCmd takes batches: "batch_cmds" among the names of
// its code. A callable without code of its own (wrapped, built in) gets
// single commands.
bool takes_batches(pyrt::Handle save_cmd)
{
    pyrt::Ref code = save_cmd.attr_or("__code__", pyrt::object(nullptr));
    if (code.is_none())
        return false;
    return code.attr("co_varnames").contains(pyrt::object("batch_cmds"));
}

struct Sync : SyncCall {
    using SyncCall::SyncCall;

    // Per command: the keyword call reuses its tuple of keyword names.
    void store(pyrt::Handle command)
    {
        if (batching) {
            append(batch, command);
            return;
        }
        save_cmd(key(), command, cmd_time, false, pyrt::kw("active_async", active_async));
    }

    void hand_over()
    {
        // A list handed over belongs to the host from then on; a failed
        // hand-over is not repeated.
        pyrt::Ref full = std::move(batch);
        batch = pyrt::List();
        pyrt::Ref nothing = pyrt::object("");
        save_cmd(key(), nothing, cmd_time, false, pyrt::kw("active_async", active_async),
                 pyrt::kw("batch_cmds", full));
    }

    // Hands the waiting pairs over while an error is on its way out, as an
    // except clause that re-raises would: an error of that hand-over goes
    // out instead, with the first as its context.
    [[noreturn]] void fail_with_pending()
    {
        pyrt::Caught first = pyrt::Caught::fetch();
        if (batching && batch.len() > 0) {
            pyrt::Handling handling(first.value());
            hand_over();
        }
        first.rethrow();
    }
};

pyrt::Ref xj_set_user_data(pyrt::Frame& f, PYRT_ARG(device), PYRT_ARG(objset), PYRT_ARG(kwargs))
{
    Sync sync(f, pyrt::object(device));
    sync.save_cmd = pyrt::import_from("mysite.utils", "saveCmd");

    sync.cmd_time = option(kwargs, "cmdTime", pyrt::object(nullptr));
    pyrt::Ref is_finger = flag_option(kwargs, "is_finger");
    pyrt::Ref is_face = flag_option(kwargs, "is_face");
    pyrt::Ref is_pic = flag_option(kwargs, "is_pic");
    pyrt::Ref is_pv = flag_option(kwargs, "is_pv");
    pyrt::Ref is_fv = flag_option(kwargs, "is_fv");
    bool batch_asked = option(kwargs, "batch_model", pyrt::object(false)).truth();
    sync.active_async = option(kwargs, "active_async", pyrt::object(true));
    sync.batching = takes_batches(sync.save_cmd) && batch_asked;

    pyrt::Ref product_type = sync.device.attr("product_type");
    if (pyrt::equals_any(product_type, {5, 15, 25}))
        is_pic = pyrt::object(0);
    if (product_type == 8) {
        is_face = is_pv = is_fv = pyrt::object(0);
        is_pic = pyrt::object(1);
    }
    sync.is_face = is_face;
    sync.is_pic = is_pic;
    bool any_templates = is_finger.truth() || is_face.truth() || is_pv.truth() || is_fv.truth();
    pyrt::Ref batch_model = pyrt::object(sync.batching);

    bool done = false;
    try {
        for (pyrt::Handle emp : pyrt::iterate(objset)) {
            pyrt::Ref emp_cmd = f.global("xj_get_emp_cmd");
            pyrt::Ref command = emp_cmd(emp, sync.device);
            if (!command.truth())
                continue;
            sync.store(command);
            if (sync.batch.len() > batch_threshold)
                sync.hand_over();

            bool vl_face_queued = false;
            if (any_templates) {
                try {
                    pyrt::Ref set_bio_data = f.global("xj_set_bio_data");
                    pyrt::Ref queued = set_bio_data(
                        emp, sync.device, sync.cmd_time, is_finger, is_face, is_pv, is_fv,
                        pyrt::kw("active_async", sync.active_async),
                        pyrt::kw("batch_model", batch_model), pyrt::kw("batch_cmds", sync.batch));
                    vl_face_queued = queued.truth();
                }
                catch (const pyrt::Error&) {
                    pyrt::Caught e = pyrt::Caught::fetch_ordinary();
                    e.print_traceback();
                }
            }
            biometric_photo_step(sync, emp, vl_face_queued);
            user_photo_step(sync, emp);
            done = true;
        }
    }
    catch (const pyrt::Error&) {
        sync.fail_with_pending();
    }
    if (sync.batch.len() > 0)
        sync.hand_over();
    return pyrt::object(done);
}

constinit const pyrt::FunctionDef functions[] = {
    pyrt::def<"xj_set_user_data", "device, objset, **kwargs", xj_set_user_data>(
        "Put employees with their templates and photos on a device; true when one went."),
};

}  // namespace

const std::span<const pyrt::FunctionDef> sync_functions = functions;

}  // namespace devorders
