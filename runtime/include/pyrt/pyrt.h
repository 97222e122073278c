// The shared runtime of our extension modules, the one header module code
// includes. One concept per header:
//
//   error.h       pyrt::Error, raise(), check(): "a Python error is set"
//   exceptions.h  pyrt::ValueError, pyrt::TypeError, ...: raising by type
//   except.h      pyrt::Caught, pyrt::Handling: except clauses; pyrt::SavedError
//   names.h       pyrt::Name (literal-only names)
//   ref.h         pyrt::Ref (owned), pyrt::Handle (borrowed), pyrt::object()
//   object.h      attributes, items, truth, equality, format(), to_int() ...
//   builtins.h    str(), format(o, spec), float(), type tests, bytes and buffers
//   call.h        calls with pyrt::kw() keywords, o.method(...)
//   operators.h   + - * / % //, comparisons, pyrt::max/min, isinstance
//   containers.h  pyrt::tuple/list/dict/set, pyrt::Dict/List, iterate, unpack, slice
//   with.h        pyrt::with: the with statement
//   gil.h         pyrt::without_gil, pyrt::GilReleased: native work without the lock
//   signals.h     pyrt::check_signals, pyrt::in_slices: long loops that answer signals
//   files.h       pyrt::system_call: blocking file calls as the interpreter makes them
//   import.h      pyrt::import, pyrt::import_from
//   text.h        pyrt::Text (building texts), pyrt::Str (reading them)
//   function.h    def-like functions: FunctionDef tables, pyrt::Frame
//   module.h      pyrt::ModuleBuilder, PYRT_MODULE
#pragma once

#include "pyrt/builtins.h"
#include "pyrt/call.h"
#include "pyrt/containers.h"
#include "pyrt/error.h"
#include "pyrt/except.h"
#include "pyrt/exceptions.h"
#include "pyrt/files.h"
#include "pyrt/function.h"
#include "pyrt/gil.h"
#include "pyrt/import.h"
#include "pyrt/module.h"
#include "pyrt/names.h"
#include "pyrt/object.h"
#include "pyrt/operators.h"
#include "pyrt/ref.h"
#include "pyrt/signals.h"
#include "pyrt/text.h"
#include "pyrt/with.h"
