// The device capability probe.
//
//   def DevIdentity(dev, itype):
//       M = "MultiBioDataSupport"; P = "MultiBioPhotoSupport"
//       if itype in ("fptemp", "fp"):
//           if int(getattr(dev, "fp_func_on", 0)) or int(getattr(dev, "FingerFunOn", 0)):
//               return True
//           return hasattr(dev, M) and getattr(dev, M) and getTypeSupport(getattr(dev, M), 1)
//       if itype == "face":
//           return bool(int(getattr(dev, "face_func_on", 0)) or int(getattr(dev, "FaceFunOn", 0)))
//       if itype == "pic":
//           return bool(int(getattr(dev, "PhotoFunOn", 0) or 0)
//                       or int(getattr(dev, "photo_func_on", 0) or 0))
//       if itype in ("palm", "hand"):
//           if hasattr(dev, M) and getattr(dev, M):
//               return (getTypeSupport(getattr(dev, M), const.bioHand)
//                       or getTypeSupport(getattr(dev, M), 10))
//           return bool(int(getattr(dev, "PvFunOn", 0) or 0))
//       if itype == "VLPALM":
//           if hasattr(dev, M) and getattr(dev, M):
//               return getTypeSupport(getattr(dev, M), 10)
//           return False
//       if itype == "vein":
//           return bool(int(getattr(dev, "FvFunOn", 0) or 0))
//       if itype == "bio_photo":
//           if int(getattr(dev, "BioPhotoFun", 0) or 0):
//               return True
//           return bool(hasattr(dev, P) and dev.MultiBioDataSupport
//                       and getTypeSupport(getattr(dev, P), const.bioFaceVL))
//       if itype in ("bio_data", "VLFACE"):
//           if hasattr(dev, M) and getattr(dev, M):
//               return getTypeSupport(getattr(dev, M), const.bioFaceVL)
//           return bool(int(getattr(dev, "BioDataFun", 0) or 0))
//       if itype == "push":
//           if not dev.push_ver:
//               return False
//           if dev.product_type in (5, 15, 25):
//               return True
//           return DevIdentity_ex(dev.push_ver, "2.2.1")
//       return False
//
//   def isSupportpush(device, ifunc=""):
//       return len(device.pushver.split(".")) > 2 and "2.3" in device.pushver
//
// Only the fields the deciding step needs are read, afresh at every call;
// the answers of getTypeSupport and DevIdentity_ex are handed back as they
// come where the sketch above returns them.
#include "devorders.h"

