/*
 * Stand-in face-quality library for the tests.
 *
 * Deterministic: a "face" is the bounding box of the marker pixels in the
 * image (strong red: red >= 200, green and blue <= 60, in the blue, green,
 * red order the detector hands over); quality values are fixed unless a test
 * scripts them. Extra exports whose names start with "standin_" let a test
 * script the next answers and read call counters and the last arguments.
 *
 * Variants are built from this one file: OMIT_<function> leaves that export
 * out of the library.
 */
#include "records.h"

#include <pthread.h>
#include <stdatomic.h>
#include <stdbool.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#define EXPORT __attribute__((visibility("default")))

enum {
    F_ATTRI_INIT,
    F_QUALITY_INIT,
    F_QUALITY_FREE,
    F_EVALUATE,
    F_SET_PARAM,
    F_VERSION,
    F_FAKE_FLAG,
    F_QUALITY_FLAG,
    F_SCORE,
    F_COUNT
};

static const char* const function_names[F_COUNT] = {
    "facedetattriInit",  "qualityInit", "qualityFree", "Quality_evaluation_buffer",
    "QualitySetParam",   "Sdk_version", "setFakeFlag", "setQualityFlag",
    "face_score_buffer",
};

static atomic_int calls[F_COUNT];
static atomic_int bad_handles;
static atomic_int bad_frees;

/* One handle: the record the library hands out, with room for landmarks. */
#define MAX_LANDMARKS 16
#define MAX_HANDLES 256

typedef struct {
    TVFaceQuality record; /* first: the handle is the block's address */
    TLandmark landmarks[MAX_LANDMARKS];
} Block;

static pthread_mutex_t mu = PTHREAD_MUTEX_INITIALIZER;
static Block* live[MAX_HANDLES];
static int live_count;

/* Records the host owns that a test lets the library work with as handles
   (a subclass's quality_init may hand out such a record); their landmarks
   go to `foreign_room`. They are never live handles: qualityFree refuses
   them. */
static void* foreign[MAX_HANDLES];
static int foreign_count;
static TLandmark foreign_room[MAX_LANDMARKS];

/* With recycling on, qualityFree keeps the block it frees and the next
   qualityInit hands out the same address again, as an allocator may. */
static bool recycle;
static Block* spare;

/* With sharing on, qualityInit hands out the one live block again while it
   is live, as a library with a single static context does; each handing out
   is listed, and the block goes back once every listing is freed. */
static bool shared;

enum { LM_AUTO, LM_GIVEN, LM_NULL };

/* What tests script; read and written under `mu`. */
static struct {
    bool faces_forced;
    int faces;
    bool score_forced;
    int score;
    int reason_len; /* -1: not scripted */
    char reason[200];
    int error_len; /* -1: not scripted */
    char error[200];
    bool record_given;
    TVFaceQuality record;
    bool box_given;
    TBox box;
    int landmark_mode;
    int landmark_count;
    TLandmark landmarks[MAX_LANDMARKS];
    bool init_null;
    int param_result;
    bool version_null;
    char version[64];
    int fake_result;
    int delay_us;
} script;

/* Last arguments seen; written under `mu`. */
static struct {
    long width, height, threshold, num;
    long param_index, minres, minface;
    long quality_flag;
    float fake;
    void* handle;
    int model_len[2]; /* -1: null pointer */
    char model[2][256];
    unsigned char pixels[64];
    int pixel_count;
} last;

static float fake_flag;

/* A meeting point inside Quality_evaluation_buffer: with a target of n, each
   call waits (up to the timeout) until n calls are inside at the same time.
   Shows whether calls from several threads really run together. */
static pthread_cond_t met_cond = PTHREAD_COND_INITIALIZER;
static struct {
    int target;
    int timeout_ms;
    int arrived; /* calls inside now */
    bool met;
} meeting;

