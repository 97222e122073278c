// The quality handle's life cycle and the library settings.
//
//   def close(self):                      # also __exit__(self, exc_type, exc_val, exc_tb)
//       if self.ver > 2: self.quality_free()
//   def __enter__(self):
//       if self.ver > 2: self.quality_init()
//       return self
//   def __del__(self):
//       try: self.quality_free()
//       except Exception: pass
//
//   def quality_init(self):
//       self._quality_ptr                 # before the lock: a legacy detector's AttributeError
//       with self._lock:
//           if self._quality_ptr is not None and self._quality_ptr: return self._quality_ptr
//           if not hasattr(self._lib, "qualityInit"):
//               raise RuntimeError("qualityInit not available")
//           ptr = self._lib.qualityInit()
//           if not ptr: raise RuntimeError("qualityInit returned NULL")
//           self._quality_ptr = ptr
//           return ptr
//   def quality_free(self):
//       self._quality_ptr                 # likewise
//       with self._lock:
//           if self._quality_ptr is None: return
//           if hasattr(self._lib, "qualityFree"):
//               self._lib.qualityFree(self._quality_ptr)
//               self._quality_ptr = None
//
//   def setFakeFlag(self, fake_value):
//       if not hasattr(self._lib, "setFakeFlag"): return -1
//       self._lib.setQualityFlag(True)
//       return self._lib.setFakeFlag(fake_value)
//   def facedetattri_init(self, model_file=None, model_name=None):   # str or None
//       if hasattr(self._lib, "facedetattriInit"):
//           self._lib.facedetattriInit(model_file.encode() if model_file else None,
//                                      model_name.encode() if model_name else None)
//   def sdk_version(self):
//       <"" without Sdk_version or for a null or empty answer; UTF-8, else Latin-1>
//   def set_param(self, paramIndex, minres, minface):               # int(number) each
//       if not hasattr(self._lib, "QualitySetParam"): return False
//       return self._lib.QualitySetParam(paramIndex, byref(c_int(minres)),
//                                        byref(c_int(minface))) == 1
//
// The handle is created and released under the detector's lock, so a
// close() on one thread waits for an evaluation on another to finish with
// the record. Every native call runs with the interpreter lock released.
#include "headshot.h"

#include <string_view>

