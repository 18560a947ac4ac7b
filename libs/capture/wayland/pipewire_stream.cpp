#include "capture/wayland/pipewire_client.h"

#include <pipewire/pipewire.h>
#include <spa/buffer/meta.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <mutex>
#include <vector>

#include "capture/frame_copy.h"

namespace pivra::capture::pipewire {

namespace {

std::once_flag g_init;

// Room for the cursor record with a bitmap of w×h pixels.
constexpr int cursor_meta_size(int w, int h) {
  return int(sizeof(spa_meta_cursor) + sizeof(spa_meta_bitmap)) + w * h * 4;
}

// Packs one mapped buffer into BGRA, whatever order its channels come in.
void pack(const std::uint8_t* src, std::uint32_t stride, std::uint32_t w, std::uint32_t h, spa_video_format format,
          std::vector<std::uint8_t>& out) {
  out.resize(std::size_t(w) * h * 4);
  const bool swap = format == SPA_VIDEO_FORMAT_RGBx || format == SPA_VIDEO_FORMAT_RGBA;
  const bool opaque = format == SPA_VIDEO_FORMAT_BGRx || format == SPA_VIDEO_FORMAT_RGBx;
  if (!swap && !opaque && stride == w * 4) {  // already packed BGRA: one block
    copy_frame_bytes(out, {src, out.size()});
    return;
  }
  for (std::uint32_t y = 0; y < h; ++y) {
    const std::uint8_t* row = src + std::size_t(y) * stride;
    std::uint8_t* dst = out.data() + std::size_t(y) * w * 4;
    if (!swap && !opaque) {
      std::memcpy(dst, row, std::size_t(w) * 4);
      continue;
    }
    for (std::uint32_t x = 0; x < w; ++x, row += 4, dst += 4) {
      dst[0] = swap ? row[2] : row[0];
      dst[1] = row[1];
      dst[2] = swap ? row[0] : row[2];
      dst[3] = opaque ? 0xff : row[3];
    }
  }
}

}  // namespace

struct Stream::Impl {
  base::UniqueFd remote;
  FrameCallback on_frame;
  EndCallback on_end;
  pw_thread_loop* loop = nullptr;
  pw_context* context = nullptr;
  pw_core* core = nullptr;
  pw_stream* stream = nullptr;
  spa_hook listener{};
  spa_hook core_listener{};
  spa_video_info_raw format{};
  std::vector<std::uint8_t> packed;
  bool ended = false;    // told once; on the loop's thread
  bool closing = false;  // our own destruction: nothing to tell

  ~Impl() {
    if (loop) pw_thread_loop_lock(loop);
    closing = true;
    if (loop) pw_thread_loop_unlock(loop);
    if (loop) pw_thread_loop_stop(loop);
    if (stream) pw_stream_destroy(stream);
    if (core) pw_core_disconnect(core);
    if (context) pw_context_destroy(context);
    if (loop) pw_thread_loop_destroy(loop);
  }

  static void on_param_changed(void* data, uint32_t id, const spa_pod* param) {
    auto* self = static_cast<Impl*>(data);
    if (!param || id != SPA_PARAM_Format) return;
    if (spa_format_video_raw_parse(param, &self->format) < 0) return;
    // Buffers the CPU can map (a machine without a GPU gets nothing else),
    // and the cursor's metadata.
    std::uint8_t buffer[1024];
    spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof(buffer));
    const spa_pod* params[2];
    params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &b, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_buffers,
        SPA_POD_CHOICE_RANGE_Int(8, 2, 16), SPA_PARAM_BUFFERS_blocks, SPA_POD_Int(1), SPA_PARAM_BUFFERS_dataType,
        SPA_POD_CHOICE_FLAGS_Int((1 << SPA_DATA_MemFd) | (1 << SPA_DATA_MemPtr))));
    params[1] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &b, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type, SPA_POD_Id(SPA_META_Cursor),
        SPA_PARAM_META_size,
        SPA_POD_CHOICE_RANGE_Int(cursor_meta_size(64, 64), cursor_meta_size(1, 1), cursor_meta_size(256, 256))));
    pw_stream_update_params(self->stream, params, 2);
  }

  void end(std::string why) {
    if (closing || ended) return;
    ended = true;
    if (on_end) on_end(why);
  }

  static void on_state_changed(void* data, pw_stream_state old, pw_stream_state state, const char* error) {
    auto* self = static_cast<Impl*>(data);
    if (state == PW_STREAM_STATE_ERROR) {
      self->end(error && *error ? error : "the stream failed");
    } else if (state == PW_STREAM_STATE_UNCONNECTED && old != PW_STREAM_STATE_UNCONNECTED) {
      self->end("the stream was disconnected");
    }
  }

  // The portal's connection lost (the remote closed): nothing more comes.
  static void on_core_error(void* data, uint32_t id, int, int res, const char* message) {
    if (id != PW_ID_CORE || res != -EPIPE) return;
    static_cast<Impl*>(data)->end(message && *message ? message : "the connection to PipeWire was lost");
  }

  static void on_process(void* data) {
    auto* self = static_cast<Impl*>(data);
    pw_buffer* b = pw_stream_dequeue_buffer(self->stream);
    if (!b) return;
    const spa_data& d = b->buffer->datas[0];
    const std::uint32_t w = self->format.size.width, h = self->format.size.height;
    const std::uint32_t stride = d.chunk->stride > 0 ? std::uint32_t(d.chunk->stride) : w * 4;
    if (d.data && d.chunk->size > 0 && w > 0 && h > 0 && std::uint64_t(stride) * h <= d.maxsize) {
      Frame frame;
      if (auto* cursor = static_cast<spa_meta_cursor*>(
              spa_buffer_find_meta_data(b->buffer, SPA_META_Cursor, sizeof(spa_meta_cursor)));
          cursor && spa_meta_cursor_is_valid(cursor)) {
        frame.cursor = std::pair{cursor->position.x, cursor->position.y};
      }
      pack(static_cast<const std::uint8_t*>(d.data) + d.chunk->offset, stride, w, h, self->format.format,
           self->packed);
      frame.bgra = self->packed;
      frame.width = w, frame.height = h;
      self->on_frame(frame);
    }
    pw_stream_queue_buffer(self->stream, b);
  }
};