__attribute__((unused)) static void meet_if_asked(void)
{
    pthread_mutex_lock(&mu);
    if (meeting.target > 0) {
        if (++meeting.arrived >= meeting.target) {
            meeting.met = true;
            pthread_cond_broadcast(&met_cond);
        }
        struct timespec until;
        clock_gettime(CLOCK_REALTIME, &until);
        until.tv_sec += meeting.timeout_ms / 1000;
        until.tv_nsec += (long)(meeting.timeout_ms % 1000) * 1000000L;
        if (until.tv_nsec >= 1000000000L) {
            until.tv_sec++;
            until.tv_nsec -= 1000000000L;
        }
        while (!meeting.met) {
            if (pthread_cond_timedwait(&met_cond, &mu, &until) != 0)
                break;
        }
        meeting.arrived--;
    }
    pthread_mutex_unlock(&mu);
}

static void reset_script(void)
{
    memset(&script, 0, sizeof script);
    script.reason_len = -1;
    script.error_len = -1;
    script.param_result = 1;
    strcpy(script.version, "standin 1.0");
    script.fake_result = 7;
    script.landmark_mode = LM_AUTO;
}

__attribute__((constructor)) static void standin_load(void)
{
    reset_script();
}

static void pause_if_scripted(void)
{
    pthread_mutex_lock(&mu);
    int us = script.delay_us;
    pthread_mutex_unlock(&mu);
    if (us > 0) {
        struct timespec ts = {us / 1000000, (long)(us % 1000000) * 1000};
        nanosleep(&ts, NULL);
    }
}

/* Where the record behind a handle keeps its landmarks; NULL for a handle
   the library does not accept (not handed out, freed, or not a record a
   test lets it use). */
static TLandmark* landmark_room(const void* p)
{
    TLandmark* room = NULL;
    pthread_mutex_lock(&mu);
    for (int i = 0; i < live_count; i++)
        if (live[i] == p)
            room = live[i]->landmarks;
    for (int i = 0; i < foreign_count && !room; i++)
        if (foreign[i] == p)
            room = foreign_room;
    pthread_mutex_unlock(&mu);
    return room;
}

/* Bounding box of the marker pixels; false when there are none. */
static bool find_marker(const unsigned char* img, int width, int height, TBox* box)
{
    int left = width, top = height, right = -1, bottom = -1;
    for (int y = 0; y < height; y++) {
        const unsigned char* row = img + (size_t)y * (size_t)width * 3;
        for (int x = 0; x < width; x++) {
            const unsigned char* px = row + (size_t)x * 3;
            if (px[2] >= 200 && px[1] <= 60 && px[0] <= 60) {
                if (x < left)
                    left = x;
                if (x > right)
                    right = x;
                if (y < top)
                    top = y;
                if (y > bottom)
                    bottom = y;
            }
        }
    }
    if (right < 0)
        return false;
    box->x = (float)left;
    box->y = (float)top;
    box->width = (float)(right - left + 1);
    box->height = (float)(bottom - top + 1);
    return true;
}

static void note_image(const unsigned char* img, int width, int height)
{
    pthread_mutex_lock(&mu);
    last.width = width;
    last.height = height;
    size_t n = (size_t)width * (size_t)height * 3;
    if (n > sizeof last.pixels)
        n = sizeof last.pixels;
    last.pixel_count = (int)n;
    if (img && n)
        memcpy(last.pixels, img, n);
    pthread_mutex_unlock(&mu);
}

