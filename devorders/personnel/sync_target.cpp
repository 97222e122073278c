// The terminal a sync writes to, as the employee sync, the template commands
// and the photo steps reach it.
//
//   key         = device.pk                      (read once per sync)
//   probe(kind) = DevIdentity(device, kind)
//   append(batch, cmd): batch.append([device.pk, cmd])
//   biophoto_path(*names) = os.path.join(store_path("biophoto"), *names)
#include "personnel.h"

namespace devorders {

pyrt::Handle SyncTarget::key()
{
    if (!key_)
        key_ = device.attr("pk"_name);
    return key_;
}

bool SyncTarget::probe(pyrt::Handle kind) const
{
    // Asked once per template record: the module's own name literal and
    // call, which make no name look-up or keyword tuple per call.
    pyrt::Ref identity = global(f, "DevIdentity"_name);
    return call_kw(identity.get(), {device, kind}).truth();
}

void SyncTarget::append(pyrt::Handle batch, pyrt::Handle command)
{
    // Once per command when batching: the pair is filled in place and a
    // list (what the sync and the host hand in) takes it without a method
    // look-up; any other batch object gets its own append().
    pyrt::Ref pair = pyrt::Ref::steal(PyList_New(2));
    PyList_SET_ITEM(pair.get(), 0, Py_NewRef(key().get()));
    PyList_SET_ITEM(pair.get(), 1, Py_NewRef(command.get()));
    if (PyList_CheckExact(batch.get()))
        pyrt::check(PyList_Append(batch.get(), pair.get()));
    else
        batch.method("append", pair);
}

}  // namespace devorders