namespace headshot {

bool quality_mode(pyrt::Handle ver)
{
    return ver > 2;
}

void close_keeping_error(pyrt::Handle obj) noexcept
{
    // Runs in a destructor, maybe while an exception unwinds: the error
    // indicator is set aside and put back around the call, and nothing is
    // thrown out of it.
    pyrt::SavedError saved;
    try {
        obj.method("close");
    }
    catch (...) {
        pyrt::write_unraisable(obj);
    }
}

namespace {

// The first step of quality_init and quality_free, `self._quality_ptr`, read
// before the lock for its error alone: a detector in legacy mode has neither
// the handle nor the lock, and the AttributeError it gets names the handle.
// The value is read again under the lock.
void require_handle_attribute(pyrt::Handle self)
{
    self.attr("_quality_ptr");
}

pyrt::Ref close(PYRT_ARG(self))
{
    if (quality_mode(self.attr("ver")))
        self.method("quality_free");
    return pyrt::Ref::none();
}

pyrt::Ref enter(PYRT_ARG(self))
{
    if (quality_mode(self.attr("ver")))
        self.method("quality_init");
    return pyrt::object(self);
}

pyrt::Ref exit(PYRT_ARG(self), pyrt::Arg<"exc_type">, pyrt::Arg<"exc_val">, pyrt::Arg<"exc_tb">)
{
    // exc_type, exc_val and exc_tb are not read: an error of the block goes on.
    return close(self);
}

pyrt::Ref facedetattri_init(pyrt::Frame& f, PYRT_ARG(self), PYRT_ARG(model_file),
                            PYRT_ARG(model_name))
{
    require_text_or_none(model_file, "model_file");
    require_text_or_none(model_name, "model_name");
    pyrt::Ref lib = self.attr("_lib");
    if (!has(lib, facedetattriInit))
        return pyrt::Ref::none();
    Native fn(f, lib, facedetattriInit);
    // None and "" both reach the library as a null pointer, any other text
    // as its UTF-8 (kept by the str, which the call's arguments hold until
    // the call returns).
    auto encoded = [](pyrt::Handle text) -> const char* {
        if (text.is_none() || text.len() == 0)
            return nullptr;
        return pyrt::utf8(text).data();
    };
    const char* file = encoded(model_file);
    const char* name = encoded(model_name);
    fn(file, name);
    return pyrt::Ref::none();
}

bool holds_handle(pyrt::Handle cached)
{
    return !cached.is_none() && cached.truth();
}

pyrt::Ref quality_init(pyrt::Frame& f, PYRT_ARG(self))
{
    require_handle_attribute(self);
    return pyrt::with(self.attr("_lock"), [&] {
        for (;;) {
            pyrt::Ref cached = self.attr("_quality_ptr");
            if (holds_handle(cached))
                return cached;
            pyrt::Ref lib = self.attr("_lib");
            if (!has(lib, qualityInit))
                throw pyrt::RuntimeError("qualityInit not available");
            TVFaceQuality* record = Native(f, lib, qualityInit)();
            if (!record)
                throw pyrt::RuntimeError("qualityInit returned NULL");
            pyrt::Ref handle = make_handle(f, record);
            // The call may have run host code that made a handle itself (a
            // nested quality_init): that one stays, and the new record goes
            // back, unless the library cannot take it back. Then the cache
            // is read again, as the release may run host code too.
            if (!holds_handle(self.attr("_quality_ptr")) || !has(lib, qualityFree)) {
                self.setattr("_quality_ptr", handle);
                return handle;
            }
            release_handle(handle, handle_type(f), Native(f, lib, qualityFree));
        }
    });
}

pyrt::Ref set_fake_flag(pyrt::Frame& f, PYRT_ARG(self), PYRT_ARG(fake_value))
{
    pyrt::Ref lib = self.attr("_lib");
    if (!has(lib, setFakeFlag))
        return pyrt::object(-1);
    // Only setFakeFlag is tested for: without setQualityFlag this fails with
    // the library's AttributeError.
    Native(f, lib, setQualityFlag)(true);
    float value = native_float(fake_value);
    return pyrt::object(Native(f, lib, setFakeFlag)(value));
}

pyrt::Ref quality_free(pyrt::Frame& f, PYRT_ARG(self))
{
    require_handle_attribute(self);
    pyrt::with(self.attr("_lock"), [&] {
        if (self.attr("_quality_ptr").is_none())
            return;
        pyrt::Ref lib = self.attr("_lib");
        if (!has(lib, qualityFree))
            return;
        pyrt::Ref type = handle_type(f);
        Native free(f, lib, qualityFree);
        // Read again after the lookups, which may run host code that
        // released it meanwhile.
        pyrt::Ref cached = self.attr("_quality_ptr");
        if (cached.is_none())
            return;
        release_handle(cached, type, free);
        // The release may have run host code that made a new handle (a
        // nested quality_init after a nested quality_free): only the handle
        // released here is cleared.
        if (self.attr("_quality_ptr").get() == cached.get())
            self.setattr("_quality_ptr", pyrt::Ref::none());
    });
    return pyrt::Ref::none();
}

// int(value) of a number (int() would also parse a text): the TypeError
// names the parameter.
pyrt::Ref number_as_int(pyrt::Handle value, const char* name)
{
    if (!pyrt::is_number(value))
        wrong_type(value, name, "int");
    return pyrt::to_int(value);
}

pyrt::Ref set_param(pyrt::Frame& f, PYRT_ARG(self), PYRT_ARG(paramIndex), PYRT_ARG(minres),
                    PYRT_ARG(minface))
{
    pyrt::Ref index_value = number_as_int(paramIndex, "paramIndex");
    pyrt::Ref minres_value = number_as_int(minres, "minres");
    pyrt::Ref minface_value = number_as_int(minface, "minface");
    pyrt::Ref lib = self.attr("_lib");
    if (!has(lib, QualitySetParam))
        return pyrt::object(false);
    int c_index = native_int(index_value);
    int c_minres = native_int(minres_value);
    int c_minface = native_int(minface_value);
    int answer = Native(f, lib, QualitySetParam)(c_index, &c_minres, &c_minface);
    return pyrt::object(answer == 1);
}

pyrt::Ref finalize(PYRT_ARG(self))
{
    try {
        self.method("quality_free");
    }
    catch (const pyrt::Error&) {
        pyrt::Caught::fetch_ordinary();
    }
    return pyrt::Ref::none();
}

pyrt::Ref sdk_version(pyrt::Frame& f, PYRT_ARG(self))
{
    pyrt::Ref lib = self.attr("_lib");
    if (!has(lib, Sdk_version))
        return pyrt::object("");
    // Held until the answer is copied: a function made from a Python
    // callable may answer memory that the function object keeps.
    Native fn(f, lib, Sdk_version);
    const char* answer = fn();
    if (!answer || !*answer)
        return pyrt::object("");
    std::string_view text(answer);
    try {
        return pyrt::object(text);  // UTF-8
    }
    catch (const pyrt::Error&) {
        pyrt::Caught e = pyrt::Caught::fetch();
        if (!e.matches<pyrt::UnicodeDecodeError>())
            e.rethrow();
    }
    // Latin-1 decodes any bytes.
    return pyrt::decode_latin1(text);
}

// Three tables: the class declares these methods in three places, between
// methods of other sources (module.cpp hands the tables over in that order).
constinit const pyrt::FunctionDef context_methods[] = {
    pyrt::def<"close", "self", close>(
        "Manual explicit release helper (preferred in web server shutdown)."),
    pyrt::def<"__enter__", "self", enter>(
        "Creates the quality handle (quality mode) and answers the detector."),
    pyrt::def<"__exit__", "self, exc_type, exc_val, exc_tb", exit>(
        "Releases the quality handle, as close() does."),
};

constinit const pyrt::FunctionDef handle_methods[] = {
    pyrt::def<"facedetattri_init", "self, model_file=None, model_name=None", facedetattri_init>(
        "Sets up the library's face attribute detector with a model file and name."),
    pyrt::def<"quality_init", "self", quality_init>(
        "The quality handle of the library, created on first use."),
    pyrt::def<"setFakeFlag", "self, fake_value", set_fake_flag>(
        "Sets the library's liveness threshold; -1 when the library has no such setting."),
    pyrt::def<"quality_free", "self", quality_free>("Releases the quality handle of the library."),
};

constinit const pyrt::FunctionDef settings_methods[] = {
    pyrt::def<"set_param", "self, paramIndex, minres, minface", set_param>(
        "Sets the library's detection parameters; True when the library accepted them."),
    pyrt::def<"__del__", "self", finalize>("Releases the quality handle; an error is ignored."),
    pyrt::def<"sdk_version", "self", sdk_version>(
        "The native library's version text; empty when it gives none."),
};

}  // namespace

const std::span<const pyrt::FunctionDef> lifecycle_context_methods = context_methods;
const std::span<const pyrt::FunctionDef> lifecycle_handle_methods = handle_methods;
const std::span<const pyrt::FunctionDef> lifecycle_settings_methods = settings_methods;

}  // namespace headshot