static void fill_record(TVFaceQuality* q, TLandmark* room, const TBox* found)
{
    pthread_mutex_lock(&mu);
    if (script.record_given) {
        *q = script.record;
    }
    else {
        memset(q, 0, sizeof *q);
        q->clarity = 0.75f;
        q->exposure = 0.5f;
        q->noise = 0.125f;
        q->stretch = 0.25f;
        q->integral_exposure = 0.625f;
        q->left_eye_open = 0.875f;
        q->right_eye_open = 0.9375f;
        q->color = 1;
        q->det = 1;
        q->facebox.class_id = 1;
        q->facebox.yaw = 1.5f;
        q->facebox.roll = -2.5f;
        q->facebox.pitch = 0.25f;
        q->facebox.score = 0.96875f;
        q->facebox.track_id = 4;
        q->facebox.state = 2;
        strcpy(q->attri.exp, "neutral");
        strcpy(q->attri.gender, "female");
        strcpy(q->attri.race, "unknown");
        strcpy(q->attri.lips, "closed");
        strcpy(q->attri.glass, "none");
        strcpy(q->attri.hat, "no");
        strcpy(q->attri.breathmask, "no");
        strcpy(q->attri.cover, "no");
        q->attri.age = 30;
        q->attri.liveface = fake_flag; /* the fake flag, echoed back */
        q->attri.is_covered = 0.0f;
        if (found)
            q->facebox.box = *found;
    }
    if (script.box_given)
        q->facebox.box = script.box;

    switch (script.landmark_mode) {
    case LM_NULL:
        q->facebox.landmarks = NULL;
        q->facebox.landmark_count = script.landmark_count;
        break;
    case LM_GIVEN:
        memcpy(room, script.landmarks, sizeof script.landmarks);
        q->facebox.landmarks = room;
        q->facebox.landmark_count = script.landmark_count;
        break;
    default: {
        /* Five points: the corners of the box and its centre. */
        TBox box = q->facebox.box;
        TLandmark pts[5] = {{box.x, box.y},
                            {box.x + box.width, box.y},
                            {box.x + box.width / 2, box.y + box.height / 2},
                            {box.x, box.y + box.height},
                            {box.x + box.width, box.y + box.height}};
        memcpy(room, pts, sizeof pts);
        q->facebox.landmarks = room;
        q->facebox.landmark_count = 5;
    }
    }
    pthread_mutex_unlock(&mu);
}

#ifndef OMIT_facedetattriInit
EXPORT void facedetattriInit(const char* model_file, const char* model_name)
{
    atomic_fetch_add(&calls[F_ATTRI_INIT], 1);
    const char* given[2] = {model_file, model_name};
    pthread_mutex_lock(&mu);
    for (int i = 0; i < 2; i++) {
        if (!given[i]) {
            last.model_len[i] = -1;
            continue;
        }
        size_t n = strlen(given[i]);
        if (n >= sizeof last.model[i])
            n = sizeof last.model[i] - 1;
        memcpy(last.model[i], given[i], n);
        last.model[i][n] = 0;
        last.model_len[i] = (int)n;
    }
    pthread_mutex_unlock(&mu);
}
#endif

#ifndef OMIT_qualityInit
EXPORT TVFaceQuality* qualityInit(void)
{
    atomic_fetch_add(&calls[F_QUALITY_INIT], 1);
    pthread_mutex_lock(&mu);
    bool give_null = script.init_null || live_count == MAX_HANDLES;
    pthread_mutex_unlock(&mu);
    if (give_null)
        return NULL;
    pthread_mutex_lock(&mu);
    if (shared && live_count > 0) {
        Block* same = live[0];
        live[live_count++] = same;
        pthread_mutex_unlock(&mu);
        return &same->record;
    }
    Block* b = recycle ? spare : NULL;
    spare = NULL;
    pthread_mutex_unlock(&mu);
    if (b)
        memset(b, 0, sizeof *b);
    else
        b = calloc(1, sizeof *b);
    if (!b)
        return NULL;
    pthread_mutex_lock(&mu);
    live[live_count++] = b;
    pthread_mutex_unlock(&mu);
    return &b->record;
}
#endif

#ifndef OMIT_qualityFree
EXPORT void qualityFree(void* handle)
{
    atomic_fetch_add(&calls[F_QUALITY_FREE], 1);
    bool found = false;
    pthread_mutex_lock(&mu);
    for (int i = 0; i < live_count; i++) {
        if (live[i] == handle) {
            live[i] = live[--live_count];
            found = true;
            break;
        }
    }
    /* A shared context stays while another listing of it is live. */
    bool still_listed = false;
    for (int i = 0; i < live_count; i++)
        still_listed = still_listed || live[i] == handle;
    bool kept = found && !still_listed && recycle && !spare;
    if (kept)
        spare = handle;
    pthread_mutex_unlock(&mu);
    if (!found)
        atomic_fetch_add(&bad_frees, 1);
    else if (!still_listed && !kept)
        free(handle);
}
#endif

