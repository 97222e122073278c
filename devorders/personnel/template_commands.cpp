// Template commands: an employee's stored biometric templates as device
// commands, one per template or per part, each stored at once or appended to
// the caller's batch list.
//
//   def xj_set_bio_data(emp, device, cmdTime, is_finger=1, is_face=1, is_pv=1,
//                       is_fv=1, active_async=True, batch_model=False,
//                       batch_cmds=[]):
//       "template command"
//       device = getDevice(device.sn)
//       result = 0
//       for rec in BioData.objects.filter(employee=emp):
//           if not rec.bio_tmp:
//               continue
//           try:
//               bio_no = rec.bio_no
//               if rec.bio_type == const.bioFinger: <fingerprint step>
//               elif rec.bio_type == const.bioFace: <face step>
//               elif rec.bio_type == const.bioHand: <palm step>
//               elif rec.bio_type == const.bioVein: <finger-vein step>
//               elif rec.bio_type == const.bioFaceVL: <visible-light face step>
//                   # result = 1 once a part has gone out
//               elif rec.bio_type == 10: <visible-light palm step>
//           except Exception:
//               pass                  # the record is dropped, the next follows
//       return result
//
// Emitting a command: batch_cmds.append([device.pk, cmd]) when batch_model is
// true, else saveCmd(device.pk, cmd, cmdTime, False, active_async=active_async).
// The template data itself never travels here: commands carry the
// placeholder xj_bio_data_<record id, 10 digits>_<finger or part, 2 digits>,
// which the host fills in on delivery. Finger-vein commands are the exception
// and carry each part's text.
//
// The default batch_cmds list is made once, at import; calls that batch
// without a list of their own all append to it.
//
// Each template kind is one step function in the kinds table below, tried in
// the table's order against rec.bio_type.
#include "personnel.h"

