// The edit decision and its style records: defaults, golden files, write
// conditions, reading rules, content equality and media-epoch rebasing.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "model/project/edit_decision.h"
#include "model/project/timeline_order.h"
#include "base/replace_file.h"
#include "json/testing/changed_fields.h"

namespace pivra::project {
namespace {

std::string data_file(const char* name) {
  return base::read_file(std::string(PIVRA_TEST_DATA) + "/tests/data/" + name).value();
}

std::string edit_error(std::string_view text) {
  auto r = read_edit_decision(text);
  return r ? std::string("ok") : r.error().message();
}

TEST(EditDecision, EmptyObjectReadsEveryDefault) {
  auto e = read_edit_decision("{}");
  ASSERT_TRUE(e) << e.error().message();
  EXPECT_EQ(e->edit_schema_version, 0u) << "an unversioned file";
  EditDecision expected;
  expected.edit_schema_version = 0;
  EXPECT_EQ(*e, expected);
  EXPECT_TRUE(e->ripple && e->camera_enabled && e->auto_zoom);
  EXPECT_EQ(e->camera_stage, camera_layout::CameraStage::pip);
  EXPECT_EQ(e->plugin_api_version, 1u);
  EXPECT_TRUE(e->view.show_brolls) << "an edit without view shows b-roll";
  EXPECT_EQ(EditDecision{}.edit_schema_version, 1u) << "a new edit is of the current form";
}

TEST(EditDecision, GoldenPrettyFile) {
  EXPECT_EQ(write_edit_decision(EditDecision{}, json::Layout::pretty).value(), data_file("edit_default.json"));
  auto back = read_edit_decision(data_file("edit_default.json"));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, EditDecision{});
}

TEST(EditDecision, GoldenCompactHistory) {
  EditDecision e;
  TimelineClip clip;
  clip.id = 1;
  clip.end_ms = 5000;
  clip.speed = 1.5f;
  clip.camera_corner = PipCorner::top_left;
  clip.camera_placement = PipPlacement{PipAnchor::middle_right, std::nullopt};
  e.clips.push_back(clip);
  e.source_crop.left = 0.0006f;
  e.keystrokes.push_back({3, 100, 900, "\u2318K", KeystrokePosition::top_center});
  e.audio.fade_out_ms = 1500;
  e.plugin_api_version = 2;
  e.plugin_metadata["zeta"] = json::parse_str("1.5").value();
  e.plugin_metadata["beta"] = json::parse_str(R"({"z": 1, "a": "x"})").value();
  e.plugin_metadata["Alpha"] = json::parse_str("[true, null]").value();
  History h{{e}, {}};
  EXPECT_EQ(write_history(h).value(), data_file("history_one.json"));
  auto back = read_history(data_file("history_one.json"));
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(*back, h);
}

TEST(EditDecision, LeavesOutEmptyAndDefaultKeys) {
  struct Case {
    float crop;
    bool written;
  };
  for (auto c : {Case{0.0004f, false}, Case{0.0005f, false}, Case{0.0006f, true}}) {
    EditDecision e;
    e.source_crop.bottom = c.crop;
    auto text = write_edit_decision(e, json::Layout::compact).value();
    EXPECT_EQ(text.find("source_crop") != std::string::npos, c.written) << c.crop;
    auto back = read_edit_decision(text).value();
    if (!c.written) {
      EXPECT_EQ(back.source_crop, SourceCrop{});
    }
  }
  auto text = write_edit_decision(EditDecision{}, json::Layout::compact).value();
  for (const char* key : {"keystrokes", "semantics", "plugin_metadata", "plugin_api_version",
                          "source_crop", "aspect_label_key", "gradient_id", "custom_gradient",
                          "\"custom\"", "fade_in_ms", "fade_out_ms", "source_volume"})
    EXPECT_EQ(text.find(key), std::string::npos) << key;
  EXPECT_NE(text.find(R"("wallpaper":null,"wallpaper_pack":"star","wallpaper_key":null)"), std::string::npos);
}

TEST(EditDecision, ReadErrors) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {R"({"trim": [1000]})", "invalid length 1, expected a tuple of size 2 at line 1 column 15"},
      {R"({"bg": null})", "invalid type: null, expected struct BackgroundStyle at line 1 column 11"},
      {R"({"zooms": [], "zooms": []})", "duplicate field `zooms` at line 1 column 21"},
      {"[]", "invalid length 1, expected struct EditDecision with 29 elements at line 1 column 2"},
      {R"({"clips": null})", "invalid type: null, expected a sequence at line 1 column 14"},
      {R"({"clips": [{"start_ms": 0, "end_ms": 1}]})", "missing field `id` at line 1 column 39"},
      {R"({"cursor": {"kind": "pointer"}})",
       "unknown variant `pointer`, expected one of `system`, `dot`, `arrow`, `crosshair`, "
       "`circle`, `highlight`, `hand`, `i_beam`, `open_hand`, `closed_hand`, `custom` at line 1 "
       "column 29"},
      {R"({"view": {"playhead_ms": 0}})", "missing field `timeline_zoom` at line 1 column 27"},
      {R"({"camera_stage": null})", "expected value at line 1 column 18"},
      {R"({} x)", "trailing characters at line 1 column 4"},
  };
  for (const auto& c : cases) EXPECT_EQ(edit_error(c.text), c.error) << c.text;
  auto arr = read_edit_decision("[1, null]");
  ASSERT_TRUE(arr);
  EXPECT_EQ(arr->edit_schema_version, 1u);
  EXPECT_FALSE(arr->trim);
  EXPECT_FALSE(read_edit_decision(R"({"trim": null})")->trim);
  EXPECT_EQ(read_edit_decision(R"({"plugin_api_version": 2})")->plugin_api_version, 2u);
}