#ifndef OMIT_Quality_evaluation_buffer
EXPORT int Quality_evaluation_buffer(unsigned char* imgdata, TVFaceQuality* quality, int width,
                                     int height)
{
    atomic_fetch_add(&calls[F_EVALUATE], 1);
    note_image(imgdata, width, height);
    pthread_mutex_lock(&mu);
    last.handle = quality;
    pthread_mutex_unlock(&mu);
    pause_if_scripted();
    meet_if_asked();
    TLandmark* room = landmark_room(quality);
    if (!room) {
        atomic_fetch_add(&bad_handles, 1);
        return -100;
    }
    if (!imgdata || width <= 0 || height <= 0)
        return -1000;
    TBox box;
    bool found = find_marker(imgdata, width, height, &box);
    fill_record(quality, room, found ? &box : NULL);
    pthread_mutex_lock(&mu);
    int faces = script.faces_forced ? script.faces : (found ? 1 : 0);
    pthread_mutex_unlock(&mu);
    return faces;
}
#endif

#ifndef OMIT_face_score_buffer
EXPORT int face_score_buffer(TVFaceQuality* quality, char* reason, char* error_code,
                             unsigned char* imgdata, int width, int height, int threshold, int num)
{
    atomic_fetch_add(&calls[F_SCORE], 1);
    note_image(imgdata, width, height);
    pthread_mutex_lock(&mu);
    last.threshold = threshold;
    last.num = num;
    last.handle = quality;
    pthread_mutex_unlock(&mu);
    pause_if_scripted();
    TLandmark* room = landmark_room(quality);
    if (!room) {
        atomic_fetch_add(&bad_handles, 1);
        strcpy(error_code, "E_HANDLE");
        return -100;
    }
    TBox box;
    bool found = imgdata && width > 0 && height > 0 && find_marker(imgdata, width, height, &box);
    fill_record(quality, room, found ? &box : NULL);

    pthread_mutex_lock(&mu);
    int score = script.score_forced ? script.score : (found ? 90 : 20);
    /* Scripted texts are copied as given: 200 bytes fill the buffer with no
       terminating zero. */
    if (script.reason_len >= 0)
        memcpy(reason, script.reason, (size_t)script.reason_len);
    else
        strcpy(reason, found ? "clear face" : "no face");
    if (script.error_len >= 0)
        memcpy(error_code, script.error, (size_t)script.error_len);
    else if (!found)
        strcpy(error_code, "E_noface");
    pthread_mutex_unlock(&mu);
    return score;
}
#endif

#ifndef OMIT_QualitySetParam
EXPORT int QualitySetParam(int index, int* minres, int* minface)
{
    atomic_fetch_add(&calls[F_SET_PARAM], 1);
    pthread_mutex_lock(&mu);
    last.param_index = index;
    last.minres = *minres;
    last.minface = *minface;
    int result = script.param_result;
    pthread_mutex_unlock(&mu);
    /* Written back; the detector does not read them. */
    *minres = -1;
    *minface = -1;
    return result;
}
#endif

#ifndef OMIT_Sdk_version
EXPORT const char* Sdk_version(void)
{
    atomic_fetch_add(&calls[F_VERSION], 1);
    return script.version_null ? NULL : script.version;
}
#endif

#ifndef OMIT_setFakeFlag
EXPORT int setFakeFlag(float value)
{
    atomic_fetch_add(&calls[F_FAKE_FLAG], 1);
    pthread_mutex_lock(&mu);
    fake_flag = value;
    last.fake = value;
    int result = script.fake_result;
    pthread_mutex_unlock(&mu);
    return result;
}
#endif

#ifndef OMIT_setQualityFlag
EXPORT bool setQualityFlag(bool on)
{
    atomic_fetch_add(&calls[F_QUALITY_FLAG], 1);
    pthread_mutex_lock(&mu);
    last.quality_flag = on;
    pthread_mutex_unlock(&mu);
    return true;
}
#endif

/* ---- test-only exports ------------------------------------------------ */

