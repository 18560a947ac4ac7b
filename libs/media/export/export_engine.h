#pragma once
// C-style export and still engines over the compositor, and the PNG
// writer. open returns a handle or null, render adds a frame, finish
// flushes, free releases (null is accepted). Every call that can fail copies
// a NUL-terminated message into the caller's buffer (at most len - 1 bytes;
// nothing when the buffer is null or len <= 0). Times are seconds.
//
// Pixel buffers are tightly packed BGRA, 4 bytes a pixel, top row first. The
// parameter blocks are those of media/export/uniforms.h, passed as they are.

#include <stdbool.h>
#include <stdint.h>

#include "media/export/uniforms.h"

typedef pivra::compositor::Uniforms PivraUniforms;

extern "C" {

typedef struct PivraExportEngineImpl PivraExportEngineImpl;
typedef struct PivraStillEngineImpl PivraStillEngineImpl;

typedef enum PivraExportCodec {
  PIVRA_EXPORT_CODEC_H264 = 0,         // libx264, High profile
  PIVRA_EXPORT_CODEC_HEVC = 1,         // libx265
  PIVRA_EXPORT_CODEC_PRORES_4444 = 2,  // prores_ks 4444 with alpha; QuickTime only
  // Uncompressed frames one after another, for a stream (pivra_export_open_stream):
  PIVRA_EXPORT_CODEC_RAW_I420 = 3,  // planar 4:2:0, BT.709 studio range, planes packed
  PIVRA_EXPORT_CODEC_RAW_BGRA = 4,  // BGRA with straight alpha
} PivraExportCodec;

// Which back end composes: the GL compositor on a GPU driver and the CPU
// compositor where GL itself shades on the CPU (automatic), or either one.
typedef enum PivraCompositor {
  PIVRA_COMPOSITOR_AUTOMATIC = 0,
  PIVRA_COMPOSITOR_GPU = 1,
  PIVRA_COMPOSITOR_CPU = 2,
} PivraCompositor;

// The screen movie is read from its frames at the given times; a camera path
// that is null, empty or cannot be opened leaves the camera out. The output
// size is rounded down to even numbers (at least 2 x 2); fps <= 0 counts as
// 30; the bit rate is raised to at least 400 kbit/s. An existing file at the
// output path is replaced.
PivraExportEngineImpl* pivra_export_open(const char* screen_path, const char* camera_path,
                                         const char* output_path, int32_t width, int32_t height,
                                         int32_t fps, int32_t bitrate_kbps, bool mov,
                                         PivraExportCodec codec, char* err, int32_t err_len);
// The same with the compositor's back end chosen (pivra_export_open: automatic).
PivraExportEngineImpl* pivra_export_open_with(const char* screen_path, const char* camera_path,
                                              const char* output_path, int32_t width, int32_t height,
                                              int32_t fps, int32_t bitrate_kbps, bool mov,
                                              PivraExportCodec codec, PivraCompositor compositor, char* err,
                                              int32_t err_len);
// The same engine with its frames written uncompressed (a raw codec) one
// after another to `fd`, a pipe to the program that encodes them, in place
// of a movie file; the descriptor stays the caller's, open until the engine
// is finished. A reader that went away fails a later frame (no signal).
PivraExportEngineImpl* pivra_export_open_stream(const char* screen_path, const char* camera_path, int32_t fd,
                                                int32_t width, int32_t height, int32_t fps, PivraExportCodec codec,
                                                PivraCompositor compositor, char* err, int32_t err_len);
// Composes one frame and appends it at the next constant-rate time.
bool pivra_export_render_frame(PivraExportEngineImpl* handle, const PivraUniforms* uniforms,
                               char* err, int32_t err_len, double screen_time,
                               double camera_time);
// Composes A and B and appends their mix (transition mode 0..12, progress 0..1).
bool pivra_export_render_blend(PivraExportEngineImpl* handle, const PivraUniforms* a,
                               const PivraUniforms* b, int32_t mode, char* err, int32_t err_len,
                               double screen_time_a, double camera_time_a, double screen_time_b,
                               double camera_time_b, float progress);
// The frame appended next is coded as a key frame (H.264 and HEVC; other
// codecs code every frame alone). Null is refused.
bool pivra_export_key_frame_next(PivraExportEngineImpl* handle);
// Background (texture unit 2) and keystroke HUD (unit 4) pictures for the following frames.
bool pivra_export_set_background(PivraExportEngineImpl* handle, const uint8_t* bgra,
                                 int32_t width, int32_t height, char* err, int32_t err_len);
bool pivra_export_set_keystroke(PivraExportEngineImpl* handle, const uint8_t* bgra, int32_t width,
                                int32_t height, char* err, int32_t err_len);
// The marks picture (unit 3: text, pen strokes and steps drawn on the
// processor, premultiplied) for the following frames.
bool pivra_export_set_marks(PivraExportEngineImpl* handle, const uint8_t* bgra, int32_t width, int32_t height,
                            char* err, int32_t err_len);
// Null reports success.
bool pivra_export_finish(PivraExportEngineImpl* handle, char* err, int32_t err_len);
void pivra_export_free(PivraExportEngineImpl* handle);
// Frames appended so far.
uint64_t pivra_export_frames(const PivraExportEngineImpl* handle);

// Still engine: 1 <= width, height <= 16384. Results: 0 success, 1 invalid
// parameters, 2 GPU failure.
PivraStillEngineImpl* pivra_still_open(int32_t width, int32_t height, char* err, int32_t err_len);
// The same on the named compositor (pivra_still_open takes the automatic one).
PivraStillEngineImpl* pivra_still_open_with(int32_t width, int32_t height, PivraCompositor compositor, char* err,
                                            int32_t err_len);
int32_t pivra_still_set_background(PivraStillEngineImpl* handle, const uint8_t* bgra,
                                   int32_t width, int32_t height, char* err, int32_t err_len);
// The source may have any size: it is sampled through video_rect and crop_uv.
int32_t pivra_still_render_pixels(PivraStillEngineImpl* handle, const uint8_t* source_bgra,
                                  int32_t source_width, int32_t source_height,
                                  const PivraUniforms* uniforms, uint8_t* out_bgra, char* err,
                                  int32_t err_len);
void pivra_still_close(PivraStillEngineImpl* handle);

// Premultiplied BGRA to a PNG file (straight alpha), replacing any file at
// the path atomically. 0 success, 1 invalid parameters (nothing touched),
// 2 encoding failed, 3 the file could not be written.
int32_t pivra_png_write(const char* path, const uint8_t* bgra, int32_t width, int32_t height,
                        char* err, int32_t err_len);

}  // extern "C"
