// MD5 digests of byte strings and files, through the interpreter's hashlib.
//
//   def Get_Md5_Of_String(src, /) -> str        hashlib.md5 of src, hex
//   def Get_Md5_Of_File(filename, /) -> str | None
//       if not os.path.isfile(filename):
//           return None
//       digest = hashlib.md5()
//       with open(filename, "rb", buffering=0) as file:
//           while piece := file.read(8096):
//               digest.update(piece)
//       return digest.hexdigest()
#include "cipherkit.h"

namespace cipherkit {

namespace {

constexpr Py_ssize_t piece = 8096;

pyrt::Ref Get_Md5_Of_String(pyrt::Frame& f, PYRT_ARG(src))
{
    pyrt::Ref digest = f.global("hashlib").method("md5");
    digest.method("update", src);
    return digest.method("hexdigest");
}

pyrt::Ref Get_Md5_Of_File(pyrt::Frame& f, PYRT_ARG(filename))
{
    // An int would be taken as an open file descriptor, read and closed.
    if (pyrt::is_int(filename))
        throw pyrt::TypeError(
            "Get_Md5_Of_File() argument must be a path (str, bytes or os.PathLike), "
            "not %.200s",
            pyrt::type_name(filename));

    pyrt::Ref os = f.global("os");
    if (!os.attr("path").method("isfile", filename).truth())
        return pyrt::Ref::none();

    pyrt::Ref digest = f.global("hashlib").method("md5");
    pyrt::with(f.call("open", filename, "rb", pyrt::kw("buffering", 0)), [&](pyrt::Handle file) {
        // A buffer: one bytearray refilled in place by readinto() and handed
        // to update() through a view, instead of a new bytes object per read.
        pyrt::Ref buffer = f.call("bytearray", piece);
        pyrt::Ref view = f.call("memoryview", buffer);
        // The loop a def runs answers signals between its steps: a time-out
        // or Ctrl-C ends a large file's digest while it is being read.
        pyrt::SignalPacer pacer;
        for (;;) {
            pyrt::Ref got = file.method("readinto", buffer);
            long long n = got.is_none() ? 0 : pyrt::as_long(got);
            if (n == 0)
                break;
            pacer.done(size_t(n));
            if (n == piece)
                digest.method("update", view);
            else
                digest.method("update", view.item(pyrt::slice(0, n)));
        }
    });
    return digest.method("hexdigest");
}

constinit const pyrt::FunctionDef functions[] = {
    pyrt::def<"Get_Md5_Of_String", "src, /", Get_Md5_Of_String>(
        "MD5 digest of a byte string, as 32 lower-case hexadecimal digits."),
    pyrt::def<"Get_Md5_Of_File", "filename, /", Get_Md5_Of_File>(
        "MD5 digest of a regular file's content as 32 lower-case hexadecimal digits, or None."),
};

}  // namespace

const std::span<const pyrt::FunctionDef> digest_functions = functions;

}  // namespace cipherkit
