/*
 * Decodes PNG bytes held in memory into an IconImage that owns its pixels; the window icon is the
 * same decoding applied to the embedded array.
 */
#include "app/window_icon.h"

#include <stb_image.h>

#include <climits>

namespace quorvil::embedded {
extern const unsigned char app_icon_png[];
extern const std::size_t app_icon_png_size;
}  // namespace quorvil::embedded

namespace quorvil {

Result<IconImage> decode_png(const std::uint8_t* data, std::size_t size) {
  if (data == nullptr || size == 0 || size > static_cast<std::size_t>(INT_MAX)) {
    return Error("Failed to load app icon");
  }
  int w = 0, h = 0, channels = 0;
  // The final 4 asks for RGBA whatever the PNG holds; `channels` receives the file's own count and
  // isn't needed.
  unsigned char* pixels = stbi_load_from_memory(data, static_cast<int>(size), &w, &h, &channels, 4);
  if (pixels == nullptr) return Error("Failed to load app icon", Error(stbi_failure_reason()));
  IconImage out;
  out.width = w;
  out.height = h;
  // Copied before stb's buffer is freed, four bytes per pixel.
  out.rgba.assign(pixels, pixels + static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
  stbi_image_free(pixels);
  return out;
}

Result<IconImage> decode_window_icon() {
  return decode_png(embedded::app_icon_png, embedded::app_icon_png_size);
}

}  // namespace quorvil
