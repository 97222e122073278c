// Detector construction: the choice between quality and legacy mode, the
// library search, the process environment and loading.
//
//   def __init__(self, dll_path=None, bgr_input=True, model_file=None,
//                model_name=None, lazy_init=True, fake_value=70, ver=3):
//       <dll_path: str (a subclass too) or None; model_file, model_name: exactly str
//        or None; else TypeError>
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
// The folder text may itself hold the separator ("/opt/face:/usr/lib"), so
// prepend() compares entry by entry: the folder's own non-empty entries lead,
// once each, and the variable's other entries follow in their order (its own
// empty ones too). No empty entry is added (one would mean the current
// directory), and repeated constructions leave the variable as it was after
// the first:
//
//   def prepend(folder, name, sep):
//       lead = unique(e for e in folder.split(sep) if e)
//       if not lead: return
//       old = os.environ.get(name, "")
//       rest = [e for e in old.split(sep) if e not in lead] if old else []
//       os.environ[name] = sep.join(lead + rest)
//
// Updates are applied one at a time, by one thread at a time, and no lock is
// held while they run (see Waiting below).
//
// load() takes the library by its full path in the folder when the file is
// there, and by its bare name (the loader's own search) only otherwise. When
// that load fails, the loader's error is raised again with the folder added
// to its text, so that a host's developer sees where the library belongs.
#include "headshot.h"

#include <cstring>
#include <deque>
#include <optional>
#include <string>
#include <vector>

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

// The variable's update reads and writes os.environ, which runs Python
// code: the mapping's own, and whatever a trace or profile hook, a signal
// handler or a finaliser does meanwhile. Two threads must not both read the
// old value, or the later write undoes the earlier, so updates are applied
// one at a time. No lock is held while they run, though: the host code may
// itself wait for a construction on another thread, which would then wait
// for the lock. Instead, one thread at a time applies: an update asked while
// another is being applied (on another thread, or inside the running one's
// host code on the same thread) is queued, and the applying thread applies
// it after its own, before its construction goes on. The asking
// construction returns at once, before its folder is in the variable; the
// variable holds it by the time the applying construction returns or
// raises, unless the host refuses that very value (see Turn below).

struct Update {
    pyrt::Ref folder;  // an exact str
    pyrt::Name variable;
    const char* separator;
};

// The updates waiting for the applying thread, and whether one is applying.
// Read and changed with the interpreter lock held and no Python code run in
// between, so that each step is one step for all threads. Never destroyed:
// it holds strs, which must not be released after the interpreter is gone.
struct Waiting {
    std::deque<Update> updates;
    bool applying = false;
};

Waiting& waiting()
{
    static auto* w = new Waiting;
    return *w;
}

// While one lives, this thread applies the updates; however its turn ends,
// the next update asked takes the turn.
class Applying {
public:
    Applying() noexcept { waiting().applying = true; }
    ~Applying() { waiting().applying = false; }
    Applying(const Applying&) = delete;
    Applying& operator=(const Applying&) = delete;
};

bool same_text(pyrt::Handle a, pyrt::Handle b)
{
    // Both are exact str objects that split() made or the caller converted:
    // str's own ==, nothing of a subclass is asked.
    return a.eq(b);
}

bool listed(pyrt::Handle list, pyrt::Handle entry)
{
    for (pyrt::Handle listed_entry : pyrt::iterate(list)) {
        if (same_text(listed_entry, entry))
            return true;
    }
    return false;
}

// putenv()'s refusal of a value holding a NUL character.
void refuse_embedded_null(pyrt::Handle text)
{
    constexpr pyrt::CharSet nul(U"\0");
    if (pyrt::Str::of(text, "the library folder").find_first_of(nul) >= 0)
        throw pyrt::ValueError("embedded null byte");
}

// os.environ's encodevalue(value), for its error alone: the file system
// encoding's UnicodeEncodeError for a character it cannot write. The bytes
// are made again when the update is applied.
void require_encodable(pyrt::Handle text)
{
    pyrt::fsencode(text);
}

// What os.environ[variable] = value would refuse in a value holding the
// folder, found before the update is queued: the queued update then runs
// as part of another construction, which must not fail for it.
void check_storable(pyrt::Handle folder)
{
    refuse_embedded_null(folder);
    require_encodable(folder);
}

