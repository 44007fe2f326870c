/*
 * Checks how a photo's raw RGBA bytes become a grey image, measurements and a JSON answer. Some
 * tests go through check_photo_json, which covers the whole path from bytes to text; others call
 * Gray::from_rgba and then assess, to see grey values and measured sizes that the JSON does not
 * carry. The images are built in memory, mostly in one flat colour, so the expected numbers can be
 * worked out by hand.
 */
#include "domain/image_check/photo.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using image_check::Gray;

namespace {

// Four bytes a pixel, in the order red, green, blue, alpha. The cast widens the product before it
// is multiplied.
std::vector<std::uint8_t> solid(std::uint32_t w, std::uint32_t h, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  std::vector<std::uint8_t> v(static_cast<std::size_t>(w) * h * 4);
  for (std::size_t i = 0; i < v.size(); i += 4) {
    v[i] = r;
    v[i + 1] = g;
    v[i + 2] = b;
    v[i + 3] = 255;
  }
  return v;
}

std::string check(std::uint32_t w, std::uint32_t h, const std::vector<std::uint8_t>& rgba) {
  return image_check::check_photo_json(w, h, rgba.data(), rgba.size());
}

}  // namespace

TEST(PhotoCheck, RefusesSizesThatDoNotFit) {
  struct Case {
    const char* name;
    std::uint32_t w, h;
    std::size_t bytes;
  };
  // A 4 by 4 image needs 4 * 4 * 4 = 64 bytes, hence 63 and 65. 65536 * 16384 pixels of four bytes
  // are 2^32 bytes, which is 0 in 32 bits, and 0xFFFFFFFF squared wraps to 1, so sizes multiplied
  // in 32 bits would look small.
  const Case cases[] = {
      {"zero by zero", 0, 0, 0},
      {"zero width", 0, 5, 0},
      {"one byte short", 4, 4, 63},
      {"one byte long", 4, 4, 65},
      {"pixel count above the limit", 65536, 16384, 16},
      {"pixel count overflows 32 bits", 0xFFFFFFFFu, 0xFFFFFFFFu, 16},
  };
  // As long as the largest byte count passed, so the pointer covers each count in the table.
  std::vector<std::uint8_t> buf(65);
  for (const Case& c : cases) {
    EXPECT_EQ(image_check::check_photo_json(c.w, c.h, buf.data(), c.bytes), R"({"error":"size"})") << c.name;
  }
}

TEST(PhotoCheck, GreyValueOfPrimaryColours) {
  struct Case {
    // The greys fit the weights 0.299, 0.587 and 0.114 rounded to nearest: 255 * 0.587 = 149.685
    // gives 150, where cutting off would give 149.
    std::uint8_t r, g, b, grey;
  } const cases[] = {{255, 0, 0, 76}, {0, 255, 0, 150}, {0, 0, 255, 29}, {255, 255, 255, 255}, {0, 0, 0, 0}};
  for (const Case& c : cases) {
    auto rgba = solid(2, 1, c.r, c.g, c.b);
    rgba[3] = 0;  // alpha plays no part
    auto g = Gray::from_rgba(2, 1, rgba.data(), rgba.size());
    ASSERT_TRUE(g);
    EXPECT_EQ(g->pixels[0], c.grey) << int(c.r) << "," << int(c.g) << "," << int(c.b);
    EXPECT_EQ(g->pixels[1], c.grey);
  }
}

