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
        key_ = device.attr("pk");
    return key_;
}

bool SyncTarget::probe(pyrt::Name kind) const
{
    // Asked once per template record: the name is looked up each time, as
    // the sync's own DevIdentity(...) would be.
    return f.call("DevIdentity", device, kind).truth();
}

void SyncTarget::append(pyrt::Handle batch, pyrt::Handle command)
{
    // Once per command when batching: the pair is filled in place and a
    // list (what the sync and the host hand in) takes it without a method
    // look-up; any other batch object gets its own append(). Raw calls:
    // pyrt::list() grows an empty list by appends, measurably slower here,
    // and the runtime appends only to a list it made itself. The key is read
    // first: reading it may run the host's code, which must not meet the
    // pair while its items are still empty (the collector already knows it).
    pyrt::Handle k = key();
    pyrt::Ref pair = pyrt::Ref::steal(PyList_New(2));
    PyList_SET_ITEM(pair.get(), 0, Py_NewRef(k.get()));
    PyList_SET_ITEM(pair.get(), 1, Py_NewRef(command.get()));
    if (pyrt::is_exact_list(batch))
        pyrt::check(PyList_Append(batch.get(), pair.get()));
    else
        batch.method("append", pair);
}

}  // namespace devorders
