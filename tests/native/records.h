/* Record layouts shared by the stand-in face libraries and the tests. */
#ifndef STANDIN_RECORDS_H
#define STANDIN_RECORDS_H

#include <stddef.h>

typedef struct {
    float x;
    float y;
} TLandmark;

typedef struct {
    float x;
    float y;
    float width;
    float height;
} TBox;

typedef struct {
    int class_id;
    TBox box;
    /* Sits at offset 24 only with 8-byte pointers: class_id and box fill 20 bytes, then 4 padding
       bytes align the pointer, and the fields after it bring the record to 64 bytes. */
    TLandmark* landmarks;
    int landmark_count;
    float yaw;
    float roll;
    float pitch;
    float score;
    int track_id;
    int state;
} TObject;

typedef struct {
    /* The text fields take 66 bytes, so 2 padding bytes put age at offset 68. */
    char exp[10];
    char gender[10];
    char race[10];
    char lips[10];
    char glass[11];
    char hat[5];
    char breathmask[5];
    char cover[5];
    int age;
    float liveface;
    float is_covered;
} TVFaceAttributedetect;

typedef struct {
    float clarity;
    float exposure;
    float noise;
    float stretch;
    float integral_exposure;
    float left_eye_open;
    float right_eye_open;
    int color;
    int det;
    /* The nine 4-byte fields end at 36, and padding to pointer alignment puts facebox at 40, so
       attri follows at 40 + 64 = 104. */
    TObject facebox;
    TVFaceAttributedetect attri;
} TVFaceQuality;

/* Compilation stops if any layout differs from these sizes and offsets. */
_Static_assert(sizeof(TLandmark) == 8, "TLandmark");
_Static_assert(sizeof(TBox) == 16, "TBox");
_Static_assert(sizeof(TObject) == 64 && offsetof(TObject, landmarks) == 24, "TObject");
_Static_assert(sizeof(TVFaceAttributedetect) == 80 && offsetof(TVFaceAttributedetect, age) == 68,
               "TVFaceAttributedetect");
_Static_assert(sizeof(TVFaceQuality) == 184 && offsetof(TVFaceQuality, facebox) == 40 &&
                   offsetof(TVFaceQuality, attri) == 104,
               "TVFaceQuality");

#endif
