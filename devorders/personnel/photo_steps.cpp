// The two photo steps that end an employee's turn in the employee sync.
//
// Biometric photo (the stored face photo, type 9):
//   if not vl_face_queued and is_face and DevIdentity(device, "bio_photo"):
//       URL command for the first file found, in store_path("biophoto"):
//         multi-company:  <company hex_id>/<pin>.jpg, else <company name lower>_<pin>.jpg
//         single company: <pin>.jpg
//       "DATA UPDATE BIOPHOTO PIN=<pin>\tType=9\tFormat=1\tUrl=devhub/file/biophoto/<file>"
//       saveCmd(device.pk, cmd, cmdTime, False, active_async=active_async)
//   elif device.product_type == 8:
//       placeholder command, the host puts the picture in:
//       "DATA UPDATE BIOPHOTO XJ_BIO_PHOTO_PIN=<hex_id>/<pin>" or "...=<pin>"
//       saveCmd(device.pk, cmd, active_async=active_async)
//
// User photo (the employee's picture), when is_pic and DevIdentity(device, "pic"):
//   the file ADDITION_FILE_ROOT/photo/[<hex_id>/]<pin>.jpg, if it exists, is
//   shrunk to 320 x 240 when it is larger both ways, may be put in the
//   host's cache (CACHE_PHOTO, USER_PHOTO_CACHE, MAX_CACHE_VALUE), and then
//       "DATA UPDATE USERPIC XJ_PERSONNEL_PHOTO_PIN=<key>", or with
//       UserPicURLFunOn == "1":
//       "DATA UPDATE USERPIC PIN=<pin>\tFormat=1\tUrl=devhub/file/photo/<key>.jpg\t"
//       saveCmd(device.pk, cmd, False, notify=False)
//   where <key> is [<hex_id>/]<pin>. From opening the picture on, any error
//   only means no command for this photo.
//
// With batching on, both steps append [device.pk, cmd] to the batch instead.
// A PIN, company folder or company name that is not one plain path element,
// or holds a tab, CR or LF, names no file: that photo counts as absent and
// the employee's other commands go on. A shrunk picture is written beside the original and moved
// over it, so a picture the writer refuses leaves the original as it was.
#include "personnel.h"

