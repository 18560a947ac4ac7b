#include "capture/audio/pulse_client.h"

#include <pulse/pulseaudio.h>

#include <charconv>

#include <fmt/format.h>

namespace pivra::capture::audio {
namespace {

using Clock = std::chrono::steady_clock;
constexpr std::chrono::milliseconds kPumpSlice{100};
constexpr pa_usec_t kFragmentUsec = 20'000;

pa_sample_format_t pa_format(SampleFormat format) {
  return format == SampleFormat::f32 ? PA_SAMPLE_FLOAT32NE : PA_SAMPLE_S16NE;
}

std::string timeout_text(std::chrono::milliseconds timeout) {
  return fmt::format("the sound server did not answer within {} ms", timeout.count());
}

}  // namespace

struct PulseState {
  pa_mainloop* loop = nullptr;
  pa_context* context = nullptr;
  pa_stream* stream = nullptr;
  PulseFormat format;
  PulseData on_data;

  ~PulseState() {
    if (stream != nullptr) {
      pa_stream_set_read_callback(stream, nullptr, nullptr);
      pa_stream_disconnect(stream);
      pa_stream_unref(stream);
    }
    if (context != nullptr) {
      pa_context_disconnect(context);
      pa_context_unref(context);
    }
    if (loop != nullptr) pa_mainloop_free(loop);
  }

  std::string context_error() const { return pa_strerror(pa_context_errno(context)); }

  void iterate(std::chrono::milliseconds wait) {
    if (pa_mainloop_prepare(loop, static_cast<int>(wait.count() * 1000)) < 0) return;
    if (pa_mainloop_poll(loop) < 0) return;
    pa_mainloop_dispatch(loop);
  }

  // Runs the loop until `done`; false when the deadline passed first.
  template <class Done>
  bool run_until(Done done, Clock::time_point deadline) {
    while (!done()) {
      const auto now = Clock::now();
      if (now >= deadline) return false;
      iterate(std::min(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now) +
                           std::chrono::milliseconds(1),
                       kPumpSlice));
    }
    return true;
  }

  // Waits for an introspection reply; false on time-out.
  bool wait_operation(pa_operation* op, Clock::time_point deadline) {
    if (op == nullptr) return false;
    const bool done = run_until([&] { return pa_operation_get_state(op) != PA_OPERATION_RUNNING; }, deadline);
    if (!done) pa_operation_cancel(op);
    pa_operation_unref(op);
    return done;
  }

  // Connects within the deadline; the failure's text, if any.
  std::optional<std::string> connect(const std::optional<std::string>& server, Clock::time_point deadline,
                                     std::chrono::milliseconds timeout) {
    loop = pa_mainloop_new();
    if (loop == nullptr) return "out of memory";
    context = pa_context_new(pa_mainloop_get_api(loop), "Cobrune");
    if (context == nullptr) return "out of memory";
    if (pa_context_connect(context, server ? server->c_str() : nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
      return context_error();
    }
    pa_context_state_t cstate = PA_CONTEXT_UNCONNECTED;
    const bool settled = run_until(
        [&] {
          cstate = pa_context_get_state(context);
          return cstate == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(cstate);
        },
        deadline);
    if (!settled) return timeout_text(timeout);
    if (cstate != PA_CONTEXT_READY) return context_error();
    return std::nullopt;
  }

  struct ServerNames {
    std::string source, sink;
  };
  // The default input and output; nothing on time-out.
  std::optional<ServerNames> server_names(Clock::time_point deadline) {
    ServerNames names;
    const bool answered = wait_operation(
        pa_context_get_server_info(
            context,
            [](pa_context*, const pa_server_info* info, void* user) {
              auto* out = static_cast<ServerNames*>(user);
              if (info == nullptr) return;
              out->source = info->default_source_name ? info->default_source_name : "";
              out->sink = info->default_sink_name ? info->default_sink_name : "";
            },
            &names),
        deadline);
    if (!answered) return std::nullopt;
    return names;
  }

  struct SourceInfo {
    std::optional<pa_sample_spec> spec;  // none: no such source
    std::string bus;                     // "device.bus", e.g. "usb", "pci", "bluetooth"
  };
  // Nothing on time-out.
  std::optional<SourceInfo> source_info(const std::string& name, Clock::time_point deadline) {
    SourceInfo source;
    const bool got = wait_operation(
        pa_context_get_source_info_by_name(
            context, name.c_str(),
            [](pa_context*, const pa_source_info* info, int eol, void* user) {
              if (eol != 0 || info == nullptr) return;
              auto* out = static_cast<SourceInfo*>(user);
              out->spec = info->sample_spec;
              if (const char* bus = pa_proplist_gets(info->proplist, PA_PROP_DEVICE_BUS)) out->bus = bus;
            },
            &source),
        deadline);
    if (!got) return std::nullopt;
    return source;
  }

  struct AppStream {
    std::uint32_t index = 0;  // the sink input
    std::string sink;         // where it plays
  };
  // The first playback stream of `app`; nothing when it plays none (or on time-out).
  std::optional<AppStream> app_stream(const std::string& app, Clock::time_point deadline) {
    struct Search {
      const std::string& app;
      std::optional<AppStream> found;
      std::uint32_t sink_index = PA_INVALID_INDEX;
    } search{app, std::nullopt};
    const bool listed = wait_operation(
        pa_context_get_sink_input_info_list(
            context,
            [](pa_context*, const pa_sink_input_info* info, int eol, void* user) {
              auto* s = static_cast<Search*>(user);
              if (eol != 0 || info == nullptr || s->found) return;
              for (const char* key : {PA_PROP_APPLICATION_PROCESS_BINARY, PA_PROP_APPLICATION_NAME,
                                      PA_PROP_APPLICATION_ID}) {
                const char* value = pa_proplist_gets(info->proplist, key);
                if (value != nullptr && s->app == value) {
                  s->found = AppStream{info->index, {}};
                  s->sink_index = info->sink;
                  return;
                }
              }
            },
            &search),
        deadline);
    if (!listed || !search.found) return std::nullopt;
    const bool named = wait_operation(
        pa_context_get_sink_info_by_index(
            context, search.sink_index,
            [](pa_context*, const pa_sink_info* info, int eol, void* user) {
              if (eol == 0 && info != nullptr && info->name) static_cast<Search*>(user)->found->sink = info->name;
            },
            &search),
        deadline);
    if (!named || search.found->sink.empty()) return std::nullopt;
    return search.found;
  }

  static void on_read(pa_stream* stream, std::size_t, void* user) {
    auto* self = static_cast<PulseState*>(user);
    while (pa_stream_readable_size(stream) > 0) {
      const void* data = nullptr;
      std::size_t bytes = 0;
      if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0) return;
      self->on_data(static_cast<const std::uint8_t*>(data), bytes);
      pa_stream_drop(stream);
    }
  }
};

