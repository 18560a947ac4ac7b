// The export and still engines: movie frames from the track readers through
// the compositor into the movie writer, stills from memory to memory.

#include "media/export/export_engine.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>

#include "media/error_buffer.h"
#include "media/export/compositor.h"
#include "media/export/engines.h"
#include "media/export/movie_writer.h"
#include "media/export/pixels.h"
#include "media/export/still_tools.h"
#include "media/export/track_reader.h"

using pivra::media::Compositor;
using pivra::media::Picture;
using pivra::media::write_error;

namespace {

constexpr std::int32_t kStillMaxSide = 16384;

// A picture that follows the frames of one track: uploaded only when the
// reader hands out another frame (idle screens repeat theirs).
struct TrackPicture {
  std::optional<pivra::media::TrackReader> reader;
  std::unique_ptr<Picture> picture;
  double uploaded_pts = -1;
  bool uploaded = false;
  // Where the picture changed with the last frame lent into it.
  std::optional<Compositor::Inputs::Change> change;

  // Null when the track has nothing to show or the upload failed (drawn as black).
  const Picture* at(Compositor& compositor, double seconds) {
    if (!reader) return nullptr;
    const pivra::media::BgraFrame* frame = reader->frame_at(seconds);
    if (frame == nullptr) return nullptr;
    if (!picture) picture = compositor.picture();
    if (!uploaded || frame->pts != uploaded_pts) {
      const std::uint64_t before = uploaded ? picture->content() : 0;
      // The reader's frame stays as it is until this reader's next frame,
      // which is lent in its place before anything is drawn from it.
      uploaded = compositor.lend(*picture, frame->pixels, frame->width, frame->height, frame->bytes_per_row);
      uploaded_pts = frame->pts;
      const auto& c = frame->changed;
      change.reset();
      if (uploaded && before != 0) change = Compositor::Inputs::Change{before, c.x0, c.y0, c.x1, c.y1};
    }
    return uploaded ? picture.get() : nullptr;
  }
};

bool upload_picture(Compositor& compositor, std::unique_ptr<Picture>& picture, const std::uint8_t* bgra,
                    std::int32_t width, std::int32_t height, const char* label, char* err, std::int32_t err_len) {
  if (bgra == nullptr || width <= 0 || height <= 0) {
    write_error(err, err_len, std::string("invalid ") + label + " texture parameters");
    return false;
  }
  auto fresh = compositor.picture();
  if (!compositor.upload(*fresh, bgra, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height))) {
    write_error(err, err_len, std::string("could not create ") + label + " GPU texture");
    return false;
  }
  picture = std::move(fresh);
  return true;
}

pivra::media::CompositorKind kind_of(PivraCompositor compositor) {
  switch (compositor) {
    case PIVRA_COMPOSITOR_GPU: return pivra::media::CompositorKind::gpu;
    case PIVRA_COMPOSITOR_CPU: return pivra::media::CompositorKind::cpu;
    case PIVRA_COMPOSITOR_AUTOMATIC: break;
  }
  return pivra::media::CompositorKind::automatic;
}

}  // namespace

struct PivraExportEngineImpl {
  // Declared first, destroyed last: every picture below goes before its compositor.
  std::unique_ptr<Compositor> compositor;
  TrackPicture screen;
  TrackPicture camera;
  std::unique_ptr<Picture> background;
  std::unique_ptr<Picture> keystroke;
  std::unique_ptr<Picture> marks;
  std::unique_ptr<Picture> out;
  std::unique_ptr<Picture> frame_a;
  std::unique_ptr<Picture> frame_b;
  std::unique_ptr<pivra::media::MovieWriter> writer;
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  Compositor::Inputs inputs(const PivraUniforms& u, double screen_time, double camera_time) {
    Compositor::Inputs in;
    in.screen = screen.at(*compositor, screen_time);
    in.screen_opaque = screen.reader && screen.reader->opaque();
    in.screen_change = screen.change;
    // The camera movie is read only for frames that show it.
    if (u.has_camera != 0) in.camera = camera.at(*compositor, camera_time);
    in.camera_opaque = camera.reader && camera.reader->opaque();
    in.background = background.get();
    in.keystroke = keystroke.get();
    in.marks = marks.get();
    return in;
  }