void apply(const pyrt::Frame& f, const Update& u)
{
    pyrt::List lead;
    // The folder is an exact str; the value read from os.environ may be a
    // subclass of str, whose own split() is not asked.
    pyrt::Str folder = pyrt::Str::of(u.folder, "the library folder");
    for (pyrt::Handle entry : pyrt::iterate(folder.split(u.separator))) {
        if (entry.len() > 0 && !listed(lead, entry))
            lead.append(entry);
    }
    if (lead.len() == 0)
        return;  // a folder text of separators only: nothing to add

    pyrt::Ref environ = f.global("os").attr("environ");
    pyrt::Ref old = environ.method("get", pyrt::id(u.variable), "");
    pyrt::Str old_text = pyrt::Str::of(old, "the environment variable");
    pyrt::List entries;
    for (pyrt::Handle entry : pyrt::iterate(lead))
        entries.append(entry);
    if (!old_text.empty()) {
        for (pyrt::Handle entry : pyrt::iterate(old_text.split(u.separator))) {
            if (!listed(lead, entry))
                entries.append(entry);
        }
    }
    // sep.join(entries) of an exact str: str's own join.
    pyrt::Ref sep = pyrt::object(u.separator);
    environ.set_item(u.variable, sep.method("join", entries));
}

bool same_update(const Update& a, const Update& b)
{
    return std::strcmp(a.variable.text(), b.variable.text()) == 0 && same_text(a.folder, b.folder);
}

// One turn of the applying thread: its own update, then every update queued
// until the queue is empty, whatever fails on the way. What a failure comes
// to depends on whose it is:
//
//   failure                          goes to
//   -------------------------------  -------------------------------------------
//   the own update's error           the applying construction's caller
//   an interrupt (KeyboardInterrupt, the same caller: it belongs to the thread
//   SystemExit) of a queued update   that runs the write; the update is applied
//                                    again first, so the interrupt costs no folder
//   any other error of a queued      sys.unraisablehook, naming the variable and
//   update                           the folder: its construction has returned
//
// The caller's error goes on once the queue is empty (the updates after it
// are applied with no error set). A later interrupt goes on in its place,
// with it as its __context__, as an exception raised while another is
// handled does.
class Turn {
public:
    // The applying construction's own update.
    void apply_own(const pyrt::Frame& f, Update update)
    {
        Tried& t = tried(std::move(update));
        if (!attempt(f, t))
            keep_for_caller(pyrt::Caught::fetch());
    }

    // An update another construction queued and returned from.
    void apply_queued(const pyrt::Frame& f, Update update)
    {
        Tried& t = tried(std::move(update));
        // An update equal to one applied in this turn is not applied again:
        // the variable already holds its folder, and a hook that constructs
        // a detector on every call would otherwise keep the turn going for
        // ever. One that failed is tried once more for a later request (the
        // applying construction's own update may have failed); a host that
        // refuses the value every time cannot keep the turn going either.
        if (t.applied || t.attempts >= 2)
            return;
        // The list is this turn's own: host code that apply() runs queues
        // its updates in the shared queue, so `t` stays where it is.
        for (int interrupts = 0;; ++interrupts) {
            if (attempt(f, t))
                return;
            pyrt::Caught error = pyrt::Caught::fetch();
            // Bounded, so that a host whose every write raises an interrupt
            // can still end the construction.
            if (!error.ordinary() && interrupts < max_interrupted_retries) {
                keep_for_caller(std::move(error));
                continue;
            }
            std::string context = "while adding a library folder to ";
            context += t.update.variable.text();
            error.write_unraisable(t.update.folder, context.c_str());
            return;
        }
    }

    // The caller's error, if there was one, goes on.
    void finish()
    {
        if (for_caller_)
            for_caller_->rethrow();
    }

private:
    struct Tried {
        Update update;
        bool applied;
        int attempts;
    };

    static constexpr int max_interrupted_retries = 3;

    Tried& tried(Update update)
    {
        for (Tried& t : tried_) {
            if (same_update(t.update, update))
                return t;
        }
        return tried_.emplace_back(Tried{std::move(update), false, 0});
    }

    // True when applied; else the error is set.
    static bool attempt(const pyrt::Frame& f, Tried& t)
    {
        ++t.attempts;
        try {
            apply(f, t.update);
        }
        catch (const pyrt::Error&) {
            return false;
        }
        t.applied = true;
        return true;
    }

    void keep_for_caller(pyrt::Caught error)
    {
        // The same exception object may be raised again (a host raising one
        // instance): it is not made its own context.
        if (for_caller_ && error.value().get() != for_caller_->value().get()) {
            pyrt::Ref context = error.value().attr("__context__");
            if (context.is_none())
                error.value().setattr("__context__", for_caller_->value());
        }
        for_caller_ = std::move(error);
    }

