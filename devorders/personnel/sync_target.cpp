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
    pyrt::append(batch, pyrt::list({key(), command}));
}

}  // namespace devorders