EXPORT void standin_reset(void)
{
    for (int i = 0; i < F_COUNT; i++)
        atomic_store(&calls[i], 0);
    atomic_store(&bad_handles, 0);
    atomic_store(&bad_frees, 0);
    pthread_mutex_lock(&mu);
    reset_script();
    memset(&last, 0, sizeof last);
    memset(&meeting, 0, sizeof meeting);
    foreign_count = 0;
    recycle = false;
    shared = false;
    Block* kept = spare;
    spare = NULL;
    pthread_mutex_unlock(&mu);
    free(kept);
}

EXPORT int standin_calls(const char* name)
{
    for (int i = 0; i < F_COUNT; i++)
        if (strcmp(name, function_names[i]) == 0)
            return atomic_load(&calls[i]);
    return -1;
}

/* The name of the library function `i` (0, 1, ...), NULL past the last:
   the list a test checks its coverage of the library against. */
EXPORT const char* standin_function(int i)
{
    return i >= 0 && i < F_COUNT ? function_names[i] : NULL;
}

/* Calls of Quality_evaluation_buffer and face_score_buffer with a handle
   this library did not hand out or has freed (a null one too). */
EXPORT int standin_bad_handles(void)
{
    return atomic_load(&bad_handles);
}

/* Likewise for qualityFree. */
EXPORT int standin_bad_frees(void)
{
    return atomic_load(&bad_frees);
}

EXPORT int standin_live_handles(void)
{
    pthread_mutex_lock(&mu);
    int n = live_count;
    pthread_mutex_unlock(&mu);
    return n;
}

/* Lets the library use (on) or stop using (off) a record the host owns as
   a handle. A handle it stops using counts as bad from then on. */
EXPORT void standin_adopt(void* record, int on)
{
    pthread_mutex_lock(&mu);
    int at = -1;
    for (int i = 0; i < foreign_count; i++)
        if (foreign[i] == record)
            at = i;
    if (on && at < 0 && foreign_count < MAX_HANDLES)
        foreign[foreign_count++] = record;
    else if (!on && at >= 0)
        foreign[at] = foreign[--foreign_count];
    pthread_mutex_unlock(&mu);
}

EXPORT void standin_set_recycle(int on)
{
    pthread_mutex_lock(&mu);
    recycle = on;
    Block* kept = on ? NULL : spare;
    if (!on)
        spare = NULL;
    pthread_mutex_unlock(&mu);
    free(kept);
}

EXPORT void standin_set_shared(int on)
{
    pthread_mutex_lock(&mu);
    shared = on;
    pthread_mutex_unlock(&mu);
}

EXPORT void standin_force_faces(int on, int value)
{
    pthread_mutex_lock(&mu);
    script.faces_forced = on;
    script.faces = value;
    pthread_mutex_unlock(&mu);
}

EXPORT void standin_force_score(int on, int value)
{
    pthread_mutex_lock(&mu);
    script.score_forced = on;
    script.score = value;
    pthread_mutex_unlock(&mu);
}

/* A length below 0 returns a text to its default; up to 200 bytes. */
EXPORT void standin_set_texts(const char* reason, int reason_len, const char* error, int error_len)
{
    pthread_mutex_lock(&mu);
    script.reason_len = reason_len > 200 ? 200 : reason_len;
    if (script.reason_len > 0)
        memcpy(script.reason, reason, (size_t)script.reason_len);
    script.error_len = error_len > 200 ? 200 : error_len;
    if (script.error_len > 0)
        memcpy(script.error, error, (size_t)script.error_len);
    pthread_mutex_unlock(&mu);
}

/* The record every later call fills in (NULL: the built-in values). */
EXPORT void standin_set_record(const TVFaceQuality* record)
{
    pthread_mutex_lock(&mu);
    script.record_given = record != NULL;
    if (record)
        script.record = *record;
    pthread_mutex_unlock(&mu);
}

EXPORT void standin_set_box(int on, float x, float y, float width, float height)
{
    pthread_mutex_lock(&mu);
    script.box_given = on;
    script.box = (TBox){x, y, width, height};
    pthread_mutex_unlock(&mu);
}

