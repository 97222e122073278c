// What the personnel sources share: the terminal a sync writes to, the state
// of one employee sync that the photo steps work in, and the frame of the
// template commands that every template kind plugs its step into.
#pragma once

#include "devorders.h"

namespace devorders {

// --- the terminal a sync writes to -----------------------------------------

// What the employee sync, the template commands and the photo steps all ask
// of the terminal they write to: its key, its capabilities, the batch lists
// its commands are collected in and where its employees' biometric photos
// are kept.
struct SyncTarget {
    SyncTarget(pyrt::Frame& f, pyrt::Ref device) : f(f), device(std::move(device)) {}

    pyrt::Frame& f;
    pyrt::Ref device;

    // device.pk, read when a command first needs it, then kept.
    pyrt::Handle key();
    // Truth of DevIdentity(device, kind), with the module's DevIdentity as
    // it is bound when asked.
    bool probe(pyrt::Name kind) const;
    // batch.append([device.pk, command])
    void append(pyrt::Handle batch, pyrt::Handle command);
    // os.path.join(store_path("biophoto"), *names): where the biometric
    // photo of that name is kept.
    template <class... Names>
    pyrt::Ref biophoto_path(const Names&... names) const
    {
        pyrt::Ref folder = f.call("store_path", "biophoto");
        return f.global("os").attr("path").method("join", folder, names...);
    }

private:
    pyrt::Ref key_;
};

// --- employee sync ---------------------------------------------------------

// One call of xj_set_user_data, as its photo steps see it.
struct SyncCall : SyncTarget {
    using SyncTarget::SyncTarget;

    pyrt::Ref save_cmd{};  // the host's saveCmd, imported by this call
    pyrt::Ref cmd_time{};
    pyrt::Ref active_async{};
    pyrt::Ref is_face{};  // the effective flags, as whole numbers
    pyrt::Ref is_pic{};
    bool batching = false;
    pyrt::List batch{};  // the [device key, command] pairs waiting for the host
};

// The two steps that end an employee's turn (photo_steps.cpp).
void biometric_photo_step(SyncCall& sync, pyrt::Handle emp, bool vl_face_queued);
void user_photo_step(SyncCall& sync, pyrt::Handle emp);

// --- template commands -----------------------------------------------------

// One call of xj_set_bio_data: its arguments and the result, written to the
// device record getDevice gave at the start of the call.
struct TemplateCall : SyncTarget {
    using SyncTarget::SyncTarget;

    pyrt::Handle emp{};
    pyrt::Handle cmd_time{};
    pyrt::Handle is_finger{}, is_face{}, is_pv{}, is_fv{};
    pyrt::Handle active_async{};
    pyrt::Handle batch_model{};
    pyrt::Handle batch_cmds{};
    long result = 0;  // 1 once a visible-light face template went out

    // The text of emp.pin(), asked afresh for each command; a PIN that would
    // break the command's fields ends the record.
    pyrt::Ref pin() const;
    // The host constant const.<name>, read afresh.
    pyrt::Ref constant(pyrt::Name name) const;
    // The device's algorithm version for a kind: int(float(attribute or
    // dflt)), and 0 when that fails.
    pyrt::Ref version(pyrt::Name attr, long long dflt) const;
    // Appends [device.pk, command] to batch_cmds when batching, else stores
    // the command at once with the command time.
    void emit(pyrt::Handle command);
};

// The template record in hand; bio_tmp has been found non-empty.
struct TemplateRecord {
    pyrt::Handle rec;
    pyrt::Handle bio_tmp;
    pyrt::Handle bio_no;
    pyrt::Handle bio_type;
};

// A kind's step: decides and emits the record's commands. Any exception it
// raises ends the record (the caller drops it silently).
using TemplateStep = void (*)(TemplateCall&, const TemplateRecord&);

// v == 1 (1, 1.0 and True; not the text 1).
bool equals_one(pyrt::Handle v);
// major_ver is true and int(major_ver) == version.
bool major_matches(pyrt::Handle major, pyrt::Handle version);
// The two numbers of a command placeholder, converted with int() before the
// command that carries it is built, so a record or part that has none ends
// before anything else is asked for it.
struct Placeholder {
    pyrt::Ref id;
    pyrt::Ref number;
};
Placeholder placeholder(pyrt::Handle rec_id, pyrt::Handle number);
// Appends "xj_bio_data_<id, 10 digits>_<number, 2 digits>"; the host puts the
// stored template in its place.
void put_placeholder(Command& t, const Placeholder& p);
// Appends the BIODATA form up to and including "\tTmp="; the caller adds the
// placeholder. A field holding a tab, CR, LF or NUL ends the record.
void put_biodata_head(Command& t, pyrt::Handle pin, pyrt::Handle no, pyrt::Handle index,
                      pyrt::Handle type, pyrt::Handle major, pyrt::Handle minor);
// The parts object of a template kept in parts: json.loads(bio_tmp), which
// must be a JSON object.
pyrt::Ref template_parts(const TemplateCall& call, pyrt::Handle bio_tmp);

}  // namespace devorders
