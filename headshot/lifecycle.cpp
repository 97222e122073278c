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
//       with self._lock:
//           if self._quality_ptr is not None and self._quality_ptr: return self._quality_ptr
//           if not hasattr(self._lib, "qualityInit"):
//               raise RuntimeError("qualityInit not available")
//           ptr = self._lib.qualityInit()
//           if not ptr: raise RuntimeError("qualityInit returned NULL")
//           self._quality_ptr = ptr
//           return ptr
//   def quality_free(self):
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

#include <cstring>

namespace headshot {

bool quality_mode(pyrt::Handle ver)
{
    pyrt::Ref two = pyrt::object(2);
    return pyrt::Ref::steal(PyObject_RichCompare(ver.get(), two.get(), Py_GT)).truth();
}

LockHeld::LockHeld(pyrt::Ref lock) : lock_(std::move(lock))
{
    lock_.method("acquire");
}

void call_keeping_error(pyrt::Handle obj, const char* method) noexcept
{
    PyObject *type, *value, *tb;
    PyErr_Fetch(&type, &value, &tb);
    PyObject* name = PyUnicode_InternFromString(method);
    PyObject* r = name ? PyObject_CallMethodNoArgs(obj.get(), name) : nullptr;
    Py_XDECREF(name);
    if (r)
        Py_DECREF(r);
    else
        PyErr_WriteUnraisable(obj.get());
    PyErr_Restore(type, value, tb);
}

pyrt::Ref close(pyrt::Frame& f)
{
    if (quality_mode(f[0].attr("ver")))
        f[0].method("quality_free");
    return pyrt::Ref::none();
}

pyrt::Ref enter(pyrt::Frame& f)
{
    if (quality_mode(f[0].attr("ver")))
        f[0].method("quality_init");
    return pyrt::object(f[0]);
}

pyrt::Ref exit(pyrt::Frame& f)
{
    return close(f);
}

pyrt::Ref finalize(pyrt::Frame& f)
{
    try {
        f[0].method("quality_free");
    }
    catch (const pyrt::Error&) {
        pyrt::Caught::fetch_ordinary();
    }
    return pyrt::Ref::none();
}

pyrt::Ref quality_init(pyrt::Frame& f)
{
    pyrt::Handle self = f[0];
    self.attr("_quality_ptr");  // a legacy detector has none: its AttributeError
    LockHeld held(self.attr("_lock"));
    pyrt::Ref cached = self.attr("_quality_ptr");
    if (!cached.is_none() && cached.truth())
        return cached;
    pyrt::Ref lib = self.attr("_lib");
    if (!has(lib, qualityInit))
        pyrt::raise(PyExc_RuntimeError, "qualityInit not available");
    auto fn = resolve(f, lib, qualityInit);
    TVFaceQuality* record = without_gil([&] { return fn(); });
    if (!record)
        pyrt::raise(PyExc_RuntimeError, "qualityInit returned NULL");
    pyrt::Ref handle = make_handle(f, record);
    self.setattr("_quality_ptr", handle.get());
    return handle;
}

pyrt::Ref quality_free(pyrt::Frame& f)
{
    pyrt::Handle self = f[0];
    self.attr("_quality_ptr");
    LockHeld held(self.attr("_lock"));
    pyrt::Ref cached = self.attr("_quality_ptr");
    if (cached.is_none())
        return pyrt::Ref::none();
    pyrt::Ref lib = self.attr("_lib");
    if (has(lib, qualityFree)) {
        TVFaceQuality* record = handle_address(f, cached);
        auto fn = resolve(f, lib, qualityFree);
        without_gil([&] { fn(record); });
        self.setattr("_quality_ptr", Py_None);
    }
    return pyrt::Ref::none();
}

pyrt::Ref set_fake_flag(pyrt::Frame& f)
{
    pyrt::Ref lib = f[0].attr("_lib");
    if (!has(lib, setFakeFlag))
        return pyrt::object(-1);
    // Only setFakeFlag is tested for: without setQualityFlag this fails with
    // the library's AttributeError.
    auto quality_flag = resolve(f, lib, setQualityFlag);
    without_gil([&] { return quality_flag(true); });
    float value = native_float(f[1]);
    auto fn = resolve(f, lib, setFakeFlag);
    return pyrt::object(without_gil([&] { return fn(value); }));
}

pyrt::Ref facedetattri_init(pyrt::Frame& f)
{
    require_text_or_none(f[1], "model_file");
    require_text_or_none(f[2], "model_name");
    pyrt::Ref lib = f[0].attr("_lib");
    if (!has(lib, facedetattriInit))
        return pyrt::Ref::none();
    // None and "" both reach the library as a null pointer.
    auto encoded = [](pyrt::Handle text) {
        if (text.is_none() || PyUnicode_GET_LENGTH(text.get()) == 0)
            return pyrt::Ref();
        return pyrt::Ref::steal(PyUnicode_AsUTF8String(text.get()));
    };
    pyrt::Ref file = encoded(f[1]), name = encoded(f[2]);
    const char* file_p = file ? PyBytes_AS_STRING(file.get()) : nullptr;
    const char* name_p = name ? PyBytes_AS_STRING(name.get()) : nullptr;
    auto fn = resolve(f, lib, facedetattriInit);
    without_gil([&] { fn(file_p, name_p); });
    return pyrt::Ref::none();
}

pyrt::Ref sdk_version(pyrt::Frame& f)
{
    pyrt::Ref lib = f[0].attr("_lib");
    if (!has(lib, Sdk_version))
        return pyrt::object("");
    auto fn = resolve(f, lib, Sdk_version);
    const char* text = without_gil([&] { return fn(); });
    if (!text || !*text)
        return pyrt::object("");
    Py_ssize_t n = Py_ssize_t(std::strlen(text));
    PyObject* decoded = PyUnicode_DecodeUTF8(text, n, "strict");
    if (decoded)
        return pyrt::Ref::steal(decoded);
    if (!PyErr_ExceptionMatches(PyExc_UnicodeDecodeError))
        pyrt::raise();
    PyErr_Clear();
    return pyrt::Ref::steal(PyUnicode_DecodeLatin1(text, n, "strict"));
}

pyrt::Ref set_param(pyrt::Frame& f)
{
    static const char* const names[] = {"paramIndex", "minres", "minface"};
    pyrt::Ref values[3];
    for (int i = 0; i < 3; i++) {
        pyrt::Handle v = f[i + 1];
        if (!PyNumber_Check(v.get()))
            wrong_type(v, names[i], "int");
        values[i] = pyrt::to_int(v.get());
    }
    pyrt::Ref lib = f[0].attr("_lib");
    if (!has(lib, QualitySetParam))
        return pyrt::object(false);
    int index = native_int(values[0]);
    int minres = native_int(values[1]);
    int minface = native_int(values[2]);
    auto fn = resolve(f, lib, QualitySetParam);
    int answer = without_gil([&] { return fn(index, &minres, &minface); });
    return pyrt::object(answer == 1);
}

}  // namespace headshot
