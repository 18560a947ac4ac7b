// A window hands out the presenter its application's back end opens for it,
// once, and none without a back end; a paint of the window that reaches the
// rectangles the presenter puts in holds it until that paint has gone out,
// and a paint elsewhere does not.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "gui/frame_presenter.h"
#include "gui/tests/harness.h"

namespace pivra::gui {
namespace {

using namespace std::chrono_literals;

struct Counts {
  int opened = 0, holds = 0, releases = 0, held = 0;
};

class CountingPresenter final : public FramePresenter {
 public:
  explicit CountingPresenter(Counts& counts) : counts_(counts) {}
  void place(std::optional<Place> where) override { place_ = std::move(where); }
  std::optional<Place> placed() const override { return place_; }
  void accept(std::optional<std::uint64_t>) override {}
  void show_at(Picture, std::uint64_t, std::uint64_t, Clock::time_point) override {}
  std::optional<Shown> shown() const override { return std::nullopt; }
  std::uint64_t puts() const override { return 0; }
  void hold() override {
    ++counts_.holds;
    ++counts_.held;
  }
  void release() override {
    ++counts_.releases;
    --counts_.held;
  }

 private:
  Counts& counts_;
  std::optional<Place> place_;
};

class CountingPresenters final : public FramePresenters {
 public:
  explicit CountingPresenters(Counts& counts) : counts_(counts) {}
  std::unique_ptr<FramePresenter> open(Window&) override {
    ++counts_.opened;
    return std::make_unique<CountingPresenter>(counts_);
  }

 private:
  Counts& counts_;
};

TEST(FramePresenterTest, AWindowHandsOutItsPresenterAndHoldsItWhileItPaintsWhereItPuts) {
  App app;
  std::uint32_t under = 0x336699, aside = 0x993366;
  const auto build = [&](Window&, auto&) {
    return div().size_full().relative().bg(rgb(0x000000))
        .child(div().absolute().left(10).top(10).w(100).h(80).bg(rgb(under)))
        .child(div().absolute().left(200).top(120).w(40).h(40).bg(rgb(aside)));
  };
  const auto painted_after = [&](Window& w, std::uint64_t frames) {
    return app.run_until([&] { return w.frames_painted() > frames; }, 10s);
  };

  Window& without = testing::open(app, build);
  ASSERT_TRUE(app.run_until([&] { return without.exposed(); }, 10s));
  EXPECT_FALSE(without.frame_presenter()) << "none without a back end";

  Counts counts;
  set_frame_presenters(app, std::make_shared<CountingPresenters>(counts));
  Window& w = testing::open(app, build);
  ASSERT_TRUE(app.run_until([&] { return w.exposed(); }, 10s));
  const std::shared_ptr<FramePresenter> presenter = w.frame_presenter();
  ASSERT_TRUE(presenter);
  EXPECT_EQ(w.frame_presenter(), presenter);
  EXPECT_EQ(counts.opened, 1) << "one presenter a window";
  presenter->place(FramePresenter::Place{{20, 20}, {80, 60}, {{{20, 20}, {80, 60}}}, 1});

  // A change away from the rectangles repaints without holding the presenter.
  std::uint64_t frames = w.frames_painted();
  aside = 0x339966;
  w.refresh();
  ASSERT_TRUE(painted_after(w, frames));
  EXPECT_EQ(counts.holds, 0);

  // One beneath them holds it, until the paint has gone out.
  frames = w.frames_painted();
  under = 0x663399;
  w.refresh();
  ASSERT_TRUE(painted_after(w, frames));
  EXPECT_EQ(counts.holds, 1);
  ASSERT_TRUE(app.run_until([&] { return counts.releases == 1; }, 10s));
  EXPECT_EQ(counts.held, 0);
}

}  // namespace
}  // namespace pivra::gui