/* mode 0: five points from the box; 1: `count` given points; 2: a null
   pointer with `count` as the count. */
EXPORT void standin_set_landmarks(int mode, int count, const TLandmark* points)
{
    pthread_mutex_lock(&mu);
    script.landmark_mode = mode;
    script.landmark_count = count;
    memset(script.landmarks, 0, sizeof script.landmarks);
    if (mode == LM_GIVEN && points && count > 0)
        memcpy(script.landmarks, points,
               sizeof(TLandmark) * (size_t)(count < MAX_LANDMARKS ? count : MAX_LANDMARKS));
    pthread_mutex_unlock(&mu);
}

EXPORT void standin_set_init_null(int on)
{
    pthread_mutex_lock(&mu);
    script.init_null = on;
    pthread_mutex_unlock(&mu);
}

EXPORT void standin_set_param_result(int result)
{
    pthread_mutex_lock(&mu);
    script.param_result = result;
    pthread_mutex_unlock(&mu);
}

EXPORT void standin_set_version(const char* text, int is_null)
{
    pthread_mutex_lock(&mu);
    script.version_null = is_null;
    memset(script.version, 0, sizeof script.version);
    if (text)
        strncpy(script.version, text, sizeof script.version - 1);
    pthread_mutex_unlock(&mu);
}

EXPORT void standin_set_fake_result(int result)
{
    pthread_mutex_lock(&mu);
    script.fake_result = result;
    pthread_mutex_unlock(&mu);
}

EXPORT void standin_set_delay_us(int us)
{
    pthread_mutex_lock(&mu);
    script.delay_us = us;
    pthread_mutex_unlock(&mu);
}

EXPORT void standin_set_meeting(int target, int timeout_ms)
{
    pthread_mutex_lock(&mu);
    meeting.target = target;
    meeting.timeout_ms = timeout_ms;
    meeting.arrived = 0;
    meeting.met = false;
    pthread_mutex_unlock(&mu);
}

EXPORT int standin_meeting_met(void)
{
    pthread_mutex_lock(&mu);
    int met = meeting.met;
    pthread_mutex_unlock(&mu);
    return met;
}

EXPORT long standin_last(const char* what)
{
    long v = -999999;
    pthread_mutex_lock(&mu);
    if (!strcmp(what, "width"))
        v = last.width;
    else if (!strcmp(what, "height"))
        v = last.height;
    else if (!strcmp(what, "threshold"))
        v = last.threshold;
    else if (!strcmp(what, "num"))
        v = last.num;
    else if (!strcmp(what, "param_index"))
        v = last.param_index;
    else if (!strcmp(what, "minres"))
        v = last.minres;
    else if (!strcmp(what, "minface"))
        v = last.minface;
    else if (!strcmp(what, "quality_flag"))
        v = last.quality_flag;
    pthread_mutex_unlock(&mu);
    return v;
}

EXPORT float standin_last_fake(void)
{
    pthread_mutex_lock(&mu);
    float v = last.fake;
    pthread_mutex_unlock(&mu);
    return v;
}

EXPORT void* standin_last_handle(void)
{
    pthread_mutex_lock(&mu);
    void* v = last.handle;
    pthread_mutex_unlock(&mu);
    return v;
}

/* The model argument `which` (0 file, 1 name) copied into `out`; -1 for a
   null pointer, else its length. */
EXPORT int standin_last_model(int which, char* out, int cap)
{
    pthread_mutex_lock(&mu);
    int n = last.model_len[which & 1];
    if (n > 0 && cap > 0)
        memcpy(out, last.model[which & 1], (size_t)(n < cap ? n : cap));
    pthread_mutex_unlock(&mu);
    return n;
}

/* The first bytes of the last image seen (at most 64). */
EXPORT int standin_last_pixels(unsigned char* out, int cap)
{
    pthread_mutex_lock(&mu);
    int n = last.pixel_count < cap ? last.pixel_count : cap;
    if (n > 0)
        memcpy(out, last.pixels, (size_t)n);
    pthread_mutex_unlock(&mu);
    return n;
}