  // Read back straight into the writer's queue, whose thread encodes it.
  bool append(const Picture& target, char* err, std::int32_t err_len) {
    auto buffer = writer->next_frame();
    if (!buffer) {
      write_error(err, err_len, buffer.error());
      return false;
    }
    if (!compositor->read(target, *buffer)) {
      write_error(err, err_len, "could not read the composed frame back");
      return false;
    }
    auto done = writer->commit();
    if (!done) {
      write_error(err, err_len, done.error());
      return false;
    }
    return true;
  }
};

struct PivraStillEngineImpl {
  pivra::media::CompositorKind kind = pivra::media::CompositorKind::automatic;
  pivra::media::StillTools tools;  // the compositor, the target drawn into and the screen picture
  std::unique_ptr<Picture> background;

  PivraStillEngineImpl() = default;
  PivraStillEngineImpl(const PivraStillEngineImpl&) = delete;
  PivraStillEngineImpl& operator=(const PivraStillEngineImpl&) = delete;
  // The pictures go first, then the compositor and target wait for the next still.
  ~PivraStillEngineImpl() {
    background.reset();
    pivra::media::still_tools().give_back(kind, std::move(tools));
  }
};

namespace {

// The readers, the compositor and the writer of an export engine; `writer`
// says where its frames go, the rest is filled in here.
PivraExportEngineImpl* open_engine(const char* screen_path, const char* camera_path, int32_t width, int32_t height,
                                   int32_t fps, PivraCompositor compositor,
                                   pivra::media::MovieWriter::Options writer_options, char* err, int32_t err_len) {
  if (screen_path == nullptr || *screen_path == '\0') {
    write_error(err, err_len, "path is empty");
    return nullptr;
  }
  const std::int32_t even_width = width & ~1;
  const std::int32_t even_height = height & ~1;
  if (even_width < 2 || even_height < 2) {
    write_error(err, err_len, "invalid output size");
    return nullptr;
  }
  auto engine = std::make_unique<PivraExportEngineImpl>();
  engine->width = static_cast<std::uint32_t>(even_width);
  engine->height = static_cast<std::uint32_t>(even_height);

  auto screen = pivra::media::TrackReader::open(screen_path);
  if (!screen) {
    const std::string message = screen.error().message();
    write_error(err, err_len, message.empty() ? "could not open screen track (need MOV/MP4)" : message);
    return nullptr;
  }
  engine->screen.reader.emplace(std::move(*screen));
  if (camera_path != nullptr && *camera_path != '\0') {
    // A camera that cannot be read leaves the frames without camera pictures.
    if (auto camera = pivra::media::TrackReader::open(camera_path)) {
      engine->camera.reader.emplace(std::move(*camera));
    }
  }

  auto made = pivra::media::open_compositor(kind_of(compositor));
  if (!made) {
    write_error(err, err_len, made.error());
    return nullptr;
  }
  engine->compositor = std::move(*made);
  engine->out = engine->compositor->target(engine->width, engine->height);
  if (!engine->out) {
    write_error(err, err_len, "could not create output GPU texture");
    return nullptr;
  }

  writer_options.width = engine->width;
  writer_options.height = engine->height;
  writer_options.fps = fps > 0 ? fps : 30;
  writer_options.encoder_threads = pivra::media::export_encoder_threads(engine->compositor->shades_on_cpu());
  auto writer = pivra::media::MovieWriter::open(writer_options);
  if (!writer) {
    write_error(err, err_len, writer.error());
    return nullptr;
  }
  engine->writer = std::move(*writer);
  return engine.release();
}

}  // namespace

