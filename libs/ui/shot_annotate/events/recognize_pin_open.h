#pragma once
// The window's text recognition and pin (recognize_pin_open.cpp); opening
// another file is the view's prompt_open.

#include "ui/shot_annotate/shot_annotate_view.h"

namespace pivra::shot_annotate {

// "Capture Text": nothing while busy; otherwise "Processing…" until the
// recognition window (or the toast for no text, or a failure) shows.
void on_recognize_text(ShotAnnotateView& v, AnnotateContext& cx);
// The pin button: the annotated shot flattened into a pin, then the window
// closes; nothing while busy, a toast and the window kept when flattening fails.
void pin_annotated(ShotAnnotateView& v, AnnotateContext& cx);

}  // namespace pivra::shot_annotate
