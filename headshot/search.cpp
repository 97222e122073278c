// Detector construction: the choice between quality and legacy mode, the
// library search, the process environment and loading.
//
//   def __init__(self, dll_path=None, bgr_input=True, model_file=None,
//                model_name=None, lazy_init=True, fake_value=70, ver=3):
//       <dll_path, model_file, model_name: str or None, else TypeError>
//       self.ver, self.lazy_init, self.fake_value = ver, bool(lazy_init), fake_value
//       if ver > 2:
//           if platform.system() == "Windows":
//               if dll_path:
//                   folder = dll_path
//               else:
//                   base = settings.FILEPATH
//                   folder = join(base, "lumen_dlls")
//                   if exists(join(base, "dlls")): folder = join(base, "dlls")
//               if hasattr(os, "add_dll_directory"): os.add_dll_directory(folder)
//               prepend(folder, "PATH", ";"); name = "xjffacedet.dll"
//           else:
//               folder = dll_path or join(settings.FILEPATH, "lumen_dlls")
//               prepend(folder, "LD_LIBRARY_PATH", ":"); name = "libxjffacedet.so"
//           self._lib = load(folder, name)
//           self._bind_functions()
//           self._quality_ptr = None
//           self.bgr_input = bool(bgr_input)
//           self._model_file, self._model_name = model_file, model_name
//           self._lock = threading.RLock()
//           self.facedetattri_init(model_file, model_name)
//           self.q_ptr = None
//           if self.lazy_init: self.q_ptr = self.quality_init()
//       else:
//           folder = <dlls, else lumen_dlls, under settings.FILEPATH>
//           Windows: add_dll_directory(folder); only when headshot.dll is a file:
//                    self.headshot = CDLL(join(folder, "headshot.dll"))
//                    self.headshot.detector_init(tobytes(join(folder, "xjdnn_fd.bin")))
//           others:  prepend(folder, "LD_LIBRARY_PATH", ":")
//                    self.headshot = CDLL(join(folder, "libheadshot.so"))
//                    self.headshot.detector_init(tobytes(join(folder, "xjdnn_fd_linux.bin")))
//
// prepend() puts the folder in front of the variable, and never adds an empty
// entry (one would mean the current directory): an unset or empty variable
// becomes the folder alone. An entry equal to the folder further on is
// dropped, so repeated constructions leave the variable as long as it was
// (the search finds the same files either way):
//
//   def prepend(folder, name, sep):
//       old = os.environ.get(name, "")
//       rest = [e for e in old.split(sep) if e != folder] if old else []
//       os.environ[name] = sep.join([folder] + rest)
//
// load() takes the library by its full path in the
// folder when the file is there, and by its bare name (the loader's own
// search) only otherwise.
#include "headshot.h"

#include <mutex>
#include <string>

