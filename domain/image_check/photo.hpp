#pragma once
// Quality check of a camera photo before it is kept: blurry, glare, too dark,
// too small. Integers and 64-bit floating point only; no state.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace image_check {

struct Gray {
  std::vector<std::uint8_t> pixels;  // one grey byte per pixel, row by row, top row first
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  // From RGBA bytes (4 per pixel; alpha ignored). None when a side is 0, the
  // pixel count overflows 32 bits or exceeds 1,073,741,823, or the buffer is
  // not exactly width x height x 4 bytes.
  static std::optional<Gray> from_rgba(std::uint32_t width, std::uint32_t height, const std::uint8_t* rgba,
                                       std::size_t length);
};

struct Thresholds {
  double min_sharpness;         // variance of the Laplacian
  double max_glare;             // share of pixels at 250..255, 0..1
  double min_brightness;        // mean grey value, 0..255
  std::uint32_t min_short_side; // pixels, judged on the full image
};

// What the photo export applies.
inline constexpr Thresholds kPhotoThresholds{300.0, 0.15, 60.0, 480};

enum class Issue : std::uint8_t { blurry = 0, glare = 1, too_dark = 2, too_small = 3 };

// "blurry", "glare", "too_dark", "too_small".
std::string_view to_word(Issue issue);

struct Assessment {
  double sharpness = 0;
  double glare = 0;
  double brightness = 0;
  std::uint32_t width = 0;   // measured width, after reduction
  std::uint32_t height = 0;  // measured height, after reduction
  std::vector<Issue> issues; // in Issue order
};

// Images whose longer side is above 1024 are measured on k x k block
// averages, k = ceil(longer / 1024). A side shorter than k still measures one
// pixel (its blocks are averaged over the pixels they have), so a very thin
// image never yields an empty measure.
Assessment assess(const Gray& image, const Thresholds& thresholds);

// The photo export: {"brightness":n,"glare":x,"issues":[...],"sharpness":n}
// or {"error":"size"}.
std::string check_photo_json(std::uint32_t width, std::uint32_t height, const std::uint8_t* rgba,
                             std::size_t length);

}  // namespace image_check