namespace devorders {

// --- the frame every kind works in ------------------------------------------

pyrt::Ref TemplateCall::pin() const
{
    pyrt::Ref pin = pyrt::format(emp.method("pin"));
    Command::check(field("PIN", pin));
    return pin;
}

pyrt::Ref TemplateCall::constant(pyrt::Name name) const
{
    return f.global("const").attr(name);
}

pyrt::Ref TemplateCall::version(pyrt::Name attr, long long dflt) const
{
    try {
        return pyrt::int_of_float(device.attr_or(attr, pyrt::object(dflt)));
    }
    catch (const pyrt::Error&) {
        pyrt::Caught::fetch_ordinary();
        return pyrt::object(0);
    }
}

void TemplateCall::emit(pyrt::Handle command)
{
    if (batch_model.truth()) {
        append(batch_cmds, command);
        return;
    }
    pyrt::Ref save = f.global("saveCmd");
    save(key(), command, cmd_time, false, pyrt::kw("active_async", active_async));
}

bool equals_one(pyrt::Handle v)
{
    return v == 1;
}

bool major_matches(pyrt::Handle major, pyrt::Handle version)
{
    if (!major.truth())
        return false;
    return pyrt::to_int(major) == version;
}

Placeholder placeholder(pyrt::Handle rec_id, pyrt::Handle number)
{
    pyrt::Ref id = pyrt::to_int(rec_id);
    return {std::move(id), pyrt::to_int(number)};
}

void put_placeholder(Command& t, const Placeholder& p)
{
    t << "xj_bio_data_" << Padded{p.id, 10} << "_" << Padded{p.number, 2};
}

void put_biodata_head(Command& t, pyrt::Handle pin, pyrt::Handle no, pyrt::Handle index,
                      pyrt::Handle type, pyrt::Handle major, pyrt::Handle minor)
{
    pyrt::Ref type_number = pyrt::to_int(type);
    t << "DATA UPDATE BIODATA Pin=" << field("PIN", pin) << "\tNo=" << field("template number", no)
      << "\tIndex=" << field("template index", index)
      << "\tValid=1\tDuress=0\tType=" << field("template type", type_number)
      << "\tMajorVer=" << field("template version", major)
      << "\tMinorVer=" << field("template version", minor) << "\tTmp=";
}

pyrt::Ref template_parts(const TemplateCall& call, pyrt::Handle bio_tmp)
{
    pyrt::Ref parts = call.f.global("json").method("loads", bio_tmp);
    // A type test, not a protocol: json.loads answers a dict (or a subclass
    // of it) exactly for a JSON object.
    if (!pyrt::is_dict(parts))
        throw pyrt::TypeError("template parts must be a JSON object");
    return parts;
}

namespace {

// "Pin=<pin>\tFingerID=<n>\tValid=1\tTemplate=" inside "DATA UPDATE templatev10 %s".
void put_templatev10_head(Command& t, pyrt::Handle pin, pyrt::Handle finger)
{
    t << "DATA UPDATE templatev10 Pin=" << field("PIN", pin)
      << "\tFingerID=" << field("finger number", finger) << "\tValid=1\tTemplate=";
}

// --- fingerprints ------------------------------------------------------------

// Version 13 devices take version 13 templates and version 12 devices
// versions 10 and 12, both as BIODATA; other devices take their own version
// (a version 10 device also 12) in the legacy forms of their family.
void fingerprint_step(TemplateCall& call, const TemplateRecord& r)
{
    if (!equals_one(call.is_finger) || !call.probe("fptemp"))
        return;
    pyrt::Ref version = call.version("fp_alg_ver", 10);
    pyrt::Ref major = r.rec.attr("major_ver");
    if (!major.truth())
        return;
    pyrt::Ref m = pyrt::to_int(major);
    bool biodata;
    if (version == 13) {
        if (!(m == 13))
            return;
        biodata = true;
    }
    else if (version == 12) {
        if (!pyrt::equals_any(m, {10, 12}))
            return;
        biodata = true;
    }
    else if (m == version || (version == 10 && m == 12)) {
        biodata = false;
    }
    else {
        return;
    }

    // The placeholder's second number is the finger, int(bio_no), which the
    // legacy forms write as their finger number too.
    Placeholder p = placeholder(r.rec.attr("id"), r.bio_no);
    Command t;
    if (biodata) {
        pyrt::Ref pin = call.pin();
        pyrt::Ref type = call.constant("bioFinger");
        put_biodata_head(t, pin, r.bio_no, r.rec.attr("bio_index"), type, major,
                         r.rec.attr("minor_ver"));
    }
    else if (is_access_panel(call.device.attr("product_type"))) {
        put_templatev10_head(t, call.pin(), p.number);
    }
    else {
        pyrt::Ref newer =
            call.f.call("DevIdentity_ex", call.device.attr("push_protocol"), "2.2.14");
        pyrt::Ref pin = call.pin();
        if (newer.truth())
            t << "DATA UPDATE FINGERTMP PIN=" << field("PIN", pin)
              << "\tFID=" << field("finger number", p.number)
              << "\tSize=xj_bio_size\tValid=1\tTMP=";
        else
            t << "DATA FP PIN=" << field("PIN", pin) << "\tFID=" << field("finger number", p.number)
              << "\tValid=1\tTMP=";
    }
    put_placeholder(t, p);
    call.emit(t.build());
}

// --- finger vein -------------------------------------------------------------

// Line breaks are taken out of a part's text; what remains goes into the
// command with its length in characters.
pyrt::Ref vein_text(pyrt::Handle part)
{
    return part.method("replace", "\n", "").method("replace", "\r", "");
}

// Every part but "9" becomes the finger-vein row of the device's family;
// part "9" goes to panels only, as a templatev10 line stored at once.
void finger_vein_step(TemplateCall& call, const TemplateRecord& r)
{
    if (!equals_one(call.is_fv) || !call.probe("vein"))
        return;
    pyrt::Ref version = call.version("fv_alg_ver", 3);
    if (!major_matches(r.rec.attr("major_ver"), version))
        return;

    pyrt::Ref parts = template_parts(call, r.bio_tmp);
    for (pyrt::Handle item : pyrt::iterate(parts.method("items"))) {
        auto [part_key, part] = pyrt::unpack<2>(item);
        pyrt::Ref text = vein_text(part);
        long long size = text.len();

        pyrt::Ref product_type = call.device.attr("product_type");
        if (part_key.eq("9")) {
            if (!is_access_panel(product_type))
                continue;
            pyrt::Str checked = Command::checked(text_field("finger-vein template", text));
            pyrt::Ref pin = call.pin();
            Command t;
            put_templatev10_head(t, pin, pyrt::to_int(r.bio_no));
            t << text_field("finger-vein template", checked.get());
            // Stored at once, without the command time, also when batching.
            pyrt::Ref command = t.build();
            pyrt::Handle key = call.key();
            call.f.call("saveCmd", key, command, false,
                        pyrt::kw("active_async", call.active_async));
            continue;
        }

        pyrt::Str checked = Command::checked(text_field("finger-vein template", text));
        pyrt::Ref pin = call.pin();
        Field vein = text_field("finger-vein template", checked.get());
        Command t;
        if (product_type == 25) {
            t << "DATA UPDATE fvtemplate Pin=" << field("PIN", pin)
              << "\tFingerid=" << field("template number", r.bio_no)
              << "\tIndex=" << field("template part", part_key) << "\tSize=" << size
              << "\tDuress=0\tTemplate=" << vein;
        }
        else if (product_type == 15) {
            t << "DATA UPDATE fvtemplate PIN2=" << field("PIN", pin)
              << "\tFingerID=" << field("template number", r.bio_no)
              << "\tFv_ID_Index=" << field("template part", part_key) << "\tSize=" << size
              << "\tDuress=0\tFv=" << vein;
        }
        else {
            t << "DATA UPDATE FVEIN Pin=" << field("PIN", pin)
              << "\tFID=" << field("template number", r.bio_no)
              << "\tIndex=" << field("template part", part_key) << "\tSize=" << size
              << "\tValid=1\tTmp=" << vein;
        }
        call.emit(t.build());
    }
}

// --- face, palm and visible light --------------------------------------------

// Calls body(key) for each part of a template kept in parts, in the
// stored order. Face and palm parts must be texts, though only their keys go
// into the commands.
template <class Body>
void for_each_part(const TemplateCall& call, const TemplateRecord& r, bool texts, Body&& body)
{
    pyrt::Ref parts = template_parts(call, r.bio_tmp);
    for (pyrt::Handle item : pyrt::iterate(parts.method("items"))) {
        auto [part_key, part] = pyrt::unpack<2>(item);
        if (texts && !pyrt::Str::is(part))
            throw pyrt::TypeError("template part must be text");
        body(part_key);
    }
}

// The BIODATA command of one part: Index= the part key, the placeholder of
// the record and part as Tmp=.
void emit_biodata_part(TemplateCall& call, const TemplateRecord& r, pyrt::Handle part_key,
                       const Placeholder& p, pyrt::Handle type)
{
    pyrt::Ref pin = call.pin();
    Command t;
    put_biodata_head(t, pin, r.bio_no, part_key, type, r.rec.attr("major_ver"),
                     r.rec.attr("minor_ver"));
    put_placeholder(t, p);
    call.emit(t.build());
}

void emit_biodata_part(TemplateCall& call, const TemplateRecord& r, pyrt::Handle part_key,
                       pyrt::Handle type)
{
    emit_biodata_part(call, r, part_key, placeholder(r.rec.attr("id"), part_key), type);
}

// The per-type version list: device.MultiBioVersion cut at ":", entry i for
// biometric type i; an empty Ref when the device has no such field or it is
// empty.
pyrt::Ref multi_bio_versions(const TemplateCall& call)
{
    if (!call.device.hasattr("MultiBioVersion"))
        return {};
    pyrt::Ref versions = call.device.attr("MultiBioVersion");
    if (!versions.truth())
        return {};
    return versions.format().method("split", ":");
}

// The list's entry for a type number, or an empty Ref when the list is too
// short to hold it (len(list) > type fails).
pyrt::Ref version_entry(pyrt::Handle list, pyrt::Handle type)
{
    if (!(list.len() > type))
        return {};
    return list.item(type);
}

// "<major_ver>.<minor_ver>", the form the per-type version list writes.
pyrt::Ref template_version(const TemplateRecord& r)
{
    pyrt::Text t;
    t << r.rec.attr("major_ver") << "." << r.rec.attr("minor_ver");
    return t.build();
}

// Face templates, unless the device takes visible-light faces. Devices with
// face algorithm "9" or "12" take the BIODATA form, style "101" the facev7
// table, the others the FACE table.
void face_step(TemplateCall& call, const TemplateRecord& r)
{
    if (!equals_one(call.is_face) || !call.probe("face"))
        return;
    bool visible_light = false;
    try {
        if (call.device.hasattr("VisilightFun")) {
            pyrt::Ref fun = call.device.attr("VisilightFun");
            visible_light = fun.truth() && equals_one(pyrt::to_int(fun));
        }
    }
    catch (const pyrt::Error&) {
        // A field that cannot be read as a number does not stop the faces.
        pyrt::Caught::fetch_ordinary();
    }
    if (visible_light)
        return;
    pyrt::Ref version;
    try {
        version = pyrt::to_int(call.device.attr_or("face_alg_ver", pyrt::object(7)));
    }
    catch (const pyrt::Error&) {
        pyrt::Caught::fetch_ordinary();
        version = pyrt::object(0);
    }
    if (!major_matches(r.rec.attr("major_ver"), version))
        return;

    for_each_part(call, r, true, [&](pyrt::Handle part_key) {
        Placeholder p = placeholder(r.rec.attr("id"), part_key);
        if (pyrt::equals_any(call.device.attr("face_alg_ver"), {"9", "12"})) {
            emit_biodata_part(call, r, part_key, p, call.constant("bioFace"));
            return;
        }
        bool facev7 = call.device.attr("style") == "101";
        pyrt::Ref pin = call.pin();
        Command t;
        if (facev7)
            t << "DATA UPDATE facev7 Pin=" << field("PIN", pin)
              << "\tFaceID=" << field("template part", part_key)
              << "\tSize=xj_bio_size\tValid=1\tFace=";
        else
            t << "DATA UPDATE FACE PIN=" << field("PIN", pin)
              << "\tFID=" << field("template part", part_key)
              << "\tSIZE=xj_bio_size\tValid=1\tTMP=";
        put_placeholder(t, p);
        call.emit(t.build());
    });
}

// Palm templates: the device's palm version, or its entry in the per-type
// version list when the list reaches the template's type.
void palm_step(TemplateCall& call, const TemplateRecord& r)
{
    if (!equals_one(call.is_pv) || !call.probe("hand"))
        return;
    pyrt::Ref version = call.version("palm_alg_ver", 5);
    if (pyrt::Ref versions = multi_bio_versions(call)) {
        if (pyrt::Ref entry = version_entry(versions, r.bio_type))
            version = pyrt::int_of_float(entry);
    }
    if (!major_matches(r.rec.attr("major_ver"), version))
        return;
    for_each_part(call, r, true,
                  [&](pyrt::Handle part_key) { emit_biodata_part(call, r, part_key, r.bio_type); });
}

// Whether the employee's biometric photo is on file where the photo steps
// keep it: in multi-company mode the company-folder file, else the plain
// file. A PIN or company folder that is not one plain path element names no
// file, nor does a folder that the photo steps could not write into a command.
bool biophoto_on_file(const TemplateCall& call, pyrt::Handle folder)
{
    pyrt::Ref pin = call.pin();
    if (!is_path_element(pin) || (folder && !is_command_path_element(folder)))
        return false;
    pyrt::Text name;
    name << pin << ".jpg";
    pyrt::Ref file = name.build();
    pyrt::Ref path = folder ? call.biophoto_path(folder, file) : call.biophoto_path(file);
    return call.f.global("os").attr("path").method("exists", path).truth();
}

// Visible-light face templates go out only where the host syncs them without
// the photo (SYNC_WITH_PHOTO false); once one has gone out the employee sync
// leaves the biometric photo out.
void visible_face_step(TemplateCall& call, const TemplateRecord& r)
{
    if (!equals_one(call.is_face))
        return;
    pyrt::Ref settings = call.f.global("settings");
    pyrt::Ref folder;
    if (settings.hasattr("CLOUD_VERSION"))
        folder = call.device.attr("company").attr("hex_id").format();
    if (call.probe("bio_photo") && !biophoto_on_file(call, folder))
        return;

    if (pyrt::Ref versions = multi_bio_versions(call)) {
        pyrt::Ref entry = version_entry(versions, call.constant("bioFaceVL"));
        if (!entry || !entry.eq(template_version(r)))
            return;
    }
    else if (!major_matches(r.rec.attr("major_ver"), call.version("face_alg_ver", 3))) {
        return;
    }
    if (settings.attr_or("SYNC_WITH_PHOTO", pyrt::object(1)).truth() || !call.probe("VLFACE"))
        return;

    for_each_part(call, r, false, [&](pyrt::Handle part_key) {
        emit_biodata_part(call, r, part_key, call.constant("bioFaceVL"));
        call.result = 1;
    });
}

// Visible-light palm templates: a per-type version list that reaches type 10
// must name the template's version; otherwise every version goes out.
void visible_palm_step(TemplateCall& call, const TemplateRecord& r)
{
    if (!equals_one(call.is_pv) || !call.probe("VLPALM"))
        return;
    if (pyrt::Ref versions = multi_bio_versions(call)) {
        pyrt::Ref entry = version_entry(versions, pyrt::object(10));
        if (entry && !entry.eq(template_version(r)))
            return;
    }
    for_each_part(call, r, false,
                  [&](pyrt::Handle part_key) { emit_biodata_part(call, r, part_key, r.bio_type); });
}

// --- dispatch ----------------------------------------------------------------

// The template kinds in the order their type numbers are tried: the host
// constant const.<constant>, or the plain number when there is none. Face,
// palm and the visible-light kinds take their places here: face (bioFace)
// and palm (bioHand) between fingerprint and finger vein, visible-light face
// (bioFaceVL) and visible-light palm (10) after it.
struct TemplateKind {
    pyrt::Name (*constant)();  // the name, a literal
    long long number;
    TemplateStep step;
};

const TemplateKind kinds[] = {
    {[]() -> pyrt::Name { return "bioFinger"; }, 0, fingerprint_step},
    {[]() -> pyrt::Name { return "bioFace"; }, 0, face_step},
    {[]() -> pyrt::Name { return "bioHand"; }, 0, palm_step},
    {[]() -> pyrt::Name { return "bioVein"; }, 0, finger_vein_step},
    {[]() -> pyrt::Name { return "bioFaceVL"; }, 0, visible_face_step},
    {nullptr, 10, visible_palm_step},
};

void run_kind(TemplateCall& call, const TemplateRecord& r)
{
    for (const TemplateKind& kind : kinds) {
        pyrt::Ref wanted =
            kind.constant ? call.constant(kind.constant()) : pyrt::object(kind.number);
        if (r.bio_type == wanted) {
            kind.step(call, r);
            return;
        }
    }
}

pyrt::Ref xj_set_bio_data(pyrt::Frame& f, PYRT_ARG(emp), PYRT_ARG(device), PYRT_ARG(cmdTime),
                          PYRT_ARG(is_finger), PYRT_ARG(is_face), PYRT_ARG(is_pv), PYRT_ARG(is_fv),
                          PYRT_ARG(active_async), PYRT_ARG(batch_model), PYRT_ARG(batch_cmds))
{
    pyrt::Ref get_device = f.global("getDevice");
    pyrt::Ref sn = device.attr("sn");
    TemplateCall call(f, get_device(sn));
    call.emp = emp;
    call.cmd_time = cmdTime;
    call.is_finger = is_finger;
    call.is_face = is_face;
    call.is_pv = is_pv;
    call.is_fv = is_fv;
    call.active_async = active_async;
    call.batch_model = batch_model;
    call.batch_cmds = batch_cmds;
    pyrt::Ref records =
        f.global("BioData").attr("objects").method("filter", pyrt::kw("employee", emp));

    for (pyrt::Handle rec : pyrt::iterate(records)) {
        pyrt::Ref bio_tmp = rec.attr("bio_tmp");
        if (!bio_tmp.truth())
            continue;
        try {
            pyrt::Ref bio_no = rec.attr("bio_no");
            pyrt::Ref bio_type = rec.attr("bio_type");
            run_kind(call, TemplateRecord{rec, bio_tmp, bio_no, bio_type});
        }
        catch (const pyrt::Error&) {
            // A record the device cannot take is left out; the next follows.
            pyrt::Caught::fetch_ordinary();
        }
    }
    return pyrt::object(call.result);
}

constinit const pyrt::FunctionDef functions[] = {
    pyrt::def<"xj_set_bio_data",
              "emp, device, cmdTime, is_finger=1, is_face=1, is_pv=1, is_fv=1, active_async=True, "
              "batch_model=False, batch_cmds=[]",
              xj_set_bio_data>("template command"),
};

}  // namespace

const std::span<const pyrt::FunctionDef> template_functions = functions;

}  // namespace devorders
