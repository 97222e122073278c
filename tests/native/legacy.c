/*
 * Stand-in for the older face-crop library: `detector_init` remembers the
 * model path, `detector_crop` copies the source file to the target and
 * answers 1, or -1 when the source cannot be read. "legacy_" exports let
 * the tests read call counts and the last paths.
 */
#include <stdatomic.h>
#include <stdio.h>
#include <string.h>

#define EXPORT __attribute__((visibility("default")))

static atomic_int init_calls;
static atomic_int crop_calls;
static char last_paths[3][1024]; /* model, source, target */

static void keep(int which, const char* path)
{
    strncpy(last_paths[which], path ? path : "", sizeof last_paths[which] - 1);
}

EXPORT int detector_init(const char* model)
{
    atomic_fetch_add(&init_calls, 1);
    keep(0, model);
    return 0;
}

EXPORT int detector_crop(const char* source, const char* target)
{
    atomic_fetch_add(&crop_calls, 1);
    keep(1, source);
    keep(2, target);
    FILE* in = fopen(source, "rb");
    if (!in)
        return -1;
    FILE* out = fopen(target, "wb");
    if (!out) {
        fclose(in);
        return -2;
    }
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, in)) > 0)
        fwrite(buf, 1, n, out);
    fclose(in);
    fclose(out);
    return 1;
}

EXPORT int legacy_calls(const char* name)
{
    if (!strcmp(name, "detector_init"))
        return atomic_load(&init_calls);
    if (!strcmp(name, "detector_crop"))
        return atomic_load(&crop_calls);
    return -1;
}

/* 0 model path, 1 source, 2 target. */
EXPORT const char* legacy_last(int which)
{
    return last_paths[which < 0 || which > 2 ? 0 : which];
}
