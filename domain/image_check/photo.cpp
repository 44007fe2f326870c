/*
 * Measures a grey copy of a photo and lists the thresholds it misses. check_photo_json takes raw
 * RGBA bytes, has from_rgba refuse bad sizes and turn them grey, passes the result to assess and
 * writes the figures as JSON. assess first shrinks a large image to block averages, so brightness,
 * glare and sharpness come from the reduced pixels, while the short side is judged on the full
 * image. Issues are decided before the figures are rounded for output.
 */
#include "domain/image_check/photo.hpp"

#include <algorithm>
#include <cmath>

#include "domain/json/writer.hpp"

namespace image_check {

namespace {

// At four bytes per pixel this limit is 4,294,967,292 bytes, which still fits in 32 bits.
constexpr std::uint64_t kMaxPixels = 1073741823;
constexpr std::uint32_t kMaxMeasuredSide = 1024;

using json::append_uint;

// A whole number of thousandths written as the shortest JSON number: 0, 1, 0.15.
void append_milli(std::string& out, std::uint64_t milli) {
  append_uint(out, milli / 1000);
  std::uint64_t frac = milli % 1000;
  if (frac == 0) return;
  out.push_back('.');
  char digits[3] = {static_cast<char>('0' + frac / 100), static_cast<char>('0' + frac / 10 % 10),
                    static_cast<char>('0' + frac % 10)};
  // The fraction is not zero here, so a non-zero digit stops the loop before the length reaches 0.
  // For 150 the digits 1, 5, 0 lose the last one and give 0.15; 45 gives 0.045.
  int len = 3;
  while (digits[len - 1] == '0') --len;
  out.append(digits, static_cast<std::size_t>(len));
}

// k x k block averages; a side shorter than k gives one block of what it has.
std::vector<std::uint8_t> reduce(const Gray& g, std::uint32_t k, std::uint32_t& out_w, std::uint32_t& out_h) {
  // Both sides must be above 0, or the divisions below are by zero.
  const std::uint32_t bw = std::min(k, g.width);
  const std::uint32_t bh = std::min(k, g.height);
  // Rows and columns that do not fill a block are left out: 2050 wide with k = 3 gives 683 blocks
  // over 2049 columns.
  out_w = g.width / bw;
  out_h = g.height / bh;
  const std::uint64_t area = static_cast<std::uint64_t>(bw) * bh;
  std::vector<std::uint8_t> out(static_cast<std::size_t>(out_w) * out_h);
  // One sum for each block across, reused for every row of blocks, so the source is read in memory
  // order.
  std::vector<std::uint64_t> sums(out_w);
  for (std::uint32_t by = 0; by < out_h; ++by) {
    std::fill(sums.begin(), sums.end(), 0);
    for (std::uint32_t dy = 0; dy < bh; ++dy) {
      const std::uint8_t* row = g.pixels.data() + static_cast<std::size_t>(by * bh + dy) * g.width;
      for (std::uint32_t bx = 0; bx < out_w; ++bx) {
        const std::uint8_t* p = row + static_cast<std::size_t>(bx) * bw;
        std::uint64_t s = 0;
        for (std::uint32_t dx = 0; dx < bw; ++dx) s += p[dx];
        sums[bx] += s;
      }
    }
    std::uint8_t* dst = out.data() + static_cast<std::size_t>(by) * out_w;
    for (std::uint32_t bx = 0; bx < out_w; ++bx) dst[bx] = static_cast<std::uint8_t>(sums[bx] / area);
  }
  return out;
}

}  // namespace

std::optional<Gray> Gray::from_rgba(std::uint32_t width, std::uint32_t height, const std::uint8_t* rgba,
                                    std::size_t length) {
  if (width == 0 || height == 0) return std::nullopt;
  // Multiplied in 64 bits, where two 32-bit sides cannot overflow; the limit is checked before
  // anything is allocated.
  const std::uint64_t count = static_cast<std::uint64_t>(width) * height;
  if (count > kMaxPixels) return std::nullopt;  // also keeps width x height inside 32 bits
  if (rgba == nullptr || static_cast<std::uint64_t>(length) != count * 4) return std::nullopt;
  Gray g;
  g.width = width;
  g.height = height;
  g.pixels.resize(static_cast<std::size_t>(count));
  for (std::size_t i = 0; i < g.pixels.size(); ++i) {
    const std::uint8_t* p = rgba + i * 4;
    // The weights add up to 1000 and the 500 rounds to nearest, so white stays 255 and fits the
    // byte. Pure red gives 76745 / 1000 = 76.
    g.pixels[i] = static_cast<std::uint8_t>((299u * p[0] + 587u * p[1] + 114u * p[2] + 500u) / 1000u);
  }
  return g;
}

std::string_view to_word(Issue issue) {
  switch (issue) {
    case Issue::blurry: return "blurry";
    case Issue::glare: return "glare";
    case Issue::too_dark: return "too_dark";
    case Issue::too_small: return "too_small";
  }
  return "";
}

Assessment assess(const Gray& image, const Thresholds& thresholds) {
  Assessment a;
  const std::uint32_t longer = std::max(image.width, image.height);
  // Rounds up: a longer side of 1024 gives 1 and is measured as it is, 1025 gives 2.
  const std::uint32_t k = (longer + kMaxMeasuredSide - 1) / kMaxMeasuredSide;

  std::vector<std::uint8_t> reduced;
  const std::uint8_t* px = image.pixels.data();
  std::uint32_t w = image.width;
  std::uint32_t h = image.height;
  if (k > 1) {
    reduced = reduce(image, k, w, h);
    px = reduced.data();
  }
  a.width = w;
  a.height = h;

  const std::uint64_t n = static_cast<std::uint64_t>(w) * h;
  if (n > 0) {
    std::uint64_t sum = 0;
    std::uint64_t bright = 0;
    for (std::uint64_t i = 0; i < n; ++i) {
      sum += px[i];
      bright += px[i] > 249 ? 1 : 0;
    }
    a.brightness = static_cast<double>(sum) / static_cast<double>(n);
    a.glare = static_cast<double>(bright) / static_cast<double>(n);
  }

  // Only pixels with four neighbours are measured. A smaller image keeps sharpness 0 and counts as
  // blurry under any positive minimum.
  if (w >= 3 && h >= 3) {
    std::int64_t sum_l = 0;
    std::int64_t sum_l2 = 0;
    for (std::uint32_t y = 1; y + 1 < h; ++y) {
      const std::uint8_t* up = px + static_cast<std::size_t>(y - 1) * w;
      const std::uint8_t* row = up + w;
      const std::uint8_t* down = row + w;
      for (std::uint32_t x = 1; x + 1 < w; ++x) {
        // Signed, from -1020 to 1020: a flat area gives 0, a white pixel on black -1020.
        const std::int64_t l = static_cast<std::int64_t>(row[x - 1]) + row[x + 1] + up[x] + down[x] - 4 * row[x];
        sum_l += l;
        sum_l2 += l * l;
      }
    }
    // Variance as the mean of the squares minus the square of the mean. Both sides are at most
    // 1024 here, so the 32-bit product cannot overflow.
    const double m = static_cast<double>(static_cast<std::uint64_t>(w - 2) * (h - 2));
    const double mean = static_cast<double>(sum_l) / m;
    a.sharpness = static_cast<double>(sum_l2) / m - mean * mean;
  }

  // The comparisons are strict, so a value exactly at its limit passes. The order of these checks
  // keeps the issues in enum order.
  if (a.sharpness < thresholds.min_sharpness) a.issues.push_back(Issue::blurry);
  if (a.glare > thresholds.max_glare) a.issues.push_back(Issue::glare);
  if (a.brightness < thresholds.min_brightness) a.issues.push_back(Issue::too_dark);
  // Uses the full image: 3000 x 1000 is measured as 1000 x 333, yet its short side counts as 1000.
  if (std::min(image.width, image.height) < thresholds.min_short_side) a.issues.push_back(Issue::too_small);
  return a;
}

std::string check_photo_json(std::uint32_t width, std::uint32_t height, const std::uint8_t* rgba,
                             std::size_t length) {
  auto gray = Gray::from_rgba(width, height, rgba, length);
  if (!gray) return R"({"error":"size"})";
  const Assessment a = assess(*gray, kPhotoThresholds);
  std::string out = "{\"brightness\":";
  append_uint(out, static_cast<std::uint64_t>(std::round(a.brightness)));
  out += ",\"glare\":";
  // Rounded to thousandths: a share of 0.1504 is written as 0.15 although it is above the 0.15
  // limit and listed as glare.
  append_milli(out, static_cast<std::uint64_t>(std::round(a.glare * 1000)));
  out += ",\"issues\":[";
  for (std::size_t i = 0; i < a.issues.size(); ++i) {
    if (i) out.push_back(',');
    out.push_back('"');
    out += to_word(a.issues[i]);
    out.push_back('"');
  }
  out += "],\"sharpness\":";
  // Variance is never negative in exact arithmetic; clamp the rounding noise.
  append_uint(out, static_cast<std::uint64_t>(std::round(std::max(0.0, a.sharpness))));
  out.push_back('}');
  return out;
}

}  // namespace image_check
