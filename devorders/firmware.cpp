// The firmware-upgrade form: the uploaded file is stored under the file root
// in a folder of the signed-in user and an UPGRADE command that names its
// URL, MD5 digest and size is queued for every selected device.
//
//   def create_upgrade_cmd(request):
//       from mysite.cipherkit import Get_Md5_Of_File
//       keys = request.POST.getlist("K")
//       upload_file = request.FILES.get("firm_upload_file", "")
//       user = format(request.user, "")
//       if not plain_path_element(user):
//           return 1
//       refuse_command_field(user, comma=True)        # ValueError
//       path = os.path.join(settings.ADDITION_FILE_ROOT, "firmware", user)
//       for sn in keys:                   # every device must take the command
//           if not DevIdentity_ex(getDevice(sn).pushver, "2.3.0"):
//               return 1
//       cmdStr = ""
//       try:
//           os.makedirs(path)
//       except Exception:
//           pass
//       try:
//           firmname = "firm_%s" % OldEncodeTime(datetime.datetime.now())
//           filename = path + "/" + firmname
//           if os.path.exists(filename):
//               os.remove(filename)
//           if upload_file:
//               with open(filename, "wb") as f:
//                   for chunk in upload_file.chunks():
//                       f.write(chunk)
//               url = "/devhub/firmware_file/firmware/" + user + "/" + firmname
//               cmdStr = ("UPGRADE type=1,checksum=" + Get_Md5_Of_File(filename)
//                         + ",url=" + url + ",size=%d" % os.path.getsize(filename))
//       except Exception as e:
//           print("create_upgrade_cmd", e)
//       if not cmdStr:
//           return 1
//       for sn in keys:
//           dev = getDevice(sn)
//           if DevIdentity_ex(dev.pushver, "2.3.0"):
//               saveCmd(dev.id, cmdStr)
//       return 0
#include "devorders.h"
#include "files.h"

namespace devorders {
namespace {

// The device record of a serial when the device takes the UPGRADE command,
// else nothing.
pyrt::Ref upgradable(const pyrt::Frame& f, pyrt::Handle sn)
{
    pyrt::Ref dev = f.call("getDevice", sn);
    if (f.call("DevIdentity_ex", dev.attr("pushver"), "2.3.0").truth())
        return dev;
    return {};
}

// The command text's first sum, "UPGRADE type=1,checksum=" +
// Get_Md5_Of_File(filename), run for its error alone: a digest that does not
// add to a text (None, for a file that could not be read) fails here with the
// interpreter's TypeError, before the file's size is asked for. The text
// itself is written field by field by the command writer.
void add_checksum_to_command_text(pyrt::Handle digest)
{
    pyrt::Ref sum = "UPGRADE type=1,checksum=" + digest;
}

// Stores the upload at `filename` and gives the command that tells a device
// where to fetch it and how to check it; the empty text when nothing was
// uploaded.
pyrt::Ref store_upload(const pyrt::Frame& f, pyrt::Handle folder, pyrt::Handle user,
                       pyrt::Handle upload, pyrt::Handle md5_of_file)
{
    pyrt::Ref stamp = f.call("OldEncodeTime", now(f));
    // The name is part of the URL in the command.
    Command name;
    name << "firm_" << list_item("time stamp", stamp);
    pyrt::Ref firmname = name.build();
    pyrt::Text full;
    full << folder << "/" << firmname;
    pyrt::Ref filename = full.build();

    if (f.global("os").attr("path").attr("exists")(filename).truth())
        f.global("os").attr("remove")(filename);
    if (!upload.truth())
        return pyrt::object("");

    {
        File out(FsPath(filename), File::write_only);
        for (pyrt::Handle chunk : pyrt::iterate(upload.method("chunks")))
            out.write_bytes(chunk);
        out.close();
    }

    pyrt::Ref digest = md5_of_file(filename);
    add_checksum_to_command_text(digest);
    pyrt::Ref size = f.global("os").attr("path").attr("getsize")(filename);
    Command cmd;
    cmd << "UPGRADE type=1,checksum=" << list_item("checksum", digest)
        << ",url=/devhub/firmware_file/firmware/" << list_item("user name", user) << "/"
        << text_field("firmware name", firmname) << ",size=" << list_item("size", size);
    return cmd.build();
}

pyrt::Ref create_upgrade_cmd(pyrt::Frame& f, PYRT_ARG(request))
{
    pyrt::Ref md5_of_file = pyrt::import_from("mysite.cipherkit", "Get_Md5_Of_File");
    pyrt::Ref keys = request.attr("POST").method("getlist", "K");
    pyrt::Ref upload = request.attr("FILES").method("get", "firm_upload_file", "");
    pyrt::Ref user = request.attr("user").format();

    // The user text names a folder and is part of the URL in the command.
    if (!is_path_element(user))
        return pyrt::object(1);
    Command::check(list_item("user name", user));

    pyrt::Ref join = f.global("os").attr("path").attr("join");
    pyrt::Ref folder = join(f.global("settings").attr("ADDITION_FILE_ROOT"), "firmware", user);

    // One device that cannot take the command refuses the whole selection,
    // before anything is written.
    for (pyrt::Handle sn : pyrt::iterate(keys)) {
        if (!upgradable(f, sn))
            return pyrt::object(1);
    }

    try {
        f.global("os").attr("makedirs")(folder);
    }
    catch (const pyrt::Error&) {
        pyrt::Caught::fetch_ordinary();
    }

    pyrt::Ref command;
    try {
        command = store_upload(f, folder, user, upload, md5_of_file);
    }
    catch (const pyrt::Error&) {
        pyrt::Caught e = pyrt::Caught::fetch_ordinary();
        pyrt::print("create_upgrade_cmd", e.value());
        return pyrt::object(1);
    }
    if (!command.truth())
        return pyrt::object(1);

    for (pyrt::Handle sn : pyrt::iterate(keys)) {
        if (pyrt::Ref dev = upgradable(f, sn))
            f.call("saveCmd", dev.attr("id"), command);
    }
    return pyrt::object(0);
}

constinit const pyrt::FunctionDef functions[] = {
    pyrt::def<"create_upgrade_cmd", "request", create_upgrade_cmd>(
        "Store an uploaded firmware file and queue its UPGRADE command; 0 done, 1 not."),
};

}  // namespace

const std::span<const pyrt::FunctionDef> firmware_functions = functions;

}  // namespace devorders