namespace devorders {
namespace {

// Each name part of a photo path taken from a record is one plain path
// element that a command can carry.
bool plain_elements(std::initializer_list<pyrt::Handle> parts)
{
    for (pyrt::Handle part : parts)
        if (!is_command_path_element(part))
            return false;
    return true;
}

pyrt::Ref os_path(pyrt::Frame& f)
{
    return f.global("os").attr("path");
}

bool is_file(pyrt::Frame& f, pyrt::Handle path)
{
    return os_path(f).method("isfile", path).truth();
}

// The pieces' texts, one after the other: f"{a}{b}...".
pyrt::Ref concat(std::initializer_list<pyrt::Handle> pieces)
{
    pyrt::Text t;
    for (pyrt::Handle piece : pieces)
        t << piece;
    return t.build();
}

bool multi_company(pyrt::Frame& f)
{
    return f.global("settings").hasattr("CLOUD_VERSION");
}

// The URL form: the found file's name below the biometric-photo folder, or
// an empty Ref when there is none.
pyrt::Ref biophoto_url_name(SyncCall& sync, pyrt::Handle pin)
{
    pyrt::Frame& f = sync.f;
    pyrt::Ref jpg = pyrt::object(".jpg");
    if (multi_company(f)) {
        pyrt::Ref company = sync.device.attr("company");
        pyrt::Ref name_key = company.attr("name").method("lower");
        pyrt::Ref folder = company.attr("hex_id").format();
        pyrt::Ref in_folder = concat({folder, pyrt::object("/"), pin, jpg});
        pyrt::Ref by_name = concat({name_key, pyrt::object("_"), pin, jpg});
        pyrt::Ref folder_file = sync.biophoto_path(in_folder);
        pyrt::Ref name_file = sync.biophoto_path(by_name);
        if (plain_elements({folder, pin}) && is_file(f, folder_file))
            return in_folder;
        if (plain_elements({name_key, pin}) && is_file(f, name_file))
            return by_name;
        return {};
    }
    pyrt::Ref plain = concat({pin, jpg});
    pyrt::Ref plain_file = sync.biophoto_path(plain);
    if (plain_elements({pin}) && is_file(f, plain_file))
        return plain;
    return {};
}

// The placeholder form's value after XJ_BIO_PHOTO_PIN=, or an empty Ref.
pyrt::Ref biophoto_placeholder_key(SyncCall& sync, pyrt::Handle pin)
{
    pyrt::Frame& f = sync.f;
    pyrt::Ref jpg = pyrt::object(".jpg");
    pyrt::Ref plain_file = sync.biophoto_path(concat({pin, jpg}));
    if (multi_company(f)) {
        pyrt::Ref folder = sync.device.attr("company").attr("hex_id").format();
        pyrt::Ref folder_file = sync.biophoto_path(concat({folder, pyrt::object("/"), pin, jpg}));
        if (plain_elements({folder, pin}) && is_file(f, folder_file))
            return concat({folder, pyrt::object("/"), pin});
    }
    if (plain_elements({pin}) && is_file(f, plain_file))
        return pyrt::object(pin);
    return {};
}

}  // namespace

void biometric_photo_step(SyncCall& sync, pyrt::Handle emp, bool vl_face_queued)
{
    bool url_form = !vl_face_queued && sync.is_face.truth() && sync.probe("bio_photo");
    // Per employee: the product type is compared without making objects.
    if (!url_form && !(sync.device.attr("product_type") == 8))
        return;

    pyrt::Ref pin = emp.method("pin").format();
    if (url_form) {
        pyrt::Ref name = biophoto_url_name(sync, pin);
        if (!name)
            return;
        Command t;
        t << "DATA UPDATE BIOPHOTO PIN=" << field("PIN", pin)
          << "\tType=9\tFormat=1\tUrl=devhub/file/biophoto/" << text_field("photo file", name);
        pyrt::Ref command = t.build();
        if (sync.batching)
            sync.append(sync.batch, command);
        else
            sync.save_cmd(sync.key(), command, sync.cmd_time, false,
                          pyrt::kw("active_async", sync.active_async));
        return;
    }

    pyrt::Ref key = biophoto_placeholder_key(sync, pin);
    if (!key)
        return;
    Command t;
    t << "DATA UPDATE BIOPHOTO XJ_BIO_PHOTO_PIN=" << text_field("photo key", key);
    pyrt::Ref command = t.build();
    if (sync.batching)
        sync.append(sync.batch, command);
    else
        sync.save_cmd(sync.key(), command, pyrt::kw("active_async", sync.active_async));
}

namespace {

constexpr long photo_width = 320;
constexpr long photo_height = 240;

// Runs `step`, dropping any error it raises (clean-up on a failure path).
template <class Step>
void quietly(Step&& step)
{
    try {
        step();
    }
    catch (const pyrt::Error&) {
        pyrt::Caught::fetch();
    }
}

// use(), then what.close(), also when use() fails; use()'s error is the one
// that goes on. A picture is closed this way rather than in a with
// statement: close() releases its memory at once, where the image type's
// __exit__ leaves that to the collector.
template <class Use>
pyrt::Ref closing(pyrt::Handle what, Use&& use)
{
    pyrt::Ref result;
    try {
        result = use();
    }
    catch (const pyrt::Error&) {
        pyrt::Caught e = pyrt::Caught::fetch();
        quietly([&] { what.method("close"); });
        e.rethrow();
    }
    what.method("close");
    return result;
}

// Writes `picture` beside `path` and moves it over it, keeping the file's
// permission bits.
void replace_picture(pyrt::Frame& f, pyrt::Handle picture, pyrt::Handle path)
{
    pyrt::Ref os = f.global("os");
    pyrt::Ref folder = os.attr("path").method("dirname", path);
    pyrt::Ref mkstemp = pyrt::import_from("tempfile", "mkstemp");
    auto [fd, temp] = pyrt::unpack<2>(mkstemp(
        pyrt::kw("dir", folder), pyrt::kw("prefix", ".photo-"), pyrt::kw("suffix", ".jpg")));
    os.method("close", fd);
    try {
        picture.method("save", temp);
        pyrt::import_from("shutil", "copymode")(path, temp);
        os.method("replace", temp, path);
    }
    catch (const pyrt::Error&) {
        pyrt::Caught e = pyrt::Caught::fetch();
        quietly([&] { os.method("unlink", temp); });
        e.rethrow();
    }
}

// Shrinks a picture larger than 320 x 240 both ways to exactly that size.
void shrink_if_large(pyrt::Frame& f, pyrt::Handle path)
{
    pyrt::Ref image_module = f.global("Image");
    pyrt::Ref image = image_module.method("open", path);
    pyrt::Ref resized = closing(image, [&]() -> pyrt::Ref {
        pyrt::Ref size = image.attr("size");
        pyrt::Ref width = size.item(Py_ssize_t(0));
        pyrt::Ref height = size.item(Py_ssize_t(1));
        if (!(width > photo_width) || !(height > photo_height))
            return {};
        pyrt::Ref bounds = pyrt::tuple({photo_width, photo_height});
        return image.method("resize", bounds, image_module.attr("LANCZOS"));
    });
    if (resized)
        replace_picture(f, resized, path);
}

// with io.open(path, "rb") as file: return file.read()
pyrt::Ref read_bytes(pyrt::Handle path)
{
    pyrt::Ref file = pyrt::import_from("io", "open")(path, "rb");
    return pyrt::with(file, [&](pyrt::Handle opened) { return opened.method("read"); });
}

void cache_photo(SyncCall& sync, pyrt::Handle path, pyrt::Handle photo_key)
{
    pyrt::Ref settings = sync.f.global("settings");
    if (!settings.attr_or("CACHE_PHOTO", pyrt::object(false)).truth())
        return;
    pyrt::Ref data = read_bytes(path);
    pyrt::Ref key_template = settings.attr_or("USER_PHOTO_CACHE", pyrt::object("user_photo_{pin}"));
    pyrt::Ref limit = settings.attr_or("MAX_CACHE_VALUE", pyrt::object(1048576));
    Py_ssize_t n = data.len();
    if (n == 0 || !(n < limit))
        return;
    pyrt::Ref cache_key = key_template.method("format", pyrt::kw("pin", photo_key));
    pyrt::Ref timeout = sync.device.attr("heartbeat") + 300;
    sync.f.global("cache").method("set", cache_key, data, timeout);
}

void send_user_photo(SyncCall& sync, pyrt::Handle path, pyrt::Handle pin, pyrt::Handle photo_key)
{
    shrink_if_large(sync.f, path);
    cache_photo(sync, path, photo_key);

    Command t;
    if (sync.device.attr_or("UserPicURLFunOn", pyrt::object(nullptr)).eq("1"))
        t << "DATA UPDATE USERPIC PIN=" << field("PIN", pin) << "\tFormat=1\tUrl=devhub/file/photo/"
          << text_field("photo key", photo_key) << ".jpg\t";
    else
        t << "DATA UPDATE USERPIC XJ_PERSONNEL_PHOTO_PIN=" << text_field("photo key", photo_key);
    pyrt::Ref command = t.build();
    if (sync.batching)
        sync.append(sync.batch, command);
    else
        sync.save_cmd(sync.key(), command, false, pyrt::kw("notify", false));
}

}  // namespace

void user_photo_step(SyncCall& sync, pyrt::Handle emp)
{
    pyrt::Frame& f = sync.f;
    if (!sync.is_pic.truth() || !sync.probe("pic"))
        return;

    bool multi = multi_company(f);
    pyrt::Ref pin = emp.method("pin").format();
    pyrt::Ref root = f.global("settings").attr("ADDITION_FILE_ROOT");
    pyrt::Ref photo_key, path;
    bool plain;
    if (multi) {
        // The key writes the folder's text; the path joins it as stored.
        pyrt::Ref hex_id = sync.device.attr("company").attr("hex_id");
        pyrt::Ref folder = hex_id.format();
        photo_key = concat({folder, pyrt::object("/"), pin});
        path =
            os_path(f).method("join", root, "photo", hex_id, concat({pin, pyrt::object(".jpg")}));
        plain = plain_elements({folder, pin});
    }
    else {
        photo_key = pin;
        path = concat({root.format(), pyrt::object("/photo/"), pin, pyrt::object(".jpg")});
        plain = plain_elements({pin});
    }
    if (!plain || !is_file(f, path))
        return;

    try {
        send_user_photo(sync, path, pin, photo_key);
    }
    catch (const pyrt::Error&) {
        pyrt::Caught::fetch_ordinary();
    }
}

}  // namespace devorders