namespace {
const pw_stream_events kEvents = [] {
  pw_stream_events e{};
  e.version = PW_VERSION_STREAM_EVENTS;
  e.param_changed = &Stream::Impl::on_param_changed;
  e.process = &Stream::Impl::on_process;
  e.state_changed = &Stream::Impl::on_state_changed;
  return e;
}();
const pw_core_events kCoreEvents = [] {
  pw_core_events e{};
  e.version = PW_VERSION_CORE_EVENTS;
  e.error = &Stream::Impl::on_core_error;
  return e;
}();
}  // namespace

CaptureResult<std::unique_ptr<Stream>> open_pipewire_stream(base::UniqueFd remote, std::uint32_t node,
                                                           StreamCallbacks callbacks) {
  std::call_once(g_init, [] { pw_init(nullptr, nullptr); });
  auto impl = std::make_unique<Stream::Impl>();
  impl->on_frame = std::move(callbacks.on_frame);
  impl->on_end = std::move(callbacks.on_end);
  impl->loop = pw_thread_loop_new("pivra-pipewire", nullptr);
  if (!impl->loop) return std::unexpected(CaptureError::other("PipeWire: no loop"));
  impl->context = pw_context_new(pw_thread_loop_get_loop(impl->loop), nullptr, 0);
  if (!impl->context) return std::unexpected(CaptureError::other("PipeWire: no context"));
  if (pw_thread_loop_start(impl->loop) < 0) return std::unexpected(CaptureError::other("PipeWire: loop not started"));

  pw_thread_loop_lock(impl->loop);
  // PipeWire owns the socket from here on, also when connecting fails.
  impl->core = pw_context_connect_fd(impl->context, remote.release(), nullptr, 0);
  if (!impl->core) {
    pw_thread_loop_unlock(impl->loop);
    return std::unexpected(CaptureError::other("PipeWire: the portal's connection was refused"));
  }
  pw_core_add_listener(impl->core, &impl->core_listener, &kCoreEvents, impl.get());
  impl->stream = pw_stream_new(impl->core, "cobrune-screen",
                               pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY, "Capture",
                                                 PW_KEY_MEDIA_ROLE, "Screen", nullptr));
  if (!impl->stream) {
    pw_thread_loop_unlock(impl->loop);
    return std::unexpected(CaptureError::other("PipeWire: no stream"));
  }
  pw_stream_add_listener(impl->stream, &impl->listener, &kEvents, impl.get());
  std::uint8_t buffer[1024];
  spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof(buffer));
  spa_rectangle size = SPA_RECTANGLE(1920, 1080), min_size = SPA_RECTANGLE(1, 1), max_size = SPA_RECTANGLE(16384, 16384);
  spa_fraction rate = SPA_FRACTION(60, 1), min_rate = SPA_FRACTION(0, 1), max_rate = SPA_FRACTION(1000, 1);
  const spa_pod* params[1] = {static_cast<const spa_pod*>(spa_pod_builder_add_object(
      &b, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video),
      SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format,
      SPA_POD_CHOICE_ENUM_Id(5, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRA,
                             SPA_VIDEO_FORMAT_RGBx, SPA_VIDEO_FORMAT_RGBA),
      SPA_FORMAT_VIDEO_size, SPA_POD_CHOICE_RANGE_Rectangle(&size, &min_size, &max_size), SPA_FORMAT_VIDEO_framerate,
      SPA_POD_CHOICE_RANGE_Fraction(&rate, &min_rate, &max_rate)))};
  const int connected = pw_stream_connect(impl->stream, PW_DIRECTION_INPUT, node,
                                          pw_stream_flags(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS),
                                          params, 1);
  pw_thread_loop_unlock(impl->loop);
  if (connected < 0) return std::unexpected(CaptureError::other("PipeWire: the portal's stream could not be joined"));
  return std::make_unique<Stream>(std::move(impl));
}

Stream::Stream(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Stream::~Stream() = default;

}  // namespace pivra::capture::pipewire
