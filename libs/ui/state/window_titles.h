#pragma once
// Window titles that are interface texts: each window whose title is a
// message is remembered with its id, and a change of language writes every
// such title again in the new language.

#include <string>

#include "gui/app.h"
#include "gui/window.h"

namespace pivra::state {

// `window`'s title is the message `message_id`, now and after a language change.
void keep_title_translated(gui::App& app, gui::WindowId window, std::string message_id);
// Every remembered window still open gets its title in the current language.
void translate_titles_again(gui::App& app);

}  // namespace pivra::state
