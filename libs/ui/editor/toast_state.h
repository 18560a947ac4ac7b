#pragma once
// The status toast's state (toasts.cpp): its text, whether it tells of an
// error, the way on it offers, when it showed and for how long, and whether
// the pointer is over it or its text was copied. EditorView holds it as
// `toast_state`; the sources that draw it or let it expire include this
// header, those that only show one call `show_toast_text`.

#include <optional>
#include <string>

#include "gui/app.h"
#include "ui/editor/view_types.h"

namespace pivra::editor {

struct EditorView;
using Cx = gui::Context<EditorView>;

// The editor's toasts show this long, an error's longer.
inline constexpr std::chrono::seconds kToast{3};
inline constexpr std::chrono::seconds kErrorToast{8};

// The way on that a toast offers (a button beside its text); a new toast drops it.
struct ToastAction {
  const char* label_id;
  void (*run)(EditorView&, Cx&);
};

struct ToastState {
  std::optional<std::string> toast_text;
  std::optional<ToastAction> toast_action;
  bool toast_is_error = false;
  std::optional<Instant> toast_shown_at;
  Clock::duration toast_duration = kToast;
  bool toast_hovered = false;
  bool toast_copied = false;
  // When a save's trouble was told (show_save_notice): the plain toast of
  // the change that saved comes after it and does not cover it.
  std::optional<Instant> save_notice_at;
};

// How long the word of a save's trouble stays over plain toasts.
inline constexpr std::chrono::seconds kSaveNoticeHold{1};

}  // namespace pivra::editor
