// Checks for pending signals (see signals.h).
#include "pyrt/signals.h"

#include "pyrt/error.h"

namespace pyrt {

void check_signals()
{
    if (PyErr_CheckSignals() < 0)
        raise();
}

}  // namespace pyrt
