#pragma once
// What stops a take from opening or showing, told on the opening screen or
// the stage with the ways on: an edit.json that does not read (open the
// newest edit of history.json, or start from the recording, the file kept
// aside either way) and a screen movie that is gone (link another movie in
// its place, or take the screen track out of the take), and a session.json
// that does not read beside a screen movie (open the movie alone, the file
// kept aside).

#include <string>

#include "ui/editor/editor_view.h"
#include "ui/editor/theme.h"

namespace pivra::editor {

// The opening screen's blocker for an edit.json that does not read (`why`).
void offer_edit_recovery(EditorView& v, const std::string& why);
// The opening screen's blocker for a session.json that does not read (`why`)
// where the screen movie is there to open alone.
void offer_movie_alone(EditorView& v, const std::string& why);
// The stage's blocker for a screen track the take names and no longer has.
void offer_screen_relink(EditorView& v);

// The blocker's text and one button per way on ("<id>" each).
gui::Element render_blocker(const EditorView::Blocker& blocker, const EditorTheme& theme, Cx& cx);

}  // namespace pivra::editor