TEST(ViewState, RequiredKeysAndAbsentValues) {
  const char* six = R"({"playhead_ms": 5, "timeline_zoom": 0.1, "event_track_hidden": true,
                        "event_filter": "key_only", "qorm_enabled": false, "loop_enabled": true})";
  auto v = json::from_str<ViewState>(six);
  ASSERT_TRUE(v) << v.error().message();
  EXPECT_FALSE(v->show_brolls) << "a present view without the key hides b-roll";
  EXPECT_FALSE(v->show_overlays);
  EXPECT_TRUE(v->show_markers);
  EXPECT_EQ(v->playback_rate, 1.0f);
  EXPECT_EQ(v->preview_quality, PreviewQuality::high);
  EXPECT_EQ(json::from_str<ViewState>(R"([0, 0.05, false, "all", true])").error().text,
            "invalid length 5, expected struct ViewState with 13 elements");
  EXPECT_EQ(json::from_str<ViewState>(R"({"playhead_ms": 1.5})").error().text,
            "invalid type: floating point `1.5`, expected u64");
  EXPECT_EQ(json::to_string_compact(ViewState{}).value(),
            R"({"playhead_ms":0,"timeline_zoom":0.05,"event_track_hidden":false,)"
            R"("event_filter":"all","qorm_enabled":true,"loop_enabled":false,"playback_rate":1.0,)"
            R"("show_overlays":false,"show_brolls":true,"show_markers":true,)"
            R"("preview_quality":"high","timeline_well_h":0.0,"media_epoch_ms":0})");
}