namespace {

// A record stream set up and ready, pumped by `run`.
class PulseStream final : public PulseCapture {
 public:
  explicit PulseStream(std::unique_ptr<PulseState> state) : state_(std::move(state)) {}

  const PulseFormat& format() const override { return state_->format; }

  std::optional<std::string> run(std::stop_token stop, const std::function<void()>& tick) override {
    PulseState::on_read(state_->stream, 0, state_.get());  // what arrived while the stream was set up
    while (!stop.stop_requested()) {
      state_->iterate(kPumpSlice);
      if (tick) tick();
      if (!PA_STREAM_IS_GOOD(pa_stream_get_state(state_->stream)) ||
          !PA_CONTEXT_IS_GOOD(pa_context_get_state(state_->context))) {
        return state_->context_error();
      }
    }
    return std::nullopt;
  }

 private:
  std::unique_ptr<PulseState> state_;
};

}  // namespace

std::expected<std::unique_ptr<PulseCapture>, PulseFailure> open_pulse_capture(const PulseRequest& request,
                                                                               PulseData on_data) {
  using Stage = PulseFailure::Stage;
  const auto deadline = Clock::now() + request.setup_timeout;
  auto state = std::make_unique<PulseState>();
  state->on_data = std::move(on_data);
  if (auto failed = state->connect(request.server, deadline, request.setup_timeout)) {
    return std::unexpected(PulseFailure{Stage::connect, *failed});
  }
  const auto names = state->server_names(deadline);
  if (!names) return std::unexpected(PulseFailure{Stage::device_info, timeout_text(request.setup_timeout)});
  const bool want_monitor = request.device == PulseRequest::Device::default_sink_monitor;
  if ((want_monitor ? names->sink : names->source).empty()) {
    return std::unexpected(PulseFailure{Stage::no_device, want_monitor ? "no default output" : "no default input"});
  }
  std::string device = want_monitor ? names->sink + ".monitor" : names->source;
  std::optional<std::uint32_t> app_stream;
  if (want_monitor && request.app) {
    const auto playing = state->app_stream(*request.app, deadline);
    if (!playing) return std::unexpected(PulseFailure{Stage::no_app, "no running app found (" + *request.app + ")"});
    device = playing->sink + ".monitor";
    app_stream = playing->index;
  }

  PulseFormat format;
  if (request.format) {
    format = *request.format;
  } else {
    const auto source = state->source_info(device, deadline);
    if (!source) return std::unexpected(PulseFailure{Stage::device_info, timeout_text(request.setup_timeout)});
    if (!source->spec) return std::unexpected(PulseFailure{Stage::device_info, state->context_error()});
    format.rate = source->spec->rate;
    format.channels = source->spec->channels;
    // Other formats (24- and 32-bit integers, A-law...) are converted by the server.
    format.format = source->spec->format == PA_SAMPLE_S16NE ? SampleFormat::s16 : SampleFormat::f32;
  }
  state->format = format;

  const pa_sample_spec spec{pa_format(format.format), format.rate, static_cast<std::uint8_t>(format.channels)};
  if (!pa_sample_spec_valid(&spec)) {
    return std::unexpected(PulseFailure{Stage::create_stream, "invalid sample format"});
  }
  state->stream = pa_stream_new(state->context, request.stream_name.c_str(), &spec, nullptr);
  if (state->stream == nullptr) return std::unexpected(PulseFailure{Stage::create_stream, state->context_error()});
  if (app_stream && pa_stream_set_monitor_stream(state->stream, *app_stream) < 0) {
    return std::unexpected(PulseFailure{Stage::create_stream, state->context_error()});
  }
  pa_buffer_attr attr{};
  attr.maxlength = static_cast<std::uint32_t>(-1);
  attr.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(kFragmentUsec, &spec));
  if (pa_stream_connect_record(state->stream, device.c_str(), &attr, PA_STREAM_ADJUST_LATENCY) < 0) {
    return std::unexpected(PulseFailure{Stage::start_stream, state->context_error()});
  }
  pa_stream_state_t sstate = PA_STREAM_UNCONNECTED;
  const bool ready = state->run_until(
      [&] {
        sstate = pa_stream_get_state(state->stream);
        return sstate == PA_STREAM_READY || !PA_STREAM_IS_GOOD(sstate);
      },
      deadline);
  if (!ready) return std::unexpected(PulseFailure{Stage::start_stream, timeout_text(request.setup_timeout)});
  if (sstate != PA_STREAM_READY) return std::unexpected(PulseFailure{Stage::start_stream, state->context_error()});
  // Blocks are handed on only from `run`, once the caller knows the stream's format.
  pa_stream_set_read_callback(state->stream, &PulseState::on_read, state.get());
  return std::unique_ptr<PulseCapture>(std::make_unique<PulseStream>(std::move(state)));
}

