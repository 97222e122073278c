// Small services to the host that queue no device command: a size-limited log
// file, a field-by-field record copy, and the forwarder of POS table updates.
//
//   def logFile(name, text, append=True):
//       path = "%s/%s" % (settings.ADDITION_FILE_ROOT, name)
//       if os.path.exists(path) and os.path.getsize(path) >= 0x400000:
//           open(path, "w").close()             # 4 MiB reached: start over
//       with open(path, "a+" if append else "w+", encoding="utf-8") as f:
//           try:
//               f.write(text)
//           except Exception:
//               pass                            # the entry is dropped
//           f.write("\n")
//       return path
//
//   def copyFromData(dataModel, obj, src, fields):
//       for name in fields:
//           obj.__setattr__(name, src.__getattribute__(name))
//       obj.save()
//
//   def update_pos_device_info(devset, objdata, tablename):
//       op = "DATA UPDATE %s" % (tablename,)
//       try:
//           set_pos_device_info(devset, objdata, op, tablename)
//       except Exception as e:
//           traceback.print_exc()
//           print("update_pos_device_info", e)
#include "devorders.h"
#include "files.h"

#include <string>

namespace devorders {
namespace {

constexpr long long log_size_limit = 0x400000;

// The entry as UTF-8, or nothing when it is not text or cannot be encoded
// (a lone surrogate).
bool entry_bytes(pyrt::Handle text, std::string& out)
{
    if (!pyrt::Str::is(text))
        return false;
    try {
        out.assign(pyrt::utf8(text));
    }
    catch (const pyrt::Error&) {
        pyrt::Caught::fetch_ordinary();
        return false;
    }
    return true;
}

pyrt::Ref logFile(pyrt::Frame& f, PYRT_ARG(name), PYRT_ARG(text), PYRT_ARG(append))
{
    pyrt::Text full;
    full << f.global("settings").attr("ADDITION_FILE_ROOT") << "/" << name;
    pyrt::Ref path_text = full.build();

    if (f.global("os").attr("path").attr("exists")(path_text).truth()) {
        pyrt::Ref size = f.global("os").attr("path").attr("getsize")(path_text);
        if (size >= log_size_limit)
            File(FsPath(path_text), File::write_only).close();
    }

    File out(FsPath(path_text), append.truth() ? File::read_append : File::read_truncate);
    std::string line;
    entry_bytes(text, line);
    line.push_back('\n');
    // One write, so that entries of concurrent writers do not interleave.
    out.write(line.data(), line.size());
    out.close();
    return path_text;
}

pyrt::Ref copyFromData(pyrt::Arg<"dataModel">, PYRT_ARG(obj), PYRT_ARG(src), PYRT_ARG(fields))
{
    for (pyrt::Handle name : pyrt::iterate(fields)) {
        pyrt::Ref value = src.method("__getattribute__", name);
        obj.method("__setattr__", name, value);
    }
    obj.method("save");
    return pyrt::Ref::none();
}

pyrt::Ref update_pos_device_info(pyrt::Frame& f, PYRT_ARG(devset), PYRT_ARG(objdata),
                                 PYRT_ARG(tablename))
{
    pyrt::Ref op = pyrt::percent("DATA UPDATE %s", {tablename});
    try {
        f.call("set_pos_device_info", devset, objdata, op, tablename);
    }
    catch (const pyrt::Error&) {
        pyrt::Caught e = pyrt::Caught::fetch_ordinary();
        e.print_traceback();
        pyrt::print("update_pos_device_info", e.value());
    }
    return pyrt::Ref::none();
}

constinit const pyrt::FunctionDef functions[] = {
    pyrt::def<"copyFromData", "dataModel, obj, src, fields", copyFromData>(
        "Copy the named fields from src to obj, then save obj."),
    pyrt::def<"update_pos_device_info", "devset, objdata, tablename", update_pos_device_info>(
        "Hand a POS table update to set_pos_device_info, which does nothing."),
    pyrt::def<"logFile", "name, text, append=True", logFile>(
        "Write one line to a log file under ADDITION_FILE_ROOT; returns the file's path."),
};

}  // namespace

const std::span<const pyrt::FunctionDef> hostservices_functions = functions;

}  // namespace devorders