TEST(TimelineRecords, ReadingRules) {
  auto clip = json::from_str<TimelineClip>(R"({"id": 1, "start_ms": 0, "end_ms": 9, "camera_corner": null})");
  ASSERT_TRUE(clip);
  EXPECT_EQ(clip->speed, 1.0f);
  EXPECT_FALSE(clip->camera_corner);
  EXPECT_FALSE(json::from_str<TimelineClip>(R"({"id": 1, "start_ms": 0, "end_ms": 9, "camera_corner": 1})"));
  EXPECT_FALSE(json::from_str<TimelineClip>("[1, 0, 9, 1, 1, null, null, false, 0]"));
  EXPECT_EQ(json::from_str<KeystrokeOverlay>(R"({"id": 1, "start_ms": 0, "end_ms": 9})").error().text,
            "missing field `text`");
  auto region = json::from_str<SemanticRegion>(
      R"([[0, "source"], [1500, "source"], [0.1, 0.2, 0.5, 0.25], "k", "s"])");
  ASSERT_TRUE(region);
  EXPECT_EQ(*region, json::from_str<SemanticRegion>(
                         R"({"t_start": {"ms": 0, "clock": "source"}, "t_end": {"ms": 1500, "clock": "source"},)"
                         R"( "rect": {"x": 0.1, "y": 0.2, "w": 0.5, "h": 0.25}, "kind": "k", "source": "s"})")
                         .value());
  EXPECT_EQ(json::from_str<NormalizedRect>("[0, 0, 1]").error().text,
            "invalid length 3, expected struct NormalizedRect with 4 elements");
  EXPECT_EQ(json::from_str<TimeMs>("5").error().text,
            "invalid type: integer `5`, expected struct TimeMs");
  EXPECT_EQ(json::from_str<TimeMs>(R"({"ms": 10, "clock": "Source"})").error().text,
            "unknown variant `Source`, expected `source` or `edit`");
  // Command arguments arrive as parsed values.
  struct Clock {
    const char* value;
    const char* result;
  };
  const Clock clocks[] = {
      {R"("edit")", "ok"},
      {R"({"edit": null})", "ok"},
      {R"({"edit": 1})", "invalid type: integer `1`, expected unit"},
      {"{}", "invalid value: map, expected map with a single key"},
      {R"({"edit": null, "source": null})", "invalid value: map, expected map with a single key"},
      {"3", "invalid type: integer `3`, expected string or map"},
  };
  for (const auto& c : clocks) {
    auto r = json::from_value<TimeClock>(json::parse_str(c.value).value());
    EXPECT_EQ(r ? std::string("ok") : r.error().message(), c.result) << c.value;
  }
  EXPECT_EQ(json::to_string_compact(TimeMs{1500, TimeClock::source}.to_raw_value()).value(),
            R"({"ms":1500,"clock":"source"})");
  EXPECT_EQ(json::to_string_compact(TimeMs{0, TimeClock::edit}.to_raw_value()).value(),
            R"({"ms":0,"clock":"edit"})");
}