    std::vector<Tried> tried_;
    // Taken out of the thread state, so that the updates after it are
    // applied with no error set.
    std::optional<pyrt::Caught> for_caller_;
};

void prepend(const pyrt::Frame& f, pyrt::Handle folder, pyrt::Name variable, const char* sep)
{
    // The characters of the folder text (a subclass's methods are not asked
    // by the comparisons below).
    if (!pyrt::Str::is(folder))
        throw pyrt::TypeError("the library folder must be str, not %.200s",
                              pyrt::type_name(folder));
    // str(folder) without __str__.
    Update update{pyrt::Str::of(folder, "the library folder").exact(), variable, sep};
    Waiting& w = waiting();
    if (w.applying) {
        // Applied by the thread applying now, as part of its construction,
        // which must not fail for it.
        check_storable(update.folder);
        w.updates.push_back(std::move(update));
        return;
    }
    Applying applying;
    Turn turn;
    turn.apply_own(f, std::move(update));
    // The queue may grow while its updates are applied.
    while (!w.updates.empty()) {
        Update next = std::move(w.updates.front());
        w.updates.pop_front();
        turn.apply_queued(f, std::move(next));
    }
    turn.finish();
}

pyrt::Ref load(const pyrt::Frame& f, pyrt::Handle folder, const char* name)
{
    pyrt::Ref cdll = f.global("ctypes").attr("CDLL");
    pyrt::Ref full = join(f, folder, name);
    bool held = is_file(f, full);
    try {
        return held ? cdll(full) : cdll(name);
    }
    catch (const pyrt::Error&) {
        pyrt::Caught error = pyrt::Caught::fetch();
        if (!error.matches<pyrt::OSError>())
            error.rethrow();
        pyrt::Text text;
        text << pyrt::str(error.value());
        if (held)
            text << " (loading " << name << " from the library folder " << folder << ")";
        else
            text << " (" << name << " is not in the library folder " << folder
                 << ", and the loader's own search did not find it)";
        // The loader's type of error (whatever subclass of OSError it
        // raised), with the folder in its text.
        error.rethrow_with_message(text.build());
    }
}

// The crop library's model initialisation; its answer is not read.
void init_crop_library(pyrt::Frame& f, pyrt::Handle library, pyrt::Handle model)
{
    pyrt::Ref path = f.call("tobytes", model);
    // A NUL-terminated copy of the bytes' own buffer.
    if (!pyrt::BytesView::check(path))
        throw pyrt::TypeError("tobytes() returned %.200s, not bytes", pyrt::type_name(path));
    std::string copy = pyrt::BytesView(path).copy();
    Native(f, library, detector_init)(copy.c_str());
}

void construct_quality(pyrt::Frame& f, pyrt::Handle self, pyrt::Handle dll_path,
                       pyrt::Handle bgr_input, pyrt::Handle model_file, pyrt::Handle model_name)
{
    bool given = !dll_path.is_none() && !pyrt::Str::of(dll_path, "dll_path").empty();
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

pyrt::Ref init(pyrt::Frame& f, PYRT_ARG(self), PYRT_ARG(dll_path), PYRT_ARG(bgr_input),
               PYRT_ARG(model_file), PYRT_ARG(model_name), PYRT_ARG(lazy_init),
               PYRT_ARG(fake_value), PYRT_ARG(ver))
{
    // A subclass of str is a folder text; the model texts go on to
    // facedetattri_init, which takes exactly a str.
    pyrt::Ref folder_text = text_argument_or_none(dll_path, "dll_path");
    require_text_or_none(model_file, "model_file");
    require_text_or_none(model_name, "model_name");

    self.setattr("ver", ver);
    self.setattr("lazy_init", pyrt::object(lazy_init.truth()));
    self.setattr("fake_value", fake_value);

    if (quality_mode(ver))
        construct_quality(f, self, folder_text, bgr_input, model_file, model_name);
    else
        construct_legacy(f, self);
    return pyrt::Ref::none();
}

constinit const pyrt::FunctionDef functions[] = {
    pyrt::def<"__init__",
              "self, dll_path=None, bgr_input=True, model_file=None, model_name=None, "
              "lazy_init=True, fake_value=70, ver=3",
              init>(
        "A detector on the native face library of dll_path, or of the FILEPATH setting."),
};

}  // namespace

const std::span<const pyrt::FunctionDef> search_methods = functions;

}  // namespace headshot