TEST(PhotoCheck, Answers) {
  // A 0/255 checkerboard: every interior Laplacian is +-1020, half of each.
  std::vector<std::uint8_t> board(600 * 600 * 4, 255);
  // Three bytes are cleared per black pixel, which leaves alpha at 255. The interior is 598 by
  // 598, with as many +1020 as -1020, so the mean is 0 and the variance is 1020 * 1020 = 1040400,
  // the sharpness expected below.
  for (std::uint32_t y = 0; y < 600; ++y)
    for (std::uint32_t x = 0; x < 600; ++x)
      if ((x + y) % 2) std::fill_n(board.begin() + (y * 600 + x) * 4, 3, 0);
  // 1234 white pixels out of 10000: glare 0.1234 is written 0.123.
  std::vector<std::uint8_t> spots = solid(100, 100, 100, 100, 100);
  std::fill_n(spots.begin(), 1234 * 4, 255);

  struct Case {
    const char* name;
    std::uint32_t w, h;
    std::vector<std::uint8_t> rgba;
    const char* answer;
  };
  // Answers are compared as whole strings, so key order, issue order and number format count as
  // well. The checkerboard's mean of 127.5 is written 128. The 1025 by 800 image is measured at
  // 512 by 400 yet is not too small, because the short side is judged before reduction.
  const Case cases[] = {
      {"uniform grey", 600, 600, solid(600, 600, 128, 128, 128),
       R"({"brightness":128,"glare":0,"issues":["blurry"],"sharpness":0})"},
      {"all white", 600, 600, solid(600, 600, 255, 255, 255),
       R"({"brightness":255,"glare":1,"issues":["blurry","glare"],"sharpness":0})"},
      {"all black", 500, 500, solid(500, 500, 0, 0, 0),
       R"({"brightness":0,"glare":0,"issues":["blurry","too_dark"],"sharpness":0})"},
      {"checkerboard", 600, 600, board, R"({"brightness":128,"glare":0.5,"issues":["glare"],"sharpness":1040400})"},
      {"short side judged unreduced", 1024, 300, solid(1024, 300, 90, 90, 90),
       R"({"brightness":90,"glare":0,"issues":["blurry","too_small"],"sharpness":0})"},
      {"reduced but not too small", 1025, 800, solid(1025, 800, 90, 90, 90),
       R"({"brightness":90,"glare":0,"issues":["blurry"],"sharpness":0})"},
      {"glare to three decimals", 100, 100, spots, nullptr},
  };
  for (const Case& c : cases) {
    const std::string got = check(c.w, c.h, c.rgba);
    if (c.answer) {
      EXPECT_EQ(got, c.answer) << c.name;
    } else {
      // The closing comma pins the end of the number: 0.1234 would not match.
      EXPECT_NE(got.find("\"glare\":0.123,"), std::string::npos) << c.name << ": " << got;
    }
  }
}

// The sizes fit a whole factor, the long side over 1024 rounded up, that divides both sides and
// drops the remainder: 2049 by 5 has factor 3 and gives 683 by 1, while 1024 stays as it is.
TEST(PhotoCheck, MeasuredSizeAfterReduction) {
  struct Case {
    std::uint32_t w, h, mw, mh;
  } const cases[] = {
      {1024, 300, 1024, 300}, {1025, 800, 512, 400}, {4000, 3000, 1000, 750}, {2049, 5, 683, 1},
  };
  for (const Case& c : cases) {
    auto rgba = solid(c.w, c.h, 10, 20, 30);
    auto g = Gray::from_rgba(c.w, c.h, rgba.data(), rgba.size());
    ASSERT_TRUE(g);
    auto a = image_check::assess(*g, image_check::kPhotoThresholds);
    EXPECT_EQ(a.width, c.mw) << c.w << "x" << c.h;
    EXPECT_EQ(a.height, c.mh) << c.w << "x" << c.h;
  }
}

// A side shorter than the reduction factor used to shrink to 0 pixels and the
// means divided by zero.
TEST(PhotoCheck, ThinImageMeasuresAtLeastOnePixelPerSide) {
  struct Case {
    std::uint32_t w, h, mw, mh;
  } const cases[] = {{1025, 1, 512, 1}, {1, 1025, 1, 512}, {5000, 3, 1000, 1}, {1, 1048576, 1, 1024}};
  // 1025 by 1 has factor 2, and 1 / 2 would be 0, so the side is held at 1. An image one pixel
  // high has no interior pixel for a Laplacian, and its sharpness must still come out as 0.
  for (const Case& c : cases) {
    auto rgba = solid(c.w, c.h, 200, 200, 200);
    auto g = Gray::from_rgba(c.w, c.h, rgba.data(), rgba.size());
    ASSERT_TRUE(g);
    auto a = image_check::assess(*g, image_check::kPhotoThresholds);
    EXPECT_EQ(a.width, c.mw);
    EXPECT_EQ(a.height, c.mh);
    EXPECT_EQ(a.brightness, 200.0) << c.w << "x" << c.h;
    EXPECT_EQ(a.glare, 0.0);
    EXPECT_EQ(a.sharpness, 0.0);
    EXPECT_EQ(check(c.w, c.h, rgba), R"({"brightness":200,"glare":0,"issues":["blurry","too_small"],"sharpness":0})");
  }
}
