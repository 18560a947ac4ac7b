#pragma once
// C-style recording movie encoder: screen.mov and camera.mov while a recording
// runs. open returns a handle without touching the disk; the first frame of at
// least 2 x 2 fixes the canvas (rounded down to even) and creates the movie;
// later frames of another size are scaled into that canvas, centred on black.
// The movie is fragmented QuickTime, so a crash loses at most the last fragment.
//
// HEVC through libx265 when a trial encode of screen-like pictures at the
// canvas size and rate shows it keeps real time on this machine and its picture
// is no worse than H.264's at the same bit rate, H.264 through libx264
// otherwise; HEVC chosen in the settings when its trial at its own settings
// keeps real time, H.264 with a note otherwise (pivra_vt_encoder_note); pivra_vt_encoder_codec tells which. Appends convert on the caller's thread and hand the picture to an
// encoder thread; a frame that arrives while that thread is full is dropped and
// counted (pivra_vt_encoder_dropped), and the append still returns true.
// H.264 drops in bursts step the encoder to a cheaper, more threaded effort,
// and a calm spell steps it back (see settings::EffortSteer), in one movie:
// the next encoder opens beside the running one and takes the pictures once
// the running one's frames in flight are drained.
//
// Every call that can fail copies a NUL-terminated message into the caller's
// buffer (at most len - 1 bytes; nothing when the buffer is null or len <= 0).

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PivraVtEncoderImpl PivraVtEncoderImpl;

typedef enum PivraVtCodecChoice {
  PIVRA_VT_CODEC_AUTO = 0,  // HEVC when it keeps real time and quality, else H.264
  PIVRA_VT_CODEC_HEVC = 1,
  PIVRA_VT_CODEC_H264 = 2,
} PivraVtCodecChoice;

typedef struct PivraVtEncoderOptions {
  PivraVtCodecChoice codec;
  // Pictures the encoder thread may hold before appends are dropped; 0 drops
  // every frame; negative sizes the queue for the canvas (about a sixth of a
  // second of frames within 48 MB).
  int32_t max_queued;
} PivraVtEncoderOptions;

// fps <= 0 counts as 60.
PivraVtEncoderImpl* pivra_vt_encoder_open(const char* path, int32_t fps, char* err, int32_t err_len);
// As open; null options are the defaults (automatic codec, a queue sized for the canvas).
PivraVtEncoderImpl* pivra_vt_encoder_open_with(const char* path, int32_t fps,
                                               const PivraVtEncoderOptions* options, char* err,
                                               int32_t err_len);
// bytes_per_row <= 0 means width * 4. True when the frame was accepted (appended or dropped as busy).
bool pivra_vt_encoder_append_bgra(PivraVtEncoderImpl* handle, const uint8_t* bgra, int32_t width,
                                  int32_t height, int32_t bytes_per_row, int64_t t_ns, char* err,
                                  int32_t err_len);
// Drains the encoder and closes the movie; true when nothing failed. Without any frame it writes nothing.
// A movie whose writing failed is cut back to its last complete fragment, so it still plays.
bool pivra_vt_encoder_finish(PivraVtEncoderImpl* handle, char* err, int32_t err_len);
// Finishes an unfinished movie (errors dropped) and releases the handle; null is ignored.
void pivra_vt_encoder_free(PivraVtEncoderImpl* handle);

// Decides ahead of the first frame whether HEVC keeps real time and quality
// for a canvas of this size (rounded down to even) and rate, so that the first frame of a
// recording does not wait for the trial encode; "hevc" or "h264".
const char* pivra_vt_encoder_prepare(int32_t width, int32_t height, int32_t fps);

// Chooses the codec for a canvas of this size (as prepare does) and opens it
// ahead of the first frame, so that a first frame of that size starts the
// movie at once; a first frame of another size opens its own. Touches no file.
bool pivra_vt_encoder_prepare_canvas(PivraVtEncoderImpl* handle, int32_t width, int32_t height, char* err,
                                     int32_t err_len);

int32_t pivra_vt_encoder_width(const PivraVtEncoderImpl* handle);
int32_t pivra_vt_encoder_height(const PivraVtEncoderImpl* handle);
uint64_t pivra_vt_encoder_frames(const PivraVtEncoderImpl* handle);
uint64_t pivra_vt_encoder_dropped(const PivraVtEncoderImpl* handle);
// Pictures waiting for the encoder thread now.
int32_t pivra_vt_encoder_queued(PivraVtEncoderImpl* handle);
// True once encoding or writing the movie failed (a full disk); every later append fails.
bool pivra_vt_encoder_failed(PivraVtEncoderImpl* handle);
// True once a write of the movie failed for want of disk space (or quota);
// `need` then gets the bytes the movie held that did not reach its file.
bool pivra_vt_encoder_disk_full(PivraVtEncoderImpl* handle, uint64_t* need);
// True while H.264 encodes at its pressed effort (after the switch, not when asked).
bool pivra_vt_encoder_pressed(const PivraVtEncoderImpl* handle);
// For benches and tests: asks for the pressed effort (1) or the normal one
// (0) in place of what the frames' fate steers to; -1 leaves it to them again.
void pivra_vt_encoder_want_effort(PivraVtEncoderImpl* handle, int32_t pressed);
// For tests: while held, an encoder let go at a change of effort waits to
// drain its frames in flight (and the running one to take its next picture).
void pivra_vt_encoder_hold_drains(PivraVtEncoderImpl* handle, bool hold);
// "hevc" or "h264" once the movie exists, "" before (and for a null handle).
const char* pivra_vt_encoder_codec(const PivraVtEncoderImpl* handle);
// Once the codec is chosen (prepare_canvas or the first frame): why HEVC
// chosen in the settings records as H.264 (it cannot keep real time at the
// canvas and rate on this machine), for the take to say before it starts;
// "" when nothing fell back.
const char* pivra_vt_encoder_note(const PivraVtEncoderImpl* handle);

#ifdef __cplusplus
}
#endif
