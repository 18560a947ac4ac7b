#include "render/heif_decode.h"

#include <dlfcn.h>
#include <libheif/heif.h>

#include <cstring>
#include <span>
#include <memory>

#include <fmt/format.h>

#include "base/diag.h"

namespace pivra::bg_bake {

namespace {

constexpr int kMaxSide = 16384;

// The functions of libheif this decoder calls, looked up once.
struct Heif {
  decltype(&heif_context_alloc) context_alloc = nullptr;
  decltype(&heif_context_free) context_free = nullptr;
  decltype(&heif_context_read_from_memory_without_copy) read_from_memory = nullptr;
  decltype(&heif_context_get_primary_image_handle) primary_handle = nullptr;
  decltype(&heif_image_handle_release) handle_release = nullptr;
  decltype(&heif_decode_image) decode_image = nullptr;
  decltype(&heif_image_get_plane_readonly) plane = nullptr;
  decltype(&heif_image_get_width) width = nullptr;
  decltype(&heif_image_get_height) height = nullptr;
  decltype(&heif_image_release) image_release = nullptr;
  bool ok = false;
};

const Heif& heif() {
  static const Heif loaded = [] {
    Heif h;
    // Kept open for the life of the process.
    void* lib = dlopen(PIVRA_HEIF_SONAME, RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
      const char* why = dlerror();
      diag::warn(fmt::format("heif: HEIF and AVIF pictures cannot be read: {} cannot be loaded ({})", PIVRA_HEIF_SONAME,
                             why ? why : "unknown error"));
      return h;
    }
    const auto get = [lib](auto& fn, const char* name) {
      fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(lib, name));
      return fn != nullptr;
    };
    h.ok = get(h.context_alloc, "heif_context_alloc") && get(h.context_free, "heif_context_free") &&
           get(h.read_from_memory, "heif_context_read_from_memory_without_copy") &&
           get(h.primary_handle, "heif_context_get_primary_image_handle") &&
           get(h.handle_release, "heif_image_handle_release") && get(h.decode_image, "heif_decode_image") &&
           get(h.plane, "heif_image_get_plane_readonly") && get(h.width, "heif_image_get_width") &&
           get(h.height, "heif_image_get_height") && get(h.image_release, "heif_image_release");
    return h;
  }();
  return loaded;
}

// The "ftyp" box of an ISO media file naming one of the HEIF brands: looked
// at before libheif is opened, so that other files never load it.
bool looks_like_heif(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 12 || std::memcmp(bytes.data() + 4, "ftyp", 4) != 0) return false;
  static constexpr const char* kBrands[] = {"heic", "heix", "hevc", "hevx", "heim", "heis", "mif1", "msf1", "avif"};
  for (const char* brand : kBrands)
    if (std::memcmp(bytes.data() + 8, brand, 4) == 0) return true;
  return false;
}

}  // namespace

std::optional<Rgba> decode_heif(std::span<const std::uint8_t> bytes) {
  if (!looks_like_heif(bytes)) return std::nullopt;
  const Heif& h = heif();
  if (!h.ok) return std::nullopt;
  std::unique_ptr<heif_context, void (*)(heif_context*)> ctx(h.context_alloc(), h.context_free);
  if (!ctx || h.read_from_memory(ctx.get(), bytes.data(), bytes.size(), nullptr).code != heif_error_Ok)
    return std::nullopt;
  heif_image_handle* raw_handle = nullptr;
  if (h.primary_handle(ctx.get(), &raw_handle).code != heif_error_Ok || !raw_handle) return std::nullopt;
  std::unique_ptr<heif_image_handle, void (*)(const heif_image_handle*)> handle(raw_handle, h.handle_release);
  heif_image* raw_image = nullptr;
  if (h.decode_image(handle.get(), &raw_image, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, nullptr).code !=
          heif_error_Ok ||
      !raw_image)
    return std::nullopt;
  std::unique_ptr<heif_image, void (*)(const heif_image*)> image(raw_image, h.image_release);
  const int w = h.width(image.get(), heif_channel_interleaved), ht = h.height(image.get(), heif_channel_interleaved);
  int stride = 0;
  const std::uint8_t* plane = h.plane(image.get(), heif_channel_interleaved, &stride);
  if (!plane || w < 1 || ht < 1 || w > kMaxSide || ht > kMaxSide || stride < w * 4) return std::nullopt;
  Rgba out{std::vector<std::uint8_t>(std::size_t(w) * ht * 4), std::uint32_t(w), std::uint32_t(ht)};
  for (int y = 0; y < ht; ++y)
    std::memcpy(out.pixels.data() + std::size_t(y) * w * 4, plane + std::size_t(y) * stride, std::size_t(w) * 4);
  return out;
}

}  // namespace pivra::bg_bake
