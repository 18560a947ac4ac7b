// The stage's composed frame: the export's compositor drawing at the
// stage's size, the last frame kept while nothing it shows changes, and the
// next frame of a playing preview composed ahead on a thread of its own.

#include <condition_variable>
#include <stop_token>
#include <thread>

#include <QImage>
#include <fmt/format.h>

#include "base/diag.h"
#include "base/thread_name.h"
#include "base/thread_raise/thread_raise.h"
#include "gui/paint.h"
#include "media/export/engines.h"
#include "ui/editor/preview_image.h"
#include "ui/editor/stage/stage.h"

namespace pivra::editor::stage {

namespace {

bool same_mix(const compositor::MixUniforms& x, const compositor::MixUniforms& y) {
  return x.mode == y.mode && x.progress == y.progress && x.out_size[0] == y.out_size[0] &&
         x.out_size[1] == y.out_size[1];
}

}  // namespace

// A thread's turn with the compositor: `mutex_` held, and at the end the
// compositor let go for the other thread.
struct Picture::Turn {
  explicit Turn(Picture& p) : picture(p), lock(p.mutex_) {}
  ~Turn() { picture.leave_locked(); }
  Turn(const Turn&) = delete;
  Turn& operator=(const Turn&) = delete;
  Picture& picture;
  std::lock_guard<std::mutex> lock;
};

// The thread that composes ahead, and the one request it has not started.
struct Picture::Worker {
  std::mutex mutex;
  std::condition_variable_any wake;
  std::optional<Composed> request;
  Picture::Then then;  // the request's
  // The UI thread's alone: what it asked last, not to ask it twice.
  std::optional<Composed> asked;
  // Last: told to stop and joined first as the worker goes.
  std::jthread thread;
};

bool Picture::Composed::same_inputs(const Composed& asked) const {
  if (!(uniforms == asked.uniforms) || screen != asked.screen || camera != asked.camera ||
      partner != asked.partner || width != asked.width || height != asked.height || background != asked.background ||
      blend.has_value() != asked.blend.has_value())
    return false;
  return !blend || (blend->first == asked.blend->first && same_mix(blend->second, asked.blend->second));
}

Picture::Picture() = default;
Picture::~Picture() = default;

bool Picture::open() {
  if (compositor_) return true;
  if (failed_) return false;
  auto opened = media::open_compositor(media::CompositorKind::automatic);
  if (!opened) {
    diag::log(fmt::format("stage: no compositor: {}", opened.error()));
    failed_ = true;
    return false;
  }
  compositor_ = std::move(*opened);
  screen_ = compositor_->picture();
  camera_ = compositor_->picture();
  background_ = compositor_->picture();
  diag::log(fmt::format("stage: composing on {}", compositor_->renderer()));
  return true;
}

void Picture::leave_locked() {
  // A GL context is current on one thread at a time: once the worker runs,
  // whichever thread drew lets go of it for the other.
  if (worker_ && compositor_) compositor_->leave_thread();
}

void Picture::forget_locked() {
  ahead_.reset();
  kept_ = {};
  if (worker_) {
    std::lock_guard lock(worker_->mutex);
    worker_->request.reset();
    worker_->then = nullptr;
    worker_->asked.reset();
  }
}

void Picture::set_device_ratio(float ratio) {
  if (device_ratio_.load() == ratio) return;
  const Turn turn(*this);
  device_ratio_ = ratio;
  forget_locked();
}

bool Picture::set_marks(const RgbaImage& marks) {
  const Turn turn(*this);
  if (!open()) return false;
  if (!marks_) marks_ = compositor_->picture();
  forget_locked();
  if (marks.width == 0 || marks.height == 0) return true;  // no mark reads it
  const auto bgra = media::rgba_to_bgra(marks.pixels, marks.width, marks.height, "stage marks");
  return bgra && compositor_->upload(*marks_, bgra->data(), marks.width, marks.height);
}

bool Picture::set_background(BackgroundKey key, const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height) {
  const Turn turn(*this);
  if (!open()) return false;
  const auto bgra = media::rgba_to_bgra({rgba, std::size_t{width} * height * 4}, width, height, "stage background");
  has_background_ = bgra && compositor_->upload(*background_, bgra->data(), width, height);
  background_of_ = std::move(key);
  forget_locked();
  return has_background_;
}

void Picture::lend(media::Picture& into, const Image& from, Image& held) {
  if (from == held) return;
  held = from;
  if (!from) return;
  const QImage& img = from->image;
  if (img.depth() != 32) return;
  compositor_->lend(into, img.constBits(), static_cast<std::uint32_t>(img.width()),
                    static_cast<std::uint32_t>(img.height()), static_cast<std::uint32_t>(img.bytesPerLine()));
}

bool Picture::ensure_target(std::unique_ptr<media::Picture>& target, std::uint32_t width, std::uint32_t height) {
  if (!target || target->width() != width || target->height() != height) target = compositor_->target(width, height);
  return target != nullptr;
}

bool Picture::draw(const media::Picture& target, const scene::Uniforms& uniforms, const media::Picture* screen,
                   bool use_background, bool ahead) {
  media::Compositor::Inputs in;
  in.calling_thread_only = ahead;
  in.screen = screen;
  in.camera = camera_src_ ? camera_.get() : nullptr;
  in.background = use_background ? background_.get() : nullptr;
  in.marks = marks_.get();
  in.screen_opaque = true;
  // A camera picture without alpha hides what lies under the bubble's inside.
  in.camera_opaque = camera_src_ && !camera_src_->image.hasAlphaChannel();
  return compositor_->compose(target, uniforms, in);
}

Image Picture::read_out(const media::Picture& target, std::uint32_t width, std::uint32_t height) {
  // Into a buffer of the pool: a frame a picture, 60 a second while playing.
  std::vector<std::uint8_t> pixels = pictures_->take(std::size_t{width} * height * 4);
  if (!compositor_->read(target, pixels.data())) {
    pictures_->give_back(std::move(pixels));
    return nullptr;
  }
  ++composed_;
  return pooled_image(std::move(pixels), pictures_, static_cast<int>(width), static_cast<int>(height),
                      QImage::Format_ARGB32_Premultiplied, device_ratio_.load());
}

Image Picture::compose_locked(const Composed& asked, bool ahead) {
  if (!open()) return nullptr;
  lend(*screen_, asked.screen, screen_src_);
  lend(*camera_, asked.camera, camera_src_);
  if (!ensure_target(target_, asked.width, asked.height)) return nullptr;
  if (!draw(*target_, asked.uniforms, screen_src_ ? screen_.get() : nullptr, asked.background, ahead)) return nullptr;
  return read_out(*target_, asked.width, asked.height);
}

Image Picture::compose(const scene::Uniforms& uniforms, const Image& screen, const Image& camera,
                       std::uint32_t width, std::uint32_t height, bool use_background) {
  if (width == 0 || height == 0 || failed_) return nullptr;
  Composed asked{uniforms, screen, camera, nullptr, width, height, use_background && has_background_, {}, nullptr};
  if (kept_.holds(asked)) return kept_.picture;
  if (worker_) {
    // Asked now: not worth starting on the worker any more.
    std::lock_guard lock(worker_->mutex);
    if (worker_->request && worker_->request->same_inputs(asked)) {
      worker_->request.reset();
      worker_->then = nullptr;
    }
  }
  const Turn turn(*this);  // waits for the worker's compose under way
  if (ahead_ && ahead_->holds(asked)) {
    kept_ = std::move(*ahead_);
    ahead_.reset();
    ++taken_ahead_;
    return kept_.picture;
  }
  asked.picture = compose_locked(asked, false);
  kept_ = asked;
  return kept_.picture;
}

void Picture::compose_ahead(const scene::Uniforms& uniforms, const Image& screen, const Image& camera,
                            std::uint32_t width, std::uint32_t height, bool use_background, Then then) {
  if (width == 0 || height == 0 || failed_) return;
  Composed asked{uniforms, screen, camera, nullptr, width, height, use_background && has_background_, {}, nullptr};
  if (!worker_) {
    {
      // From now on two threads take turns with the compositor.
      std::lock_guard lock(mutex_);
      if (compositor_) compositor_->leave_thread();
    }
    worker_ = std::make_unique<Worker>();
    worker_->thread = std::jthread([this, w = worker_.get()](std::stop_token stop) {
      base::set_current_thread_name("pivra-stage");
      base::raise_current_thread();  // each played frame is composed here
      for (;;) {
        Composed job;
        Then then;
        {
          std::unique_lock lock(w->mutex);
          if (!w->wake.wait(lock, stop, [w] { return w->request.has_value(); }) || stop.stop_requested()) return;
          job = std::move(*w->request);
          then = std::exchange(w->then, nullptr);
          w->request.reset();
        }
        Image done;
        {
          const Turn turn(*this);
          job.picture = compose_locked(job, true);
          done = job.picture;
          if (job.picture) ahead_ = std::move(job);
        }
        if (done && then) then(done);
      }
    });
  }
  if (kept_.holds(asked)) return;
  {
    std::lock_guard lock(worker_->mutex);
    if (worker_->asked && worker_->asked->same_inputs(asked)) return;
    worker_->asked = asked;
    worker_->request = std::move(asked);
    worker_->then = std::move(then);
  }
  worker_->wake.notify_one();
}

Image Picture::compose_blend(const scene::Uniforms& a_uniforms, const Image& a_screen,
                             const scene::Uniforms& b_uniforms, const Image& b_screen, const Image& camera,
                             const compositor::MixUniforms& mix, std::uint32_t width, std::uint32_t height,
                             bool use_background) {
  if (width == 0 || height == 0 || failed_ || !a_screen || !b_screen) return nullptr;
  Composed asked{a_uniforms, a_screen,  camera, b_screen, width, height, use_background && has_background_,
                 std::pair{b_uniforms, mix}, nullptr};
  if (kept_.holds(asked)) return kept_.picture;
  const Turn turn(*this);
  if (!open()) return nullptr;
  if (!partner_) partner_ = compositor_->picture();
  lend(*screen_, a_screen, screen_src_);
  lend(*partner_, b_screen, partner_src_);
  lend(*camera_, camera, camera_src_);
  if (!ensure_target(target_a_, width, height) || !ensure_target(target_b_, width, height) ||
      !ensure_target(target_, width, height))
    return nullptr;
  if (!draw(*target_a_, a_uniforms, screen_.get(), asked.background, false) ||
      !draw(*target_b_, b_uniforms, partner_.get(), asked.background, false) ||
      !compositor_->mix(*target_, mix, *target_a_, *target_b_))
    return nullptr;
  asked.picture = read_out(*target_, width, height);
  kept_ = asked;
  return kept_.picture;
}

}  // namespace pivra::editor::stage
