#pragma once
// The native iPhone/iPad capture entries. Linux offers no way to mirror an iOS
// screen over USB, so this layer lists no devices and refuses every start; the
// layer above keeps its full contract so that callers need no special case.

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PivraIosCapture PivraIosCapture;
// (context, retained pixel buffer the callee releases, width, height)
typedef void (*PivraIosFrameCallback)(void* ctx, void* pixel_buffer, int32_t width, int32_t height);

// One device entry: 256 bytes of NUL-terminated UTF-8 id, then 256 of name.
enum { PIVRA_IOS_ENTRY_BYTES = 512, PIVRA_IOS_FIELD_BYTES = 256 };

void pivra_ios_allow_screen_capture_devices(void);
void pivra_ios_warmup_devices(void);
// Fills up to max entries and returns how many devices were found.
int32_t pivra_ios_list_devices(uint8_t* entries, int32_t max);
PivraIosCapture* pivra_ios_capture_start(const char* device_id, PivraIosFrameCallback on_frame, void* ctx,
                                         char* err, int32_t err_len);
bool pivra_ios_capture_is_running(const PivraIosCapture* handle);
void pivra_ios_capture_stop(PivraIosCapture* handle);

#ifdef __cplusplus
}
#endif
