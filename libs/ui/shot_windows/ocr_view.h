#pragma once
// The text-recognition window: a frameless panel laid exactly over the
// captured area (a 22-point drag strip above it, a 44-point button bar below
// it) showing the recognised lines where they were read, as selectable text
// on a light background or over the capture. In translation mode the same
// window shows the capture while the translation service works and then the
// translated picture. One such window at a time; the window operations open
// and close it.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gui/element.h"
#include "gui/window.h"
#include "model/settings/settings.h"
#include "model/translate/client.h"
#include "recognize/ocr_layout.h"
#include "ui/app/windows.h"
#include "ui/state/shot_record.h"

namespace pivra::translate_client {
class Translator;
}

namespace pivra::shot_windows {

using StateHandle = gui::Entity<state::AppState>;

// A place in the recognised text: the line (counted over all lines, drawn
// or not) and a UTF-8 byte offset in it.
struct LinePoint {
  std::size_t line = 0;
  std::size_t byte = 0;
  friend auto operator<=>(const LinePoint&, const LinePoint&) = default;
};

// The window's text selection. A range runs from `anchor` to `head`, which
// may lie before it.
struct LineSelection {
  enum class Kind : std::uint8_t { none, range, all };
  Kind kind = Kind::none;
  bool dragging = false;  // a left drag that started on a line is under way
  LinePoint anchor, head;

  // Not empty: all, or a range whose ends differ.
  bool has_text() const { return kind == Kind::all || (kind == Kind::range && anchor != head); }
  // The selected text of `lines`; none when nothing whole is selected.
  std::optional<std::string> text(const recognize::OcrLayout& lines) const;
  // The byte range [first, second) of line `index` (its text `n` bytes long)
  // that the highlight covers; none when nothing of it is selected.
  std::optional<std::pair<std::size_t, std::size_t>> bytes_on(std::size_t index, std::size_t n) const;
};

// Where a recognised line is drawn, in points of the content area, and at
// which size; none for a line too small to show (it still counts for the
// selection's line numbers). `scale`: pixels per point of the shot.
struct LinePlacement {
  gui::Bounds box;
  float font_size = 9;
};
// `text_height` (points) sets the font instead of the line's own height.
std::optional<LinePlacement> place_line(const recognize::OcrLine& line, float scale,
                                        std::optional<float> text_height = std::nullopt);
// Every line of a layout, in order: lines of about the same height share
// one font size, so that a line with descenders is not drawn larger.
std::vector<std::optional<LinePlacement>> place_lines(const recognize::OcrLayout& layout, float scale);

// What the translation mode carries.
struct OcrTranslation {
  settings::TranslateLang target = settings::TranslateLang::en;
  bool translating = true;
  bool failed = false;  // the last request failed: the bar offers Retry
  std::uint64_t request_seq = 0;
  std::shared_ptr<const gui::RenderImage> translated_image{};
  std::shared_ptr<const std::vector<std::uint8_t>> translated_pixels{};
  std::uint32_t translated_width = 0, translated_height = 0;
};

// What a failed translation is told as: the service's own message word for
// word where it gave one, else the reason in the user's language.
std::string translate_failure_text(const translate_client::TranslateError& error);

// The service the translation mode asks; the maker's service unless a test
// put another in.
void set_ocr_translator(gui::App& app, std::shared_ptr<const translate_client::Translator> translator);

class ShotOcrView {
 public:
  ShotOcrView(StateHandle app, state::ShotRecord shot, recognize::OcrLayout lines);
  // Translation mode: the request starts with the first frame.
  static ShotOcrView new_translate(StateHandle app, state::ShotRecord shot, settings::TranslateLang target);

  // Over the capture: x, max(y − 22, 0), max(w, 48) × max(h, 48) + 66, on
  // the display holding its centre.
  static gui::WindowOptions window_options(const state::ShotRecord& shot,
                                           const std::vector<gui::DisplayInfo>& displays);

  gui::Element render(gui::Window& window, gui::Context<ShotOcrView>& cx);

  void close(gui::Window& window, gui::Context<ShotOcrView>& cx);
  void copy_selection(gui::App& app);
  void copy_all(gui::App& app);
  void open_in_annotate(gui::Window& window, gui::Context<ShotOcrView>& cx);
  // What copy-as-image and the annotate window get: the translated picture
  // (the capture as its previous record) once it has come, else the shot.
  state::ShotRecord shot_record() const;
  // The text-over-shot or shot state: the capture is drawn under the lines.
  bool shows_capture() const;
  // Where the right-click menu stands in a window of this content size.
  gui::Bounds menu_bounds(gui::Size content) const;

  static constexpr const char* kTitle = "Pivra Shot OCR";
  static constexpr const char* kRoot = "shot-ocr";
  static constexpr float kStrip = 22, kBar = 44, kMenuWidth = 168, kMenuHeight = 68;

  state::ShotRecord shot;
  recognize::OcrLayout lines;
  recognize::OcrLayout source_lines;
  std::optional<OcrTranslation> translation;
  LineSelection selection;
  bool menu_open = false;
  gui::Point menu_pos;
  bool configured = false;
  bool closing = false;
  bool show_shot = false;
  gui::FocusHandle focus;
  gui::ScrollHandle scroll;
  std::shared_ptr<const gui::RenderImage> image;

 private:
  void start_translation(gui::Context<ShotOcrView>& cx);
  // After a failure: the capture shown again while the service is asked anew.
  void retry_translation(gui::Context<ShotOcrView>& cx);
  gui::Element line_element(std::size_t index, const LinePlacement& place, gui::Context<ShotOcrView>& cx) const;
  gui::Element button_bar(gui::Context<ShotOcrView>& cx) const;
  gui::Element menu(gui::Size content, gui::Context<ShotOcrView>& cx) const;

  StateHandle app_;
};

// The shot's BGRA pixels as an image; a short buffer gives opaque black of
// that size (sides below 1 count as 1).
std::shared_ptr<const gui::RenderImage> make_render_image(const std::vector<std::uint8_t>* bytes, std::uint32_t width,
                                                          std::uint32_t height);
// Puts a text that is not blank on the clipboard and says so in the toast.
void copy_text(const StateHandle& s, const std::string& text, gui::App& app);

}  // namespace pivra::shot_windows
