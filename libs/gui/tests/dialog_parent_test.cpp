// The window a dialog stands over: a desktop that places windows itself
// floats a dialog with a parent over it and tiles one without (sway then
// squeezes the window it was asked from to half its width).

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

#include "base/testing/wait_for.h"
#include "gui/app.h"
#include "gui/dialogs.h"

namespace pivra::gui {
namespace {

bool has_keyboard(QWidget& w) {
  return pivra::testing::wait_for([&] {
    QCoreApplication::processEvents();
    return QGuiApplication::focusWindow() == w.windowHandle();
  });
}

// A dropdown's item asks for the dialog and the dropdown closes, taking the
// keyboard with it: the dialog stands over the window shown before it.
TEST(DialogParent, IsTheWindowWithTheKeyboardElseTheLastShownOneThatHadIt) {
  App app;
  QWidget editor, dropdown;
  editor.show();
  editor.activateWindow();
  ASSERT_TRUE(has_keyboard(editor));
  EXPECT_EQ(detail::dialog_parent(), editor.windowHandle());

  dropdown.show();
  dropdown.activateWindow();
  ASSERT_TRUE(has_keyboard(dropdown));
  EXPECT_EQ(detail::dialog_parent(), dropdown.windowHandle());

  dropdown.hide();
  QCoreApplication::processEvents();
  // Where the desktop gives the keyboard to no window of ours (Wayland), or
  // leaves it with the hidden one (the offscreen platform).
  ASSERT_NE(QGuiApplication::focusWindow(), editor.windowHandle());
  EXPECT_EQ(detail::dialog_parent(), editor.windowHandle()) << "the dropdown is gone: the editor it was opened from";

  editor.hide();
  EXPECT_EQ(detail::dialog_parent(), nullptr) << "no window shown: none to stand over";
}

}  // namespace
}  // namespace pivra::gui