namespace headshot {
namespace {

bool is_windows(const pyrt::Frame& f)
{
    return f.global("platform").method("system").eq("Windows");
}

pyrt::Ref join(const pyrt::Frame& f, pyrt::Handle folder, const char* name)
{
    return f.global("os").attr("path").method("join", folder, name);
}

bool exists(const pyrt::Frame& f, pyrt::Handle path)
{
    return f.global("os").attr("path").method("exists", path).truth();
}

bool is_file(const pyrt::Frame& f, pyrt::Handle path)
{
    return f.global("os").attr("path").method("isfile", path).truth();
}

// The folder under the FILEPATH setting: "dlls" when that entry exists,
// else "lumen_dlls". `with_dlls` false skips the test.
pyrt::Ref settings_folder(const pyrt::Frame& f, bool with_dlls)
{
    pyrt::Ref settings = pyrt::import_from("django.conf", "settings");
    pyrt::Ref base = settings.attr("FILEPATH");
    if (with_dlls) {
        pyrt::Ref dlls = join(f, base, "dlls");
        if (exists(f, dlls))
            return dlls;
    }
    return join(f, base, "lumen_dlls");
}

void add_dll_directory(const pyrt::Frame& f, pyrt::Handle folder)
{
    pyrt::Ref os = f.global("os");
    if (os.hasattr("add_dll_directory"))
        os.method("add_dll_directory", folder);
}

// Constructions on several threads must not lose each other's update; the
// environment mapping runs Python code, so the interpreter lock alone does
// not make the read-and-write one step.
std::mutex environment_mutex;

class EnvironmentHeld {
public:
    EnvironmentHeld()
    {
        if (!environment_mutex.try_lock())
            without_gil([] { environment_mutex.lock(); });
    }
    ~EnvironmentHeld() { environment_mutex.unlock(); }
    EnvironmentHeld(const EnvironmentHeld&) = delete;
    EnvironmentHeld& operator=(const EnvironmentHeld&) = delete;
};

void prepend(const pyrt::Frame& f, pyrt::Handle folder, pyrt::Name variable, const char* sep)
{
    EnvironmentHeld held;
    pyrt::Ref environ = f.global("os").attr("environ");
    pyrt::Ref old = environ.method("get", pyrt::id(variable), "");
    pyrt::Ref value = pyrt::object(folder);
    if (old.truth()) {
        pyrt::Text t;
        t << folder;
        for (pyrt::Handle entry : pyrt::iterate(old.method("split", sep))) {
            if (entry != folder)
                t << sep << entry;
        }
        value = t.build();
    }
    environ.set_item(variable, value);
}

pyrt::Ref load(const pyrt::Frame& f, pyrt::Handle folder, const char* name)
{
    pyrt::Ref cdll = f.global("ctypes").attr("CDLL");
    pyrt::Ref full = join(f, folder, name);
    if (is_file(f, full))
        return cdll(full);
    return cdll(name);
}

// The crop library's model initialisation; its answer is not read.
void init_crop_library(pyrt::Frame& f, pyrt::Handle library, pyrt::Handle model)
{
    pyrt::Ref path = f.call("tobytes", model);
    // A NUL-terminated copy of the bytes' own buffer.
    if (!pyrt::BytesView::check(path))
        pyrt::raise(PyExc_TypeError, "tobytes() returned %.200s, not bytes", pyrt::type_name(path));
    std::string copy = pyrt::BytesView(path).copy();
    auto fn = resolve(f, library, detector_init);
    without_gil([&] { return fn(copy.c_str()); });
}

void construct_quality(pyrt::Frame& f, pyrt::Handle self, pyrt::Handle dll_path,
                       pyrt::Handle bgr_input, pyrt::Handle model_file, pyrt::Handle model_name)
{
    bool given = !dll_path.is_none() && dll_path.truth();
    pyrt::Ref folder;
    const char* name;
    if (is_windows(f)) {
        name = "xjffacedet.dll";
        folder = given ? pyrt::object(dll_path) : settings_folder(f, true);
        add_dll_directory(f, folder);
        prepend(f, folder, "PATH", ";");
    }
    else {
        name = "libxjffacedet.so";
        folder = given ? pyrt::object(dll_path) : settings_folder(f, false);
        prepend(f, folder, "LD_LIBRARY_PATH", ":");
    }
    self.setattr("_lib", load(f, folder, name));
    self.method("_bind_functions");
    self.setattr("_quality_ptr", pyrt::Ref::none());
    self.setattr("bgr_input", pyrt::object(bgr_input.truth()));
    self.setattr("_model_file", model_file);
    self.setattr("_model_name", model_name);
    self.setattr("_lock", f.global("threading").method("RLock"));
    self.method("facedetattri_init", model_file, model_name);
    self.setattr("q_ptr", pyrt::Ref::none());
    if (self.attr("lazy_init").truth())
        self.setattr("q_ptr", self.method("quality_init"));
}

void construct_legacy(pyrt::Frame& f, pyrt::Handle self)
{
    pyrt::Ref folder = settings_folder(f, true);
    if (is_windows(f)) {
        add_dll_directory(f, folder);
        pyrt::Ref full = join(f, folder, "headshot.dll");
        if (!is_file(f, full))
            return;
        pyrt::Ref library = f.global("ctypes").attr("CDLL")(full);
        self.setattr("headshot", library);
        init_crop_library(f, library, join(f, folder, "xjdnn_fd.bin"));
    }
    else {
        prepend(f, folder, "LD_LIBRARY_PATH", ":");
        pyrt::Ref library = f.global("ctypes").attr("CDLL")(join(f, folder, "libheadshot.so"));
        self.setattr("headshot", library);
        init_crop_library(f, library, join(f, folder, "xjdnn_fd_linux.bin"));
    }
}

pyrt::Ref init(pyrt::Frame& f)
{
    enum { SELF, DLL_PATH, BGR_INPUT, MODEL_FILE, MODEL_NAME, LAZY_INIT, FAKE_VALUE, VER };
    require_text_or_none(f[DLL_PATH], "dll_path");
    require_text_or_none(f[MODEL_FILE], "model_file");
    require_text_or_none(f[MODEL_NAME], "model_name");

    pyrt::Handle self = f[SELF];
    self.setattr("ver", f[VER]);
    self.setattr("lazy_init", pyrt::object(f[LAZY_INIT].truth()));
    self.setattr("fake_value", f[FAKE_VALUE]);

    if (quality_mode(f[VER]))
        construct_quality(f, self, f[DLL_PATH], f[BGR_INPUT], f[MODEL_FILE], f[MODEL_NAME]);
    else
        construct_legacy(f, self);
    return pyrt::Ref::none();
}

}  // namespace

constinit const pyrt::FunctionDef init_def{
    "__init__",
    "self, dll_path=None, bgr_input=True, model_file=None, model_name=None, lazy_init=True, "
    "fake_value=70, ver=3",
    init};

}  // namespace headshot