namespace devorders {
namespace {

enum Kind { FP, FACE, PIC, PALM, VLPALM, VEIN, BIO_PHOTO, BIO_DATA, PUSH, NONE };

struct KindName {
    const char* name;
    Kind kind;
};

constexpr KindName kind_names[] = {
    {"fptemp", FP},         {"fp", FP},           {"face", FACE},
    {"pic", PIC},           {"palm", PALM},       {"hand", PALM},
    {"VLPALM", VLPALM},     {"vein", VEIN},       {"bio_photo", BIO_PHOTO},
    {"bio_data", BIO_DATA}, {"VLFACE", BIO_DATA}, {"push", PUSH},
};

Kind kind_of(pyrt::Handle itype)
{
    for (const KindName& k : kind_names) {
        if (itype == k.name)
            return k.kind;
    }
    return NONE;
}

// int(getattr(dev, field, 0)) != 0
bool strict_on(pyrt::Handle dev, pyrt::Name field)
{
    pyrt::Ref zero = pyrt::object(0);
    return pyrt::to_int(pyrt::getattr_or(dev, field.get(), zero)).truth();
}

// int(getattr(dev, field, 0) or 0) != 0
bool lenient_on(pyrt::Handle dev, pyrt::Name field)
{
    pyrt::Ref zero = pyrt::object(0);
    pyrt::Ref value = pyrt::getattr_or(dev, field.get(), zero);
    return value.truth() && pyrt::to_int(value).truth();
}

// getattr(dev, "MultiBioDataSupport") when the record has it and it is true.
pyrt::Ref data_support(pyrt::Handle dev)
{
    if (!dev.hasattr("MultiBioDataSupport"))
        return {};
    pyrt::Ref support = dev.attr("MultiBioDataSupport");
    return support.truth() ? support : pyrt::Ref();
}

pyrt::Ref DevIdentity(pyrt::Frame& f, PYRT_ARG(dev), PYRT_ARG(itype))
{
    switch (kind_of(itype)) {
    case FP: {
        if (strict_on(dev, "fp_func_on") || strict_on(dev, "FingerFunOn"))
            return pyrt::object(true);
        if (!dev.hasattr("MultiBioDataSupport"))
            return pyrt::object(false);
        pyrt::Ref support = dev.attr("MultiBioDataSupport");
        if (!support.truth())
            return support;
        return f.call("getTypeSupport", support, 1);
    }
    case FACE:
        return pyrt::object(strict_on(dev, "face_func_on") || strict_on(dev, "FaceFunOn"));
    case PIC:
        return pyrt::object(lenient_on(dev, "PhotoFunOn") || lenient_on(dev, "photo_func_on"));
    case PALM: {
        if (pyrt::Ref support = data_support(dev)) {
            pyrt::Ref answer = f.call("getTypeSupport", support, f.global("const").attr("bioHand"));
            if (answer.truth())
                return answer;
            return f.call("getTypeSupport", support, 10);
        }
        return pyrt::object(lenient_on(dev, "PvFunOn"));
    }
    case VLPALM: {
        if (pyrt::Ref support = data_support(dev))
            return f.call("getTypeSupport", support, 10);
        return pyrt::object(false);
    }
    case VEIN:
        return pyrt::object(lenient_on(dev, "FvFunOn"));
    case BIO_PHOTO: {
        if (lenient_on(dev, "BioPhotoFun"))
            return pyrt::object(true);
        // The photo support text is handed on, but it is the data support
        // text whose truth is tested, and read without asking for it first.
        if (!dev.hasattr("MultiBioPhotoSupport") || !dev.attr("MultiBioDataSupport").truth())
            return pyrt::object(false);
        pyrt::Ref support = dev.attr("MultiBioPhotoSupport");
        pyrt::Ref answer = f.call("getTypeSupport", support, f.global("const").attr("bioFaceVL"));
        return pyrt::object(answer.truth());
    }
    case BIO_DATA: {
        if (pyrt::Ref support = data_support(dev))
            return f.call("getTypeSupport", support, f.global("const").attr("bioFaceVL"));
        return pyrt::object(lenient_on(dev, "BioDataFun"));
    }
    case PUSH: {
        pyrt::Ref version = dev.attr("push_ver");
        if (!version.truth())
            return pyrt::object(false);
        if (pyrt::equals_any(dev.attr("product_type"), {5, 15, 25}))
            return pyrt::object(true);
        return f.call("DevIdentity_ex", version, "2.2.1");
    }
    case NONE:
        break;
    }
    return pyrt::object(false);
}

pyrt::Ref isSupportpush(PYRT_ARG(device), pyrt::Arg<"ifunc">)
{
    pyrt::Ref version = device.attr("pushver");
    return pyrt::object(version.method("split", ".").len() > 2 &&
                        version.contains(pyrt::object("2.3")));
}

constinit const pyrt::FunctionDef functions[] = {
    pyrt::def<"DevIdentity", "dev, itype", DevIdentity>(
        "Tells whether a device takes a kind of data, or the newer push command forms."),
    pyrt::def<"isSupportpush", "device, ifunc=''", isSupportpush>(
        "Tells whether a device supports a function; use DevIdentity_ex instead."),
};

}  // namespace

const std::span<const pyrt::FunctionDef> identity_functions = functions;

}  // namespace devorders