SoundSources pulse_sound_sources(const std::optional<std::string>& server, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  PulseState state;
  if (auto failed = state.connect(server, deadline, timeout)) return SoundSources{std::move(*failed)};
  const auto names = state.server_names(deadline);
  if (!names) return SoundSources{timeout_text(timeout)};
  SoundSources found;
  found.input = !names->source.empty();
  found.output = !names->sink.empty();
  if (found.input) {
    const auto source = state.source_info(names->source, deadline);
    found.input_is_bluetooth = source && source->bus == "bluetooth";
  }
  return found;
}

std::expected<std::vector<PlaybackApp>, PulseFailure> pulse_playback_apps(const std::optional<std::string>& server,
                                                                           std::chrono::milliseconds timeout) {
  using Stage = PulseFailure::Stage;
  const auto deadline = Clock::now() + timeout;
  PulseState state;
  if (auto failed = state.connect(server, deadline, timeout)) return std::unexpected(PulseFailure{Stage::connect, *failed});
  std::vector<PlaybackApp> apps;
  const bool listed = state.wait_operation(
      pa_context_get_sink_input_info_list(
          state.context,
          [](pa_context*, const pa_sink_input_info* info, int eol, void* user) {
            if (eol != 0 || info == nullptr) return;
            auto prop = [&](const char* key) {
              const char* v = pa_proplist_gets(info->proplist, key);
              return std::string(v ? v : "");
            };
            PlaybackApp app;
            // The same keys, in the same order, as the per-application capture looks them up.
            for (const char* key : {PA_PROP_APPLICATION_PROCESS_BINARY, PA_PROP_APPLICATION_ID, PA_PROP_APPLICATION_NAME})
              if (app.id.empty()) app.id = prop(key);
            if (app.id.empty()) return;
            app.name = prop(PA_PROP_APPLICATION_NAME);
            if (app.name.empty()) app.name = app.id;
            const std::string pid = prop(PA_PROP_APPLICATION_PROCESS_ID);
            std::from_chars(pid.data(), pid.data() + pid.size(), app.pid);
            static_cast<std::vector<PlaybackApp>*>(user)->push_back(std::move(app));
          },
          &apps),
      deadline);
  if (!listed) return std::unexpected(PulseFailure{Stage::device_info, timeout_text(timeout)});
  return apps;
}

}  // namespace pivra::capture::audio
