// Asking a device to send again what the server already had: the user and
// biometric tables, the logs (all of them or a time range), and a checksum of
// the logs of a range.
//
//   def reloadDataCmd(dObj):
//       from mysite.utils import saveCmd
//       device = getDevice(dObj.sn)
//       if is_access_panel(device):
//           saveCmd(device.pk, "DATA QUERY tablename=user,fielddesc=*,filter=*")
//           if ((hasattr(device, "MulCardUser") and device.MulCardUser == 1) or
//                   (hasattr(device, "AccSupportFunList")
//                    and device.AccSupportFunList[5:6] == "1")):
//               saveCmd(device.pk, "DATA QUERY tablename=extuser,...")
//           if device.style != "101":
//               return
//           ...one query per biometric table the panel has (fvtemplate,
//           biodata or templatev10, facev7, biodata Type=8, biophoto)
//           return
//       device.op_log_stamp = 0
//       if device.getDynState() == 1:
//           device.last_activity = datetime.datetime.now()
//       device.save()
//       cache.set("devhub_" + device.sn, device)
//       appendDevCmd(device, "CHECK OP")
//       sendRecCMD(device)
//
//   def reloadLogDataCmd(dObj, is_photo=0):
//       from mysite.utils import saveCmd
//       device = getDevice(dObj.sn)
//       panel: saveCmd(device.pk, "DATA QUERY tablename=transaction,...")
//       product type 11/12/13: reset the POS stamps, save, "CHECK POSLOG" ...
//       otherwise: reset capture_stamp (is_photo == 1) or log_stamp, touch
//           last_activity, save, appendDevCmd(device, "CHECK LOG"), sendRecCMD
//
//   def reloadLogAppointDataCmd(dObj, sdate, enddate, is_all, cardno="",
//                               is_photo=0):
//       if is_all == "on":
//           reloadLogDataCmd(dObj, is_photo)
//           return
//       device = getDevice(dObj.SN)
//       start = sdate[0:10] + " " + sdate[11:16] + ":00"
//       end = enddate[0:10] + " " + enddate[11:16] + ":59"
//       panel: saveCmd(device.pk, "DATA QUERY tablename=transaction,...NewRecord")
//       POS: "COLL POSLOG START=..." when pushver's second item is > 0
//       push device: "DATA QUERY ATTLOG ..." or "DATA QUERY ATTPHOTO ..."
//       otherwise: rewind LogStamp to OldEncodeTime(start), save, "REBOOT"
//
//   def attdataProofCmd(dObj, sdate, enddate):
//       if len(sdate.split(":")) <= 2: sdate += ":00"      (same for enddate)
//       start = datetime.datetime.strptime(sdate, "%Y-%m-%d %H:%M:%S")
//       ...
//       appendDevCmd(dObj, "VERIFY SUM ATTLOG StartTime=%s\tEndTime=%s" % ...)
//
// Range bounds and card numbers are command fields: one that holds TAB, CR,
// LF or NUL is refused with ValueError before the command is queued. A range
// bound is read as the text the slicing and sums made: anything else there is
// a TypeError.
#include "devorders.h"