// A list in order whose one item's start changed: settling that item alone
// leaves the list as the whole sort does, and says where the item went.
TEST(TimelineOrder, OneItemSettledAsTheSortWouldPutIt) {
  const auto zooms = [](std::initializer_list<std::pair<std::uint64_t, std::uint64_t>> starts_and_ids) {
    std::vector<ZoomSegment> out;
    for (const auto& [start, id] : starts_and_ids) {
      ZoomSegment z;
      z.start_ms = start, z.id = id, z.end_ms = start + 10;
      out.push_back(z);
    }
    return out;
  };
  const struct {
    const char* name;
    std::vector<ZoomSegment> list;  // in order but for item `at`
    std::size_t at, want;
  } cases[] = {
      {"in place", zooms({{0, 1}, {50, 2}, {100, 3}}), 1, 1},
      {"left past two", zooms({{10, 1}, {20, 2}, {30, 3}, {5, 4}}), 3, 0},
      {"right past two", zooms({{10, 1}, {99, 2}, {30, 3}, {40, 4}}), 1, 3},
      {"to the end", zooms({{500, 1}, {20, 2}, {30, 3}}), 0, 2},
      {"equal start, lower id before", zooms({{10, 1}, {20, 5}, {20, 3}, {30, 4}}), 2, 1},
      {"equal start, higher id after", zooms({{10, 1}, {20, 2}, {10, 3}, {30, 4}}), 2, 1},
      {"one item", zooms({{7, 1}}), 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<ZoomSegment> settled = c.list, sorted = c.list;
    EXPECT_EQ(settle_by_start_then_id(settled, c.at), c.want);
    sort_by_start_then_id(sorted);
    EXPECT_EQ(settled, sorted);
    EXPECT_EQ(settled[c.want].id, c.list[c.at].id);
  }
}

TEST(StyleRecords, ShadowFraction) {
  struct Case {
    const char* value;
    float shadow;
  };
  const Case cases[] = {
      {"0.3", 0.3f},     {"30", 0.3f},       {"250", 1.0f},     {"-2", 0},       {"1", 1.0f},
      {"2", 0.02f},      {"\"strong\"", 1},  {"\"soft\"", 0.4f}, {"\"off\"", 0},  {"\"12\"", 0.12f},
      {"\"much\"", 0.4f}, {"\"1.5\"", 0.015f}, {"\"inf\"", 1.0f}, {"\"-inf\"", 0}, {"\"40%\"", 0.4f},
      {"\"Soft\"", 0.4f}, {"\"\"", 0.4f},    {"\" 0.5\"", 0.4f}, {"\"nan\"", 0.4f}, {"\"1e400\"", 1.0f},
  };
  for (const auto& c : cases) {
    auto bg = json::from_str<BackgroundStyle>(std::string(R"({"shadow": )") + c.value + "}");
    ASSERT_TRUE(bg) << c.value;
    EXPECT_FLOAT_EQ(bg->shadow, c.shadow) << c.value;
  }
  for (const char* bad : {"null", "true", "[]"})
    EXPECT_EQ(json::from_str<BackgroundStyle>(std::string(R"({"shadow": )") + bad + "}").error().text.substr(0, 13),
              "invalid type:")
        << bad;
  EXPECT_NE(json::from_str<BackgroundStyle>(R"({"shadow": true})").error().text.find("0\u20131 shadow strength"),
            std::string::npos);
  EXPECT_EQ(json::from_str<CameraPipStyle>(R"({"shadow": "soft"})").error().text,
            "invalid type: string \"soft\", expected f32");
}

TEST(StyleRecords, AudioMixFromOlderFiles) {
  struct Case {
    const char* text;
    float mic, sys;
  };
  const Case cases[] = {
      {R"({"source_volume": 0.5})", 0.5f, 0.5f},
      {R"({"source_volume": 0.5, "mic_volume": 1.2})", 1.2f, 0.5f},
      {R"({"mic_volume": null})", 1.0f, 1.0f},
      {R"(["song.mp3"])", 1.0f, 1.0f},
  };
  for (const auto& c : cases) {
    auto a = json::from_str<AudioMix>(c.text);
    ASSERT_TRUE(a) << c.text;
    EXPECT_FLOAT_EQ(a->mic_volume, c.mic) << c.text;
    EXPECT_FLOAT_EQ(a->sys_volume, c.sys) << c.text;
    EXPECT_FLOAT_EQ(a->music_volume, 0.35f);
  }
  EXPECT_EQ(json::from_str<AudioMix>(R"(["song.mp3"])")->background_music, "song.mp3");
  EXPECT_EQ(json::to_string_compact(json::from_str<AudioMix>(R"({"source_volume": 0.5})").value()).value(),
            R"({"background_music":null,"mic_volume":0.5,"sys_volume":0.5,"music_volume":0.35,"voice_ducking":false})");
  EXPECT_EQ(json::from_str<AudioMix>(R"({"music_volume": null})").error().text,
            "invalid type: null, expected f32");
  EXPECT_EQ(json::from_str<AudioMix>(R"({"fade_in_ms": -5})").error().text,
            "invalid value: integer `-5`, expected u64");
  EXPECT_EQ(json::from_str<AudioMix>("5").error().text, "invalid type: integer `5`, expected struct Raw");
  EXPECT_EQ(json::from_str<AudioMix>(R"({"source_volume": 1, "source_volume": 1})").error().text,
            "duplicate field `source_volume`");
}

TEST(StyleRecords, DefaultsOfPartialRecords) {
  auto captions = json::from_str<CaptionsStyle>(R"({"visible": true})").value();
  CaptionsStyle expected;
  expected.visible = true;
  EXPECT_EQ(captions, expected);
  EXPECT_EQ(captions.font, "Helvetica");
  auto keys = json::from_str<KeystrokeStyle>(R"([true, "top_center"])").value();
  EXPECT_EQ(keys.position, KeystrokePosition::top_center);
  EXPECT_EQ(keys.font, "Noto Sans");
  EXPECT_FALSE(json::from_str<KeystrokeStyle>("[true, \"top_center\", true, \"all\", 1, \"a\", \"b\", \"c\", 1, 2]"));
  auto pip = json::from_str<CameraPipStyle>(R"({"placement": {"offset": [0.1, 0.2]}})").value();
  ASSERT_TRUE(pip.placement);
  EXPECT_EQ(pip.placement->anchor, PipAnchor::bottom_right);
  EXPECT_EQ(pip.placement->offset, (std::array<float, 2>{0.1f, 0.2f}));
  EXPECT_EQ(json::from_str<CameraPipStyle>(R"({"placement": null, "placement": {}})").error().text,
            "duplicate field `placement`");
  EXPECT_EQ(json::from_str<PipPlacement>(R"({"anchor": "center"})").error().text,
            "unknown variant `center`, expected one of `top_left`, `top_center`, `top_right`, "
            "`middle_left`, `middle_right`, `bottom_left`, `bottom_center`, `bottom_right`");
  EXPECT_EQ(json::from_str<KeystrokeStyle>(R"({"show": "shortcut"})").error().text,
            "unknown variant `shortcut`, expected `all` or `shortcuts`");
  EXPECT_EQ(json::from_str<CursorStyle>(R"({"hide_idle_ms": 4294967296})").error().text,
            "invalid value: integer `4294967296`, expected u32");
  EXPECT_EQ(json::from_str<CursorStyle>(R"({"color": "red"})")->color, "red");
  auto bg = json::from_str<BackgroundStyle>("[]").value();
  EXPECT_EQ(bg, BackgroundStyle{});
  EXPECT_EQ(json::from_str<BackgroundStyle>(R"({"gradient_id": 256})").error().text,
            "invalid value: integer `256`, expected u8");
  EXPECT_EQ(json::from_str<BackgroundStyle>(R"({"frame": {"iphone": null}})")->frame, DeviceFrame::iphone);
  EXPECT_EQ(json::from_str<BackgroundStyle>(R"({"custom_gradient": {}})")->custom_gradient, CustomGradient{});
}

TEST(StyleRecords, ApplyFrame) {
  struct Case {
    BackgroundStyle start;
    DeviceFrame frame;
    float radius, shadow, padding;
  };
  BackgroundStyle plain;
  BackgroundStyle padded;
  padded.padding = 0.05f;
  BackgroundStyle framed;
  framed.frame = DeviceFrame::iphone;
  BackgroundStyle shadowed;
  shadowed.shadow = 0.3f;
  const Case cases[] = {
      {plain, DeviceFrame::iphone, 24, 0.42f, 0.10f},
      {plain, DeviceFrame::safari, 8, 0.32f, 0.07f},
      {padded, DeviceFrame::iphone, 0, 0, 0.05f},
      {framed, DeviceFrame::ipad, 0, 0, 0},
      {shadowed, DeviceFrame::mac_window, 0, 0.3f, 0},
      {plain, DeviceFrame::none, 0, 0, 0},
  };
  for (const auto& c : cases) {
    BackgroundStyle s = c.start;
    s.apply_frame(c.frame);
    EXPECT_EQ(s.frame, c.frame);
    EXPECT_FLOAT_EQ(s.radius, c.radius);
    EXPECT_FLOAT_EQ(s.shadow, c.shadow);
    EXPECT_FLOAT_EQ(s.padding, c.padding);
  }
}

TEST(StylePresetFile, WritesAndReads) {
  StylePreset p{"p1", "Say \"hi\"\nthere", 7, {}};
  auto text = json::to_string_pretty(p).value();
  EXPECT_TRUE(text.starts_with("{\n  \"id\": \"p1\",\n  \"name\": \"Say \\\"hi\\\"\\nthere\",\n  "
                               "\"created_ms\": 7,\n  \"style\": {\n    \"auto_zoom\": true,\n"))
      << text;
  EXPECT_EQ(json::from_slice<StylePreset>(text).value(), p);
  auto style = json::from_slice<PresetStyle>("[false, false]").value();
  EXPECT_FALSE(style.auto_zoom);
  EXPECT_FALSE(style.camera_enabled);
  EXPECT_EQ(style.bg, BackgroundStyle{});
  EXPECT_EQ(json::from_slice<StylePreset>(R"({"id": "a", "name": "b"})").error().text,
            "missing field `style`");
}

EditDecision with_times() {
  EditDecision e;
  TimelineClip a, b;
  a.id = 1;
  a.start_ms = 500;
  a.end_ms = 800;
  b.id = 2;
  b.end_ms = 5000;
  e.clips = {a, b};
  e.markers = {marker::Marker{1, marker::MarkerKind::note, "", "", 200, 900},
               marker::Marker{2, marker::MarkerKind::note, "", "", 900, 1500}};
  e.transitions = {{0, TransitionKind::crossfade, 400}};
  e.view.playhead_ms = 300;
  e.trim = std::pair<std::uint64_t, std::uint64_t>{500, 4000};
  e.semantics = {SemanticRegion{{1200, TimeClock::source}, {2000, TimeClock::source}, {}, "k", "s"},
                 SemanticRegion{{100, TimeClock::source}, {900, TimeClock::source}, {}, "k", "s"},
                 SemanticRegion{{100, TimeClock::edit}, {900, TimeClock::edit}, {}, "k", "s"}};
  return e;
}

TEST(EditDecision, ContentEquality) {
  EditDecision a = with_times();
  EditDecision b = a;
  b.view.playhead_ms = 999;
  b.view.show_brolls = false;
  b.edit_schema_version = 7;
  EXPECT_TRUE(a.content_eq(b));
  b.source_crop.left = -0.0f;
  EXPECT_TRUE(a.content_eq(b)) << "-0.0 equals 0.0";
  b.zooms = {ZoomSegment{1, 0, 10}, ZoomSegment{2, 20, 30}};
  a.zooms = {ZoomSegment{2, 20, 30}, ZoomSegment{1, 0, 10}};
  EXPECT_FALSE(a.content_eq(b)) << "order matters";
  a.zooms = b.zooms;
  a.cursor.scale = NAN;
  b.cursor.scale = NAN;
  EXPECT_FALSE(a.content_eq(b)) << "not a number equals nothing";
}

// Equality follows the field table: a field added to the table is compared
// by both without another list to keep.
TEST(EditDecision, EveryFieldOfTheTableTakesPartInEquality) {
  for (const EditDecision& base : {EditDecision{}, with_times()}) {
    const EditDecision copy = base;
    EXPECT_EQ(copy, base);
    EXPECT_TRUE(copy.content_eq(base));
    std::size_t fields = 0;
    json::testing::for_each_changed_field(base, [&](std::string_view key, const EditDecision& changed) {
      ++fields;
      EXPECT_NE(changed, base) << key;
      bool not_edited = key == "edit_schema_version" || key == "view";
      EXPECT_EQ(changed.content_eq(base), not_edited) << key;
      EXPECT_NE((History{{changed}, {}}), (History{{base}, {}})) << key;
    });
    EXPECT_EQ(fields, json::record_table<EditDecision>().kFields);
  }
}

TEST(EditDecision, RebaseToMediaEpoch) {
  EditDecision e = with_times();
  EXPECT_FALSE(e.rebase_to_media_epoch(0));
  EditDecision done = e;
  done.view.media_epoch_ms = 500;
  EXPECT_FALSE(done.rebase_to_media_epoch(1000));
  EXPECT_EQ(done.clips, e.clips);

  ASSERT_TRUE(e.rebase_to_media_epoch(1000));
  EXPECT_EQ(e.clips[0].start_ms, 0u);
  EXPECT_EQ(e.clips[0].end_ms, 1u);
  EXPECT_EQ(e.clips[1].end_ms, 4000u);
  ASSERT_EQ(e.markers.size(), 1u);
  EXPECT_EQ(e.markers[0].start_ms, 0u);
  EXPECT_EQ(e.markers[0].end_ms, 500u);
  EXPECT_EQ(e.transitions.size(), 1u);
  EXPECT_EQ(e.view.playhead_ms, 0u);
  EXPECT_EQ(e.view.media_epoch_ms, 1000u);
  EXPECT_EQ(e.trim, (std::pair<std::uint64_t, std::uint64_t>{0, 3000}));
  // Regions on the media clock move too; an emptied one goes, edit-clock ones stay.
  ASSERT_EQ(e.semantics.size(), 2u);
  EXPECT_EQ(e.semantics[0].t_start.ms, 200u);
  EXPECT_EQ(e.semantics[0].t_end.ms, 1000u);
  EXPECT_EQ(e.semantics[1].t_start.ms, 100u);
  EXPECT_EQ(e.semantics[1].t_start.clock, TimeClock::edit);
  EXPECT_FALSE(e.rebase_to_media_epoch(1000)) << "rebased at most once";
}

}  // namespace
}  // namespace pivra::project