extern "C" {

PivraExportEngineImpl* pivra_export_open(const char* screen_path, const char* camera_path,
                                         const char* output_path, int32_t width, int32_t height,
                                         int32_t fps, int32_t bitrate_kbps, bool mov,
                                         PivraExportCodec codec, char* err, int32_t err_len) {
  return pivra_export_open_with(screen_path, camera_path, output_path, width, height, fps, bitrate_kbps, mov, codec,
                                PIVRA_COMPOSITOR_AUTOMATIC, err, err_len);
}

PivraExportEngineImpl* pivra_export_open_with(const char* screen_path, const char* camera_path,
                                              const char* output_path, int32_t width, int32_t height,
                                              int32_t fps, int32_t bitrate_kbps, bool mov,
                                              PivraExportCodec codec, PivraCompositor compositor, char* err,
                                              int32_t err_len) {
  if (output_path == nullptr || *output_path == '\0' || codec == PIVRA_EXPORT_CODEC_RAW_I420 ||
      codec == PIVRA_EXPORT_CODEC_RAW_BGRA) {
    write_error(err, err_len, output_path == nullptr || *output_path == '\0' ? "path is empty"
                                                                             : "raw frames are written to a stream");
    return nullptr;
  }
  pivra::media::MovieWriter::Options options;
  options.path = output_path;
  options.bitrate_kbps = bitrate_kbps;
  options.mov = mov;
  options.codec = codec;
  return open_engine(screen_path, camera_path, width, height, fps, compositor, options, err, err_len);
}

PivraExportEngineImpl* pivra_export_open_stream(const char* screen_path, const char* camera_path, int32_t fd,
                                                int32_t width, int32_t height, int32_t fps, PivraExportCodec codec,
                                                PivraCompositor compositor, char* err, int32_t err_len) {
  if (fd < 0 || (codec != PIVRA_EXPORT_CODEC_RAW_I420 && codec != PIVRA_EXPORT_CODEC_RAW_BGRA)) {
    write_error(err, err_len, fd < 0 ? "no stream to write to" : "a stream takes raw frames");
    return nullptr;
  }
  pivra::media::MovieWriter::Options options;
  options.stream_fd = fd;
  options.codec = codec;
  return open_engine(screen_path, camera_path, width, height, fps, compositor, options, err, err_len);
}

bool pivra_export_render_frame(PivraExportEngineImpl* handle, const PivraUniforms* uniforms,
                               char* err, int32_t err_len, double screen_time,
                               double camera_time) {
  if (handle == nullptr || uniforms == nullptr) {
    write_error(err, err_len, "export engine is not open");
    return false;
  }
  const auto inputs = handle->inputs(*uniforms, screen_time, camera_time);
  if (!handle->compositor->compose(*handle->out, *uniforms, inputs)) {
    write_error(err, err_len, "GPU composite pass failed");
    return false;
  }
  return handle->append(*handle->out, err, err_len);
}

bool pivra_export_render_blend(PivraExportEngineImpl* handle, const PivraUniforms* a,
                               const PivraUniforms* b, int32_t mode, char* err, int32_t err_len,
                               double screen_time_a, double camera_time_a, double screen_time_b,
                               double camera_time_b, float progress) {
  if (handle == nullptr || a == nullptr || b == nullptr) {
    write_error(err, err_len, "export engine is not open");
    return false;
  }
  Compositor& compositor = *handle->compositor;
  if (!handle->frame_a) handle->frame_a = compositor.target(handle->width, handle->height);
  if (!handle->frame_b) handle->frame_b = compositor.target(handle->width, handle->height);
  if (!handle->frame_a || !handle->frame_b) {
    write_error(err, err_len, "could not create blend GPU textures");
    return false;
  }
  // A's screen picture is consumed by its pass before B's frame replaces it.
  if (!compositor.compose(*handle->frame_a, *a, handle->inputs(*a, screen_time_a, camera_time_a)) ||
      !compositor.compose(*handle->frame_b, *b, handle->inputs(*b, screen_time_b, camera_time_b))) {
    write_error(err, err_len, "GPU composite pass failed");
    return false;
  }
  pivra::compositor::MixUniforms mix;
  mix.mode = mode;
  mix.progress = progress;
  mix.out_size[0] = static_cast<float>(handle->width);
  mix.out_size[1] = static_cast<float>(handle->height);
  if (!compositor.mix(*handle->out, mix, *handle->frame_a, *handle->frame_b)) {
    write_error(err, err_len, "GPU mix pass failed");
    return false;
  }
  return handle->append(*handle->out, err, err_len);
}

bool pivra_export_key_frame_next(PivraExportEngineImpl* handle) {
  if (handle == nullptr || !handle->writer) return false;
  handle->writer->key_frame_next();
  return true;
}

bool pivra_export_set_background(PivraExportEngineImpl* handle, const uint8_t* bgra,
                                 int32_t width, int32_t height, char* err, int32_t err_len) {
  if (handle == nullptr) {
    write_error(err, err_len, "invalid background texture parameters");
    return false;
  }
  return upload_picture(*handle->compositor, handle->background, bgra, width, height, "background", err,
                        err_len);
}

bool pivra_export_set_keystroke(PivraExportEngineImpl* handle, const uint8_t* bgra, int32_t width,
                                int32_t height, char* err, int32_t err_len) {
  if (handle == nullptr) {
    write_error(err, err_len, "invalid keystroke texture parameters");
    return false;
  }
  return upload_picture(*handle->compositor, handle->keystroke, bgra, width, height, "keystroke", err,
                        err_len);
}

bool pivra_export_set_marks(PivraExportEngineImpl* handle, const uint8_t* bgra, int32_t width, int32_t height,
                            char* err, int32_t err_len) {
  if (handle == nullptr) {
    write_error(err, err_len, "invalid marks texture parameters");
    return false;
  }
  return upload_picture(*handle->compositor, handle->marks, bgra, width, height, "marks", err, err_len);
}

bool pivra_export_finish(PivraExportEngineImpl* handle, char* err, int32_t err_len) {
  if (handle == nullptr) return true;
  auto done = handle->writer->finish();
  if (!done) {
    write_error(err, err_len, done.error().empty() ? "unknown export error" : done.error());
    return false;
  }
  return true;
}

void pivra_export_free(PivraExportEngineImpl* handle) { delete handle; }

uint64_t pivra_export_frames(const PivraExportEngineImpl* handle) {
  return handle != nullptr ? handle->writer->frames() : 0;
}

PivraStillEngineImpl* pivra_still_open(int32_t width, int32_t height, char* err, int32_t err_len) {
  return pivra_still_open_with(width, height, PIVRA_COMPOSITOR_AUTOMATIC, err, err_len);
}

PivraStillEngineImpl* pivra_still_open_with(int32_t width, int32_t height, PivraCompositor compositor, char* err,
                                            int32_t err_len) {
  if (width < 1 || width > kStillMaxSide || height < 1 || height > kStillMaxSide) {
    write_error(err, err_len, "invalid still output size");
    return nullptr;
  }
  auto made = pivra::media::still_tools().take(kind_of(compositor), static_cast<std::uint32_t>(width),
                                               static_cast<std::uint32_t>(height));
  if (!made) {
    write_error(err, err_len, made.error());
    return nullptr;
  }
  auto engine = std::make_unique<PivraStillEngineImpl>();
  engine->kind = kind_of(compositor);
  engine->tools = std::move(*made);
  return engine.release();
}

int32_t pivra_still_set_background(PivraStillEngineImpl* handle, const uint8_t* bgra,
                                   int32_t width, int32_t height, char* err, int32_t err_len) {
  if (handle == nullptr || bgra == nullptr || width <= 0 || height <= 0) {
    write_error(err, err_len, "invalid background texture parameters");
    return 1;
  }
  return upload_picture(*handle->tools.compositor, handle->background, bgra, width, height, "background", err,
                        err_len)
             ? 0
             : 2;
}

int32_t pivra_still_render_pixels(PivraStillEngineImpl* handle, const uint8_t* source_bgra,
                                  int32_t source_width, int32_t source_height,
                                  const PivraUniforms* uniforms, uint8_t* out_bgra, char* err,
                                  int32_t err_len) {
  if (handle == nullptr || source_bgra == nullptr || uniforms == nullptr || out_bgra == nullptr ||
      source_width <= 0 || source_height <= 0) {
    write_error(err, err_len, "invalid still render parameters");
    return 1;
  }
  Compositor& compositor = *handle->tools.compositor;
  // Lent: the CPU compositor reads the caller's pixels where they are, for this render alone.
  auto& source = handle->tools.source;
  if (!source) source = compositor.picture();
  if (!compositor.lend(*source, source_bgra, static_cast<std::uint32_t>(source_width),
                       static_cast<std::uint32_t>(source_height))) {
    write_error(err, err_len, "could not create still frame GPU texture");
    return 2;
  }
  Compositor::Inputs inputs;
  inputs.screen = source.get();
  // An opaque screen hides what lies under the card's interior, which is then not drawn.
  inputs.screen_opaque = pivra::media::every_pixel_opaque(
      source_bgra, static_cast<std::size_t>(source_width) * static_cast<std::size_t>(source_height));
  inputs.background = handle->background.get();
  const bool drawn = compositor.compose(*handle->tools.target, *uniforms, inputs) &&
                     compositor.read(*handle->tools.target, out_bgra);
  if (!drawn) {
    write_error(err, err_len, "GPU composite pass failed");
    return 2;
  }
  return 0;
}

void pivra_still_close(PivraStillEngineImpl* handle) { delete handle; }

}  // extern "C"
