#include "record/live/sinks.h"

#include <fmt/format.h>

#include <sys/stat.h>

#include <cstdlib>
#include <thread>

#include "base/diag.h"

namespace pivra::live {

CameraPreview make_preview(std::span<const std::uint8_t> b, std::uint32_t w, std::uint32_t h) {
  const std::uint64_t m = std::max(w, h);
  const std::uint64_t need = std::uint64_t(w) * h * 4;  // cannot overflow in 64 bits
  if (m <= 320 || b.size() < need) return {{b.begin(), b.end()}, w, h};
  auto side = [&](std::uint32_t v) {
    auto s = std::uint32_t(std::uint64_t(v) * 320 / m);
    return s < 3 ? 2u : s;
  };
  CameraPreview p{{}, side(w), side(h)};
  p.bgra.assign(std::size_t(p.width) * p.height * 4, 0);
  for (std::uint32_t y = 0; y < p.height; ++y) {
    const std::uint64_t sy = std::uint64_t(y) * h / p.height;
    for (std::uint32_t x = 0; x < p.width; ++x) {
      const std::uint64_t sx = std::uint64_t(x) * w / p.width;
      const std::uint64_t src = (sy * w + sx) * 4;
      if (src + 4 > b.size()) continue;
      std::copy_n(&b[src], 4, &p.bgra[(std::size_t(y) * p.width + x) * 4]);
    }
  }
  return p;
}

bool TakeFailure::set(TakeStop failure) {
  std::lock_guard lock(mutex);
  if (stop) return false;
  stop = std::move(failure);
  return true;
}

std::optional<TakeStop> TakeFailure::get() {
  std::lock_guard lock(mutex);
  return stop;
}

void AudioAlignment::note(const capture::audio::AudioSampleNotice& notice) {
  (notice.track == capture::audio::AudioTrack::microphone ? mic : sys) = notice;
}

namespace {

std::uint64_t frames_ms(std::uint64_t frames, std::uint32_t rate) { return rate == 0 ? 0 : frames * 1000 / rate; }

}  // namespace

std::uint64_t AudioAlignment::inserted_ms() const {
  return frames_ms(mic.inserted_total, mic.sample_rate) + frames_ms(sys.inserted_total, sys.sample_rate);
}
std::uint64_t AudioAlignment::silence_runs() const { return mic.silence_runs + sys.silence_runs; }
std::uint64_t AudioAlignment::resampled_ms() const {
  return frames_ms(static_cast<std::uint64_t>(std::llabs(mic.resampled_total)), mic.sample_rate) +
         frames_ms(static_cast<std::uint64_t>(std::llabs(sys.resampled_total)), sys.sample_rate);
}

namespace {

// Never waits: a frame that finds the encoder busy is dropped, not queued.
std::optional<capture::AppendResult> try_encode(EncoderSlot& slot, const capture::CapturedFrame& frame,
                                                const char* failure_prefix, const FailureSink& fail) {
  std::unique_lock lock(slot.mutex, std::try_to_lock);
  if (!lock.owns_lock() || !slot.encoder) return std::nullopt;
  auto r = slot.encoder->write_frame(frame);
  if (!r) {
    diag::warn(fmt::format("{}{}", failure_prefix, r.error().message()));
    if (fail && slot.encoder->failed())
      fail(TakeStop::failed(r.error().message(), r.error().kind() == capture::CaptureError::Kind::DiskFull));
    return std::nullopt;
  }
  return *r;
}

}  // namespace

capture::FrameSink screen_frame_sink(SampleQueue samples, EncoderSlotPtr slot,
                                     std::shared_ptr<std::atomic<std::uint64_t>> counter, FailureSink fail) {
  return [samples = std::move(samples), slot = std::move(slot), counter = std::move(counter),
          fail = std::move(fail)](capture::CapturedFrame frame) {
    auto r = try_encode(*slot, frame, "encoding a video frame failed: ", fail);
    if (r && r->appended) {
      counter->store(r->index + 1);
      samples->send(VideoNotice{store::TrackKind::screen, r->index, frame.t_ns});
    }
  };
}

capture::FrameSink camera_frame_sink(SampleQueue samples, std::shared_ptr<std::atomic<bool>> enabled,
                                     std::shared_ptr<PreviewSlot> preview, EncoderSlotPtr slot,
                                     std::shared_ptr<std::atomic<std::uint64_t>> counter, FailureSink fail) {
  return [samples = std::move(samples), enabled = std::move(enabled), preview = std::move(preview),
          slot = std::move(slot), counter = std::move(counter), fail = std::move(fail)](capture::CapturedFrame frame) {
    if (!enabled->load()) return;
    {
      std::unique_lock lock(preview->mutex, std::try_to_lock);
      if (lock.owns_lock() && !preview->preview) {
        preview->preview = make_preview(frame.pixels(), frame.width, frame.height);
      }
    }
    auto r = try_encode(*slot, frame, "encoding a camera frame failed: ", fail);
    if (r && r->appended) {
      counter->store(r->index + 1);
      samples->send(VideoNotice{store::TrackKind::camera, r->index, frame.t_ns});
    }
  };
}

store::CaptureEvent to_store_event(const capture::CaptureEvent& event) {
  struct Visit {
    store::CaptureEvent operator()(const capture::CursorMove& m) const {
      return store::CaptureEvent::cursor_move(m.t_ms, m.x, m.y);
    }
    store::CaptureEvent operator()(const capture::Click& c) const {
      const store::MouseButton b =
          c.button == capture::MouseButton::right    ? store::MouseButton::right
          : c.button == capture::MouseButton::middle ? store::MouseButton::middle
                                                     : store::MouseButton::left;
      return store::CaptureEvent::click(c.t_ms, c.x, c.y, b);
    }
    store::CaptureEvent operator()(const capture::KeyPress& k) const {
      return store::CaptureEvent::key_press(k.t_ms, k.key);
    }
  };
  return std::visit(Visit{}, event);
}

capture::EventSink event_sink(EventQueue events, bool capture_keystrokes) {
  return [events = std::move(events), capture_keystrokes](capture::CaptureEvent event) {
    if (!capture_keystrokes && std::holds_alternative<capture::KeyPress>(event)) return;
    events->send(to_store_event(event));
  };
}

capture::audio::AudioNoticeSink audio_notice_sink(SampleQueue samples) {
  return [samples = std::move(samples)](const capture::audio::AudioSampleNotice& n) { samples->send(n); };
}

namespace {

void row_failed(const char* prefix, const store::SessionError& error, const FailureSink& fail) {
  diag::warn(fmt::format("{}{}", prefix, error.message()));
  using Kind = store::SessionError::Kind;
  if (fail && (error.kind == Kind::Database || error.kind == Kind::InsufficientDisk))
    fail(TakeStop::failed(error.message(), error.kind == Kind::InsufficientDisk));
}

}  // namespace

void drain_events(capture::Channel<store::CaptureEvent>& events, store::EventWriter& writer,
                  const FailureSink& fail) {
  while (auto e = events.try_recv()) {
    if (auto r = writer.append(*e); !r) row_failed("writing an event failed: ", r.error(), fail);
  }
}

void drain_samples(capture::Channel<SampleNotice>& samples, store::EventWriter& writer, AudioAlignment* alignment,
                   const FailureSink& fail) {
  while (auto n = samples.try_recv()) {
    std::expected<void, store::SessionError> r;
    if (const auto* v = std::get_if<VideoNotice>(&*n)) {
      r = writer.append_video_sample(v->track, v->index, v->t_ns);
    } else {
      const auto& a = std::get<capture::audio::AudioSampleNotice>(*n);
      if (alignment) alignment->note(a);
      const store::TrackKind track = a.track == capture::audio::AudioTrack::microphone
                                         ? store::TrackKind::mic_audio
                                         : store::TrackKind::system_audio;
      r = writer.append_audio_sample(track, a.t_ns, a.frames, a.sample_rate, a.channels);
    }
    if (!r) row_failed("writing a timeline sample failed: ", r.error(), fail);
  }
}

std::expected<std::optional<capture::VtMovEncoder>, std::string> take_encoder(EncoderSlotPtr slot) {
  if (slot.use_count() > 1) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  if (slot.use_count() > 1) return std::unexpected(std::string(kEncoderBusy));
  std::lock_guard lock(slot->mutex);
  return std::move(slot->encoder);
}

void bundle_size(const std::filesystem::path& folder, std::uint64_t& total) {
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code dir_ec;
    if (std::filesystem::is_directory(it->path(), dir_ec)) {  // follows links to folders
      bundle_size(it->path(), total);
      continue;
    }
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) == 0) total += std::uint64_t(st.st_size);
  }
}

std::uint64_t media_size(const std::filesystem::path& bundle) {
  std::uint64_t total = 0;
  for (std::string_view name : {base::bundle::kScreen, base::bundle::kCamera, base::bundle::kMicAudio,
                                base::bundle::kSystemAudio}) {
    struct stat st {};
    if (::lstat((bundle / name).c_str(), &st) == 0 && S_ISREG(st.st_mode)) total += std::uint64_t(st.st_size);
  }
  return total;
}

}  // namespace pivra::live
