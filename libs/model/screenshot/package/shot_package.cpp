#include "model/screenshot/package/shot_package.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>
#include <zip.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <system_error>

#include "base/ascii.h"
#include "base/file_name.h"
#include "base/replace_file.h"
#include "base/unique_fd.h"
#include "base/utf8.h"
#include "json/record.h"
#include "media/still_image.h"
#include "model/project/text.h"
#include "model/screenshot/naming.h"

namespace pivra::shot_package {

namespace fs = std::filesystem;
using screenshot::ShotCaptureDesc;
using screenshot::ShotImageOverlayDesc;

namespace {

// One entry is read whole into memory: a crafted package that claims more
// is refused instead of exhausting it.
constexpr std::uint64_t kMaxEntryBytes = std::uint64_t{512} << 20;

// zlib's default effort.
constexpr zip_uint32_t kDeflateLevel = 6;

// MS-DOS date 1980-01-01 (day 1, month 1, year 0), time 00:00:00.
constexpr zip_uint16_t kDosDate = 0x0021;
constexpr zip_uint16_t kDosTime = 0;

std::string capture_entry(std::size_t i) { return fmt::format("capture-{}.png", i); }
std::string overlay_entry(std::size_t i) { return fmt::format("overlay-{}.png", i); }

std::string archive_error_text(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

std::string archive_error_text(zip_error_t* error) { return zip_error_strerror(error); }

std::uint32_t element_id(std::size_t i) {
  return i < std::numeric_limits<std::uint32_t>::max() ? std::uint32_t(i + 1)
                                                       : std::numeric_limits<std::uint32_t>::max();
}

// A capture or an image overlay with its image and placement as the package
// gives them; none when its image did not read.
template <class Element>
std::optional<Element> placed(const screenshot::ShotPlacement& d, std::optional<bgra::Image> image,
                              std::size_t i,
                              std::shared_ptr<const std::vector<std::uint8_t>> Element::*pixels) {
  if (!image) return std::nullopt;
  Element e;
  e.id = element_id(i);
  e.width = image->width, e.height = image->height;
  e.*pixels = std::make_shared<const std::vector<std::uint8_t>>(std::move(image->pixels));
  e.x = d.x, e.y = d.y, e.rotation = d.rotation;
  e.scale = d.scale > 0.05f ? d.scale : 1.0f;
  return e;
}

std::span<const std::uint8_t> bytes_of(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// A name the package gives for one of its entries: a plain name at the
// archive's root, never a path that could lead anywhere else.
PackageResult<> check_entry_reference(std::string_view name) {
  if (base::is_confined_file_name(name)) return {};
  return std::unexpected(fmt::format(
      "the package names \"{}\", which is not a file at its root", base::to_valid_utf8(name)));
}

// An entry that would land outside a folder it was extracted to.
bool escapes_root(std::string_view name) {
  if (name.empty() || name.front() == '/' || name.front() == '\\') return true;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = name.size();
    if (name.substr(start, end - start) == "..") return true;
    start = end + 1;
  }
  return false;
}

// The wallpaper of the style, read for embedding: its entry name and bytes.
struct Wallpaper {
  std::string entry;
  std::string bytes;
};
std::optional<Wallpaper> read_wallpaper(const BackgroundStyle& style) {
  if (!style.wallpaper) return std::nullopt;
  const std::string_view text = project::trim_white_space(*style.wallpaper);
  if (text.empty()) return std::nullopt;
  const fs::path file{std::string(text)};
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return std::nullopt;
  auto bytes = base::read_file(file, {.max_bytes = kMaxEntryBytes, .follow_link = true});
  if (!bytes) return std::nullopt;
  std::string ext = file.filename().extension().string();  // ".JPG"; empty for "photo"
  if (!ext.empty()) ext.erase(0, 1);
  std::string entry = "wallpaper." + (ext.empty() ? std::string("png") : ext);
  if (!base::is_confined_file_name(entry) || !base::is_valid_utf8(entry)) entry = "wallpaper.png";
  return Wallpaper{std::move(entry), std::move(*bytes)};
}

ShotPackageProject describe(const ShotPackageInput& in, std::optional<BackgroundStyle> style,
                            std::uint64_t now) {
  ShotPackageProject p;
  p.version = std::string(screenshot::kPackageVersion);
  p.meta.created_at = in.created_at != 0 ? in.created_at : now;
  p.meta.updated_at = now;
  p.meta.creator = std::string(screenshot::kBundleName);
  p.meta.canvas = {in.base.width, in.base.height,
                   in.device_pixel_ratio > 0 ? in.device_pixel_ratio : 1.0};
  p.meta.mode = in.mode;
  p.meta.capture_rect = in.capture_rect;
  p.background = {std::string(screenshot::kBackgroundEntry), std::move(style), in.out_size,
                  in.canvas_radius};
  p.scene_3d = in.scene_3d;
  p.transform = {in.transform.quarter_turn(), in.transform.flip_h, in.transform.flip_v};
  p.watermark = in.watermark;
  p.step_start = std::max(in.step_start, 1u);
  p.step_format = in.step_format;
  p.elements = in.layers;
  for (std::size_t i = 0; i < in.captures.size(); ++i) {
    const CanvasCapture& c = in.captures[i];
    ShotCaptureDesc d;
    d.src = capture_entry(i);
    d.x = c.x, d.y = c.y, d.scale = c.scale, d.rotation = c.rotation;
    d.capture_rect = c.capture_rect;
    d.locked = c.locked;
    p.captures.push_back(std::move(d));
  }
  for (std::size_t i = 0; i < in.overlays.size(); ++i) {
    const ShotImageOverlay& o = in.overlays[i];
    ShotImageOverlayDesc d;
    d.src = overlay_entry(i);
    d.x = o.x, d.y = o.y, d.scale = o.scale, d.rotation = o.rotation;
    d.opacity = std::clamp(o.opacity, 0.0f, 1.0f);
    d.blend = o.blend;
    d.visible = o.visible;
    d.name = o.name;
    d.locked = o.locked;
    p.overlays.push_back(std::move(d));
  }
  // The record leaves out the default (stacked at 500 ms).
  p.overlay_compare = {in.compare_mode, std::clamp(in.flash_ms, 200u, 1000u)};
  return p;
}

struct NamedBytes {
  std::string name;
  std::span<const std::uint8_t> bytes;
};

struct SourceRef {
  zip_source_t* source = nullptr;
  ~SourceRef() {
    if (source) zip_source_free(source);
  }
};

// The whole archive in memory, every entry Deflate-compressed at zlib's default
// level and dated 1980-01-01 00:00, so that equal content makes equal files.
PackageResult<std::string> build_archive(std::span<const NamedBytes> entries) {
  zip_error_t error;
  zip_error_init(&error);
  SourceRef buffer{zip_source_buffer_create(nullptr, 0, 0, &error)};
  if (!buffer.source) {
    std::string text = archive_error_text(&error);
    zip_error_fini(&error);
    return std::unexpected(text);
  }
  zip_source_keep(buffer.source);  // ours to read back once the archive is closed
  zip_t* archive = zip_open_from_source(buffer.source, ZIP_TRUNCATE, &error);
  if (!archive) {
    zip_source_free(buffer.source);  // the reference the archive did not take
    std::string text = archive_error_text(&error);
    zip_error_fini(&error);
    return std::unexpected(text);
  }
  zip_error_fini(&error);
  auto fail = [&]() -> PackageResult<std::string> {
    std::string text = zip_strerror(archive);
    zip_discard(archive);
    return std::unexpected(text);
  };
  for (const NamedBytes& e : entries) {
    zip_source_t* data = zip_source_buffer(archive, e.bytes.data(), e.bytes.size(), 0);
    if (!data) return fail();
    const zip_int64_t index = zip_file_add(archive, e.name.c_str(), data, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      zip_source_free(data);
      return fail();
    }
    if (zip_set_file_compression(archive, zip_uint64_t(index), ZIP_CM_DEFLATE, kDeflateLevel) != 0 ||
        zip_file_set_dostime(archive, zip_uint64_t(index), kDosTime, kDosDate, 0) != 0)
      return fail();
  }
  if (zip_close(archive) != 0) return fail();

  zip_source_t* s = buffer.source;
  auto read_fail = [&] {
    std::string text = archive_error_text(zip_source_error(s));
    return std::unexpected(text);
  };
  if (zip_source_open(s) != 0) return read_fail();
  std::string out;
  bool ok = zip_source_seek(s, 0, SEEK_END) == 0;
  const zip_int64_t size = ok ? zip_source_tell(s) : -1;
  ok = size >= 0 && zip_source_seek(s, 0, SEEK_SET) == 0;
  if (ok) {
    out.resize(std::size_t(size));
    ok = zip_source_read(s, out.data(), zip_uint64_t(size)) == size;
  }
  zip_source_close(s);
  if (!ok) return read_fail();
  return out;
}

// The folder this process extracts into: made once, private to the user,
// named unpredictably, and removed when the process ends.
class PrivateTempDir {
 public:
  PrivateTempDir() {
    std::error_code ec;
    fs::path tmp = fs::temp_directory_path(ec);
    if (ec) tmp = "/tmp";
    std::error_code mk;
    fs::create_directories(tmp, mk);
    std::string pattern = (tmp / "vantrel-XXXXXX").string();
    if (::mkdtemp(pattern.data())) path_ = pattern;
  }
  ~PrivateTempDir() {
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
  }
  PrivateTempDir(const PrivateTempDir&) = delete;
  PrivateTempDir& operator=(const PrivateTempDir&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

const fs::path& private_temp_dir() {
  static PrivateTempDir dir;
  return dir.path();
}

}  // namespace

// ---------------------------------------------------------------- archive

void Archive::Close::operator()(zip* archive) const { zip_discard(archive); }

PackageResult<Archive> Archive::open(const fs::path& path) {
  base::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return std::unexpected(fmt::format("{}: {}", path.string(), std::strerror(errno)));
  FILE* file = ::fdopen(fd.get(), "rb");
  if (!file) return std::unexpected(fmt::format("{}: {}", path.string(), std::strerror(errno)));
  fd.release();  // the stream owns it now
  zip_error_t error;
  zip_error_init(&error);
  // The source closes the stream when it is freed.
  zip_source_t* source = zip_source_filep_create(file, 0, -1, &error);
  if (!source) {
    std::fclose(file);
    std::string text = archive_error_text(&error);
    zip_error_fini(&error);
    return std::unexpected(text);
  }
  zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
  if (!archive) {
    zip_source_free(source);
    std::string text = archive_error_text(&error);
    zip_error_fini(&error);
    return std::unexpected(text);
  }
  zip_error_fini(&error);
  return Archive(archive);
}

std::vector<std::string> Archive::entry_names() const {
  std::vector<std::string> names;
  const zip_int64_t n = zip_get_num_entries(archive_.get(), 0);
  for (zip_int64_t i = 0; i < n; ++i)
    if (const char* name = zip_get_name(archive_.get(), zip_uint64_t(i), 0)) names.emplace_back(name);
  return names;
}

PackageResult<std::string> Archive::read_entry(std::string_view name) const {
  zip_t* za = archive_.get();
  const std::string shown = base::to_valid_utf8(name);
  auto archive_fail = [&] {
    return std::unexpected(fmt::format("{}: {}", shown, zip_strerror(za)));
  };
  if (name.find('\0') != std::string_view::npos)
    return std::unexpected(fmt::format("{}: {}", shown, archive_error_text(ZIP_ER_NOENT)));
  const zip_int64_t index = zip_name_locate(za, std::string(name).c_str(), 0);
  if (index < 0) return archive_fail();
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(za, zip_uint64_t(index), 0, &st) != 0) return archive_fail();
  if ((st.valid & ZIP_STAT_SIZE) && st.size > kMaxEntryBytes)
    return std::unexpected(fmt::format("{}: the entry is larger than {} MiB", shown, kMaxEntryBytes >> 20));

  std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> file(zip_fopen_index(za, zip_uint64_t(index), 0),
                                                         zip_fclose);
  if (!file) return archive_fail();
  std::string out;
  char chunk[1 << 16];
  // Read to the end, so that libzip checks the entry's CRC.
  for (;;) {
    const zip_int64_t n = zip_fread(file.get(), chunk, sizeof chunk);
    if (n < 0) return std::unexpected(fmt::format("{}: {}", shown, zip_file_strerror(file.get())));
    if (n == 0) break;
    if (out.size() + std::uint64_t(n) > kMaxEntryBytes)
      return std::unexpected(fmt::format("{}: the entry is larger than {} MiB", shown, kMaxEntryBytes >> 20));
    out.append(chunk, std::size_t(n));
  }
  return out;
}

// ------------------------------------------------------------------ images

PackageResult<bgra::Image> decode_bgra(std::span<const std::uint8_t> bytes) {
  return shot_image_overlay::decode_image_bgra(bytes);
}

PackageResult<std::vector<std::uint8_t>> encode_png(std::span<const std::uint8_t> bgra,
                                                    std::uint32_t width, std::uint32_t height) {
  std::size_t need = 0;
  if (__builtin_mul_overflow(std::size_t{width} * 4, std::size_t{height}, &need) ||
      need > bgra.size())
    return std::unexpected(std::string("png encode"));
  return media::still::encode_png_bgra(bgra, width, height);
}

// ------------------------------------------------------------------- names

bool is_shot_package_path(const fs::path& path) {
  const fs::path name = path.filename();
  if (name.empty() || name == "." || name == "..") return false;
  const std::string_view s = name.native();
  const std::size_t dot = s.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  const std::string_view ext = s.substr(dot + 1);
  if (!base::is_valid_utf8(ext)) return false;
  return base::ascii_iequals(ext, "qorm") || base::ascii_iequals(ext, "annot") ||
         base::ascii_iequals(ext, "vantrel");
}

fs::path next_qorm_path(const fs::path& folder) {
  return screenshot::free_path(folder, fmt::format("{}-{}", screenshot::kBundleName,
                                                   screenshot::date_stamp()),
                               kPackageExtension);
}

std::optional<fs::path> extract_to_temp(const fs::path& package, std::string_view entry,
                                        std::span<const std::uint8_t> bytes) {
  const fs::path& dir = private_temp_dir();
  if (dir.empty()) return std::nullopt;
  std::string stem = package.stem().string();
  if (stem.empty() || !base::is_confined_file_name(stem)) stem = "shot";
  std::string last = fs::path(std::string(entry)).filename().string();
  if (last.empty()) last = "wallpaper.png";
  const std::string name = stem + "-" + last;
  if (!base::is_confined_file_name(name)) return std::nullopt;
  // Two packages of one stem (shot.qorm in two folders) must not take each
  // other's wallpaper: a name that holds other bytes is passed over.
  const std::string_view data(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  const fs::path plain(name);
  for (int n = 1; n < 1000; ++n) {
    const fs::path target =
        dir / (n == 1 ? name : fmt::format("{}-{}{}", plain.stem().string(), n, plain.extension().string()));
    auto held = base::read_file(target, {.max_bytes = kMaxEntryBytes, .follow_link = false});
    if (held && *held == data) return target;
    if (held || !base::is_missing(held.error())) continue;
    if (!base::replace_file(target, data, {.temp_name = {}, .new_file_mode = 0600, .keep_mode = false}))
      return std::nullopt;
    return target;
  }
  return std::nullopt;
}

// -------------------------------------------------------------------- save

LoadedShotPackage held_shot_package(ShotPackageInput in) {
  ShotPackageProject project = describe(in, in.background, screenshot::unix_now());
  return {std::move(project), {}, std::move(in.base), std::move(in.captures), std::move(in.overlays)};
}

PackageResult<fs::path> save_shot_package(const fs::path& path, const ShotPackageInput& in) {
  fs::path target = path;
  if (!is_shot_package_path(target)) target.replace_extension(kPackageExtension);
  if (const fs::path parent = target.parent_path(); !parent.empty()) {
    std::error_code ec;
    fs::create_directories(parent, ec);
    if (ec) return std::unexpected(fmt::format("cannot create {}: {}", parent.string(), ec.message()));
  }
  const std::uint64_t now = screenshot::unix_now();

  std::optional<BackgroundStyle> style = in.background;
  std::optional<Wallpaper> wallpaper = style ? read_wallpaper(*style) : std::nullopt;
  if (wallpaper) style->wallpaper = wallpaper->entry;

  auto text = json::to_string_pretty(describe(in, std::move(style), now));
  if (!text) return std::unexpected(text.error().message());

  // Everything is encoded before the package file is touched.
  std::vector<NamedBytes> entries{{std::string(kProjectEntry), bytes_of(*text)}};
  std::vector<std::vector<std::uint8_t>> pngs;
  pngs.reserve(1 + in.captures.size() + in.overlays.size());
  auto add_png = [&](std::string name, std::span<const std::uint8_t> px, std::uint32_t w,
                     std::uint32_t h) -> PackageResult<> {
    auto png = encode_png(px, w, h);
    if (!png) return std::unexpected(png.error());
    pngs.push_back(std::move(*png));
    entries.push_back({std::move(name), pngs.back()});
    return {};
  };
  auto pixels_of = [](const auto& shared) {
    return shared ? std::span<const std::uint8_t>(*shared) : std::span<const std::uint8_t>{};
  };
  if (auto r = add_png(std::string(screenshot::kBackgroundEntry), in.base.pixels, in.base.width,
                       in.base.height);
      !r)
    return std::unexpected(r.error());
  for (std::size_t i = 0; i < in.captures.size(); ++i) {
    const CanvasCapture& c = in.captures[i];
    if (auto r = add_png(capture_entry(i), pixels_of(c.image), c.width, c.height); !r)
      return std::unexpected(r.error());
  }
  for (std::size_t i = 0; i < in.overlays.size(); ++i) {
    const ShotImageOverlay& o = in.overlays[i];
    if (auto r = add_png(overlay_entry(i), pixels_of(o.pixels), o.width, o.height); !r)
      return std::unexpected(r.error());
  }
  if (wallpaper) entries.push_back({wallpaper->entry, bytes_of(wallpaper->bytes)});

  auto archive = build_archive(entries);
  if (!archive) return std::unexpected(archive.error());
  // Whole or not at all: a failed write keeps the package that was there.
  if (auto w = base::replace_file(target, *archive, {.temp_name = {}, .new_file_mode = 0644});
      !w)
    return std::unexpected(w.error().message());
  return target;
}

// -------------------------------------------------------------------- load

PackageResult<LoadedShotPackage> load_shot_package(const fs::path& path) {
  auto archive = Archive::open(path);
  if (!archive) return std::unexpected(archive.error());
  for (const std::string& name : archive->entry_names())
    if (escapes_root(name))
      return std::unexpected(fmt::format("the package holds the entry \"{}\" outside its root",
                                         base::to_valid_utf8(name)));

  auto json_bytes = archive->read_entry(kProjectEntry);
  if (!json_bytes) return std::unexpected(json_bytes.error());
  auto project = json::from_slice<ShotPackageProject>(*json_bytes);
  if (!project) return std::unexpected(fmt::format("{}: {}", kProjectEntry, project.error().message()));

  LoadedShotPackage out{std::move(*project), path, {}, {}, {}};
  ShotPackageProject& p = out.project;

  // Every name the description gives is checked before anything is read by it.
  std::string base_name(project::trim_white_space(p.background.src));
  if (base_name.empty()) base_name = screenshot::kBackgroundEntry;
  if (auto c = check_entry_reference(base_name); !c) return std::unexpected(c.error());
  for (const ShotCaptureDesc& d : p.captures)
    if (!d.src.empty())
      if (auto c = check_entry_reference(d.src); !c) return std::unexpected(c.error());
  for (const ShotImageOverlayDesc& d : p.overlays)
    if (!d.src.empty())
      if (auto c = check_entry_reference(d.src); !c) return std::unexpected(c.error());

  auto base_bytes = archive->read_entry(base_name);
  if (!base_bytes) return std::unexpected(base_bytes.error());
  auto base = decode_bgra(bytes_of(*base_bytes));
  if (!base) return std::unexpected(fmt::format("{}: {}", base_name, base.error()));
  out.base = std::move(*base);

  // The wallpaper is used only when the package holds it: a path to a file
  // outside the package is dropped, so that no later save embeds it.
  if (p.background.style && p.background.style->wallpaper) {
    const std::string& name = *p.background.style->wallpaper;
    std::optional<fs::path> extracted;
    if (base::is_confined_file_name(name))
      if (auto bytes = archive->read_entry(name))
        extracted = extract_to_temp(path, name, bytes_of(*bytes));
    p.background.style->wallpaper.reset();
    if (extracted) p.background.style->wallpaper = base::to_valid_utf8(extracted->string());
  }

  if (p.meta.canvas.width == 0) p.meta.canvas.width = out.base.width;
  if (p.meta.canvas.height == 0) p.meta.canvas.height = out.base.height;

  // The image of an element: its own entry, else the name it was written under.
  auto element_image = [&](const std::string& src,
                           const std::string& written) -> std::optional<bgra::Image> {
    auto bytes = archive->read_entry(src.empty() ? written : src);
    if (!bytes) bytes = archive->read_entry(written);
    if (!bytes) return std::nullopt;
    auto image = decode_bgra(bytes_of(*bytes));
    if (!image) return std::nullopt;
    return std::move(*image);
  };

  for (std::size_t i = 0; i < p.captures.size(); ++i) {
    const ShotCaptureDesc& d = p.captures[i];
    auto c = placed<CanvasCapture>(d, element_image(d.src, capture_entry(i)), i, &CanvasCapture::image);
    if (!c) continue;
    c->capture_rect = d.capture_rect.value_or(
        capture::CaptureRect{0, 0, double(std::max(c->width, 1u)), double(std::max(c->height, 1u))});
    c->locked = d.locked;
    out.captures.push_back(std::move(*c));
  }
  if (out.captures.empty() && out.base.width > 0 && out.base.height > 0) {
    CanvasCapture c;
    c.id = 1;
    c.width = out.base.width, c.height = out.base.height;
    c.capture_rect = p.meta.capture_rect.value_or(
        capture::CaptureRect{0, 0, double(out.base.width), double(out.base.height)});
    c.image = std::make_shared<const std::vector<std::uint8_t>>(out.base.pixels);
    out.captures.push_back(std::move(c));
  }

  for (std::size_t i = 0; i < p.overlays.size(); ++i) {
    const ShotImageOverlayDesc& d = p.overlays[i];
    auto o = placed<ShotImageOverlay>(d, element_image(d.src, overlay_entry(i)), i,
                                      &ShotImageOverlay::pixels);
    if (!o) continue;
    o->opacity = std::clamp(d.opacity, 0.0f, 1.0f);
    o->blend = d.blend;
    o->visible = d.visible;
    o->name = project::trim_white_space(d.name).empty() ? std::to_string(i + 1) : d.name;
    o->locked = d.locked;
    out.overlays.push_back(std::move(*o));
  }
  return out;
}

std::optional<RgbaImage> load_shot_package_preview(const fs::path& path) {
  auto archive = Archive::open(path);
  if (!archive) return std::nullopt;
  auto bytes = archive->read_entry(screenshot::kBackgroundEntry);
  if (!bytes) return std::nullopt;
  auto image = decode_bgra(bytes_of(*bytes));
  if (!image) return std::nullopt;
  RgbaImage out{std::move(image->pixels), image->width, image->height};
  for (std::size_t i = 0; i + 3 < out.pixels.size(); i += 4) std::swap(out.pixels[i], out.pixels[i + 2]);
  return out;
}

}  // namespace pivra::shot_package
