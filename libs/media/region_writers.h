#pragma once
// C-style region writers: open returns a handle or null, append adds one BGRA
// frame (rows of width * 4 bytes, top row first), finish completes the file,
// free releases the handle (null is accepted). Every call that can fail copies
// a NUL-terminated message into the caller's buffer (at most len - 1 bytes;
// nothing when the buffer is null or len <= 0).

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PivraRegionMp4 PivraRegionMp4;
typedef struct PivraRegionWebp PivraRegionWebp;
typedef struct PivraRegionGif PivraRegionGif;

// H.264 MP4; the first frame fixes the movie size (rounded down to even).
// A frame shows from its time for `duration_ms` (0: one frame at the
// rate); only the last frame's counts, the others last until the next.
PivraRegionMp4* pivra_region_mp4_open(const char* path, int32_t fps, char* err, int32_t err_len);
bool pivra_region_mp4_append_bgra(PivraRegionMp4* handle, const uint8_t* bgra, int32_t width,
                                  int32_t height, int64_t time_ms, int64_t duration_ms, char* err,
                                  int32_t err_len);
bool pivra_region_mp4_finish(PivraRegionMp4* handle, char* err, int32_t err_len);
void pivra_region_mp4_free(PivraRegionMp4* handle);

// Animated WebP; every frame is shown for its own delay (at least 20 ms).
PivraRegionWebp* pivra_region_webp_open(const char* path, int32_t frame_count, char* err,
                                        int32_t err_len);
bool pivra_region_webp_append_bgra(PivraRegionWebp* handle, const uint8_t* bgra, int32_t width,
                                   int32_t height, uint32_t delay_ms, char* err, int32_t err_len);
bool pivra_region_webp_finish(PivraRegionWebp* handle, char* err, int32_t err_len);
void pivra_region_webp_free(PivraRegionWebp* handle);

// Animated GIF, quantised per frame; quality 1..100 (clamped), fps <= 0 counts as 8.
PivraRegionGif* pivra_region_gif_open(const char* path, int32_t fps, int32_t quality, char* err,
                                      int32_t err_len);
bool pivra_region_gif_append_bgra(PivraRegionGif* handle, const uint8_t* bgra, int32_t width,
                                  int32_t height, int64_t time_ms, char* err, int32_t err_len);
bool pivra_region_gif_finish(PivraRegionGif* handle, char* err, int32_t err_len);
// Safe from any thread; later appends and the finish report "cancelled".
void pivra_region_gif_abort(PivraRegionGif* handle);
void pivra_region_gif_free(PivraRegionGif* handle);

// One line into the application's diagnostic log (defined in pivra_base).
void pivra_diag_log(const char* line);

#ifdef __cplusplus
}
#endif