namespace devorders {
namespace {

constexpr const char* query_transaction_all =
    "DATA QUERY tablename=transaction,fielddesc=*,filter=*";

// The stamps of one POS log kind and the check command that makes the device
// upload that kind again.
struct PosLog {
    long long product_type;
    pyrt::Name stamp;
    pyrt::Name stamp_id;
    const char* check;
};

constexpr PosLog pos_logs[] = {
    {11, "PosLogStamp", "PosLogStampId", "CHECK POSLOG"},
    {12, "FullLogStamp", "FullLogStampId", "CHECK FULLLOG"},
    {13, "AllowLogStamp", "AllowLogStampId", "CHECK ALLOWLOG"},
};

void store(pyrt::Handle save, pyrt::Handle device, const char* command)
{
    save(device.attr("pk"), command);
}

// The device was asked to upload again; if the host counts it as online, it
// is marked active now.
void touch_if_online(const pyrt::Frame& f, pyrt::Handle device)
{
    if (device.method("getDynState") == 1)
        device.setattr("last_activity", now(f));
}

// record.<field> = 0
void set_zero(pyrt::Handle record, pyrt::Name field)
{
    record.setattr(field, 0);
}

// An on/off field that only some device records have; absent counts as off.
bool optional_equals_one(pyrt::Handle device, pyrt::Name field)
{
    return device.hasattr(field) && device.attr(field) == 1;
}

void store_panel_biometric_queries(pyrt::Handle save, pyrt::Handle device)
{
    if (optional_equals_one(device, "fv_func_on"))
        store(save, device, "DATA QUERY tablename=fvtemplate,fielddesc=*,filter=*");
    if (device.attr("fp_func_on").truth()) {
        if (device.attr("fp_alg_ver") == "12")
            store(save, device, "DATA QUERY tablename=biodata,fielddesc=*,filter=*");
        else
            store(save, device, "DATA QUERY tablename=templatev10,fielddesc=*,filter=*");
    }
    if (device.attr("face_func_on").truth())
        store(save, device, "DATA QUERY tablename=facev7,fielddesc=*,filter=*");
    if (device.attr("palm_func_on").truth())
        store(save, device, "DATA QUERY tablename=biodata,fielddesc=*,filter=Type=8");
    if (device.hasattr("BioPhotoFun") && pyrt::to_int(device.attr("BioPhotoFun")) == 1)
        store(save, device, "DATA QUERY tablename=biophoto,fielddesc=*,filter=*");
}

pyrt::Ref reloadDataCmd(pyrt::Frame& f, PYRT_ARG(dObj))
{
    pyrt::Ref save = pyrt::import_from("mysite.utils", "saveCmd");
    pyrt::Ref device = f.call("getDevice", dObj.attr("sn"));

    if (is_access_panel(device.attr("product_type"))) {
        store(save, device, "DATA QUERY tablename=user,fielddesc=*,filter=*");
        // Multi-card users live in a table of their own.
        if (optional_equals_one(device, "MulCardUser") ||
            (device.hasattr("AccSupportFunList") &&
             device.attr("AccSupportFunList").item(pyrt::slice(5, 6)) == "1"))
            store(save, device, "DATA QUERY tablename=extuser,fielddesc=*,filter=*");
        // Only this style keeps the biometric tables in the table protocol.
        if (device.attr("style") == "101")
            store_panel_biometric_queries(save, device);
        return pyrt::Ref::none();
    }

    set_zero(device, "op_log_stamp");
    touch_if_online(f, device);
    device.method("save");
    f.global("cache").method("set", "devhub_" + device.attr("sn"), device);
    f.call("appendDevCmd", device, "CHECK OP");
    f.call("sendRecCMD", device);
    return pyrt::Ref::none();
}

pyrt::Ref reloadLogDataCmd(pyrt::Frame& f, PYRT_ARG(dObj), PYRT_ARG(is_photo))
{
    pyrt::Ref save = pyrt::import_from("mysite.utils", "saveCmd");
    pyrt::Ref device = f.call("getDevice", dObj.attr("sn"));

    pyrt::Ref product_type = device.attr("product_type");
    if (is_access_panel(product_type)) {
        store(save, device, query_transaction_all);
        return pyrt::Ref::none();
    }
    if (product_type.truth()) {
        for (const PosLog& log : pos_logs) {
            if (!(product_type == log.product_type))
                continue;
            set_zero(device, log.stamp);
            set_zero(device, log.stamp_id);
            device.method("save");
            f.call("appendDevCmd", device, log.check);
            return pyrt::Ref::none();
        }
    }

    if (is_photo == 1)
        set_zero(device, "capture_stamp");
    else
        set_zero(device, "log_stamp");
    touch_if_online(f, device);
    device.method("save");
    f.call("appendDevCmd", device, "CHECK LOG");
    f.call("sendRecCMD", device);
    return pyrt::Ref::none();
}

// The POS devices report whether they take ranged log collection in the
// second comma-separated item of their push version.
bool pos_collects_ranges(pyrt::Handle device)
{
    pyrt::Ref pushver = device.attr("pushver");
    if (!pushver.truth())
        return false;
    pyrt::Ref items = pushver.method("split", ",");
    if (items.len() < 2)
        return false;
    return pyrt::to_int(items.item(1)) > 0;
}

pyrt::Ref reloadLogAppointDataCmd(pyrt::Frame& f, PYRT_ARG(dObj), PYRT_ARG(sdate),
                                  PYRT_ARG(enddate), PYRT_ARG(is_all), PYRT_ARG(cardno),
                                  PYRT_ARG(is_photo))
{
    if (is_all == "on") {
        f.call("reloadLogDataCmd", dObj, is_photo);
        return pyrt::Ref::none();
    }

    pyrt::Ref device = f.call("getDevice", dObj.attr("SN"));
    pyrt::Ref start = range_bound(sdate, ":00");
    pyrt::Ref end = range_bound(enddate, ":59");

    pyrt::Ref product_type = device.attr("product_type");
    if (is_access_panel(product_type)) {
        f.call("saveCmd", device.attr("pk"),
               "DATA QUERY tablename=transaction,fielddesc=*,filter=NewRecord");
        return pyrt::Ref::none();
    }
    if (is_pos_device(product_type)) {
        if (!pos_collects_ranges(device))
            return pyrt::Ref::none();
        Command cmd;
        cmd << "COLL POSLOG START=" << text_field("start time", start)
            << "\tEND=" << text_field("end time", end)
            << "\tCARDNO=" << field("card number", cardno);
        f.call("saveCmd", device.attr("pk"), cmd.build());
        return pyrt::Ref::none();
    }

    if (f.call("DevIdentity", device, "push").truth()) {
        Command cmd;
        if (is_photo == 0)
            cmd << "DATA QUERY ATTLOG StartTime=";
        else if (f.call("DevIdentity_ex", device.attr("pushver"), "2.3.0").truth())
            cmd << "DATA QUERY ATTPHOTO StartTime=";
        else
            return pyrt::Ref::none();
        cmd << text_field("start time", start) << "\tEndTime=" << text_field("end time", end);
        f.call("appendDevCmd", device, cmd.build());
        return pyrt::Ref::none();
    }

    // Devices of the old protocol upload everything newer than LogStamp
    // after a restart: rewinding the stamp re-reads the range.
    pyrt::Ref stamp = f.call("OldEncodeTime", start);
    if (device.attr("LogStamp") > stamp) {
        device.setattr("LogStamp", stamp);
        device.method("save");
        f.call("appendDevCmd", device, "REBOOT");
    }
    return pyrt::Ref::none();
}

// A time given without seconds gets ":00".
pyrt::Ref with_seconds(pyrt::Handle text)
{
    if (text.method("split", ":").len() <= 2)
        return text + ":00";
    return pyrt::object(text);
}

// The interpreter's own parser checks the text; written back, it comes out
// zero-padded.
pyrt::Ref parsed_time(const pyrt::Frame& f, pyrt::Handle text)
{
    pyrt::Ref type = f.global("datetime").attr("datetime");
    return type.method("strptime", text, "%Y-%m-%d %H:%M:%S").format();
}

pyrt::Ref attdataProofCmd(pyrt::Frame& f, PYRT_ARG(dObj), PYRT_ARG(sdate), PYRT_ARG(enddate))
{
    pyrt::Ref sdate_text = with_seconds(sdate);
    pyrt::Ref enddate_text = with_seconds(enddate);
    pyrt::Ref start = parsed_time(f, sdate_text);
    pyrt::Ref end = parsed_time(f, enddate_text);
    Command cmd;
    cmd << "VERIFY SUM ATTLOG StartTime=" << field("start time", start)
        << "\tEndTime=" << field("end time", end);
    f.call("appendDevCmd", dObj, cmd.build());
    return pyrt::Ref::none();
}

constinit const pyrt::FunctionDef functions[] = {
    pyrt::def<"reloadDataCmd", "dObj", reloadDataCmd>(
        "Ask a device to send its user and biometric tables again."),
    pyrt::def<"reloadLogDataCmd", "dObj, is_photo=0", reloadLogDataCmd>(
        "Ask a device to send all its logs again (is_photo 1: its attendance photos)."),
    pyrt::def<"reloadLogAppointDataCmd", "dObj, sdate, enddate, is_all, cardno='', is_photo=0",
              reloadLogAppointDataCmd>(
        "Ask a device for the logs between two date-time texts; is_all 'on': all logs."),
    pyrt::def<"attdataProofCmd", "dObj, sdate, enddate", attdataProofCmd>(
        "Ask a device for a checksum of its attendance logs between two date-time texts."),
};

}  // namespace

const std::span<const pyrt::FunctionDef> reread_functions = functions;

}  // namespace devorders
