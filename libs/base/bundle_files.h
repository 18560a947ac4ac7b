#pragma once
// The names of the files inside a recording bundle (a ".cobrune" folder),
// shared by the recorder that writes them, the store and the model that
// read them, and recovery.

#include <string_view>

namespace pivra::base::bundle {

// The session manifest, and the temporary name it is replaced through.
inline constexpr std::string_view kSession = "session.json";
inline constexpr std::string_view kSessionTemp = ".session.json.tmp";
// The editor's documents.
inline constexpr std::string_view kEdit = "edit.json";
inline constexpr std::string_view kHistory = "history.json";
// Where a history.json that does not read is kept aside.
inline constexpr std::string_view kHistoryBackup = "history.json.bak";
inline constexpr std::string_view kName = "name.json";
// The input events, and their older line-per-event form.
inline constexpr std::string_view kEventsDb = "events.sqlite";
inline constexpr std::string_view kEventsLog = "events.jsonl";
// The media the recorder writes.
inline constexpr std::string_view kScreen = "screen.mov";
inline constexpr std::string_view kCamera = "camera.mov";
inline constexpr std::string_view kMicAudio = "audio_mic.wav";
inline constexpr std::string_view kSystemAudio = "audio_sys.wav";
// Present while a recording is being written: a bundle that still holds it
// after the recorder is gone is one to recover.
inline constexpr std::string_view kRecordingLock = ".recording";

}  // namespace pivra::base::bundle
