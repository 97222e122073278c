// Imports inside function bodies, as the statements make them.
//
//   pyrt::import("os")                              import os
//   pyrt::import_from("mysite.utils", "saveCmd")    from mysite.utils import saveCmd
//
// A module already imported is used as it stands, as the import system
// would; anything else goes through the import system itself, with the
// statement's own ImportError wording for a missing name. A builtins
// __import__ that the host replaced (in the builtins of the Python code
// running) is called instead, as the statements call it.
#pragma once

#include "pyrt/ref.h"

namespace pyrt {

// import name (the module itself, also for dotted names)
Ref import(Name module);
// from module import name, with the statement's ImportError wording.
Ref import_from(Name module, Name name);
// The same for names known only at run time (str objects).
Ref import_from(Handle module, Handle name);

}  // namespace pyrt
