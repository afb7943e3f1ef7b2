// The decoder of a JPEG's DC coefficients against libjpeg-turbo's own
// decoding at 1/8 (without fancy upsampling, as the thumbnails use it), on
// pictures that libjpeg makes here: grey and YCbCr of every sampling it
// takes, sizes that are no multiple of a block, restart intervals, tables of
// its own. And the pictures it must decline, so that libjpeg decodes them
// instead: a scan cut short, a Huffman table with too many codes, restart
// markers out of order, bytes before the end marker, progressive and
// arithmetic coding.
#include "jpeg_dc_decoder.h"
#include "jpeg_errors.h"

#include <gtest/gtest.h>

#include <csetjmp>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "picture_thumbnail_maker.h"

namespace {

using albumsmith::JpegDcDecoder;

using Errors = albumsmith::JpegErrors;

struct Picture {
  int width = 0, height = 0;
  int components = 3;    // 1 grey, 3 YCbCr
  int h = 2, v = 2;      // the luma's sampling (the chroma's is 1 by 1)
  unsigned restart = 0;  // MCUs between restart markers
  bool optimized = false;
  bool progressive = false;
  bool arithmetic = false;
};

std::string Encode(const Picture& p, std::vector<std::uint8_t>& pixels);

// A photo-like picture: gradients, a wave and some grain, away from black
// and white (so that no sample is clamped).
std::string Encode(const Picture& p) {
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(p.width) * p.height * p.components);
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < p.width; ++x) {
      const int grain = static_cast<int>((static_cast<unsigned>(x * 7919 + y * 104729) * 2654435761u) >> 27) - 16;
      const double wave = 30 * std::sin(x / 5.0) * std::cos(y / 7.0);
      const int rgb[3] = {static_cast<int>(50 + 140.0 * x / p.width + wave) + grain,
                          static_cast<int>(70 + 110.0 * y / p.height - wave) + grain / 2,
                          static_cast<int>(128 + wave) - grain};
      for (int c = 0; c < p.components; ++c) {
        pixels[(static_cast<std::size_t>(y) * p.width + x) * p.components + c] = static_cast<std::uint8_t>(rgb[c]);
      }
    }
  }
  return Encode(p, pixels);
}

// `pixels` (RGB or grey, row by row) as a JPEG of `p`'s kind.
std::string Encode(const Picture& p, std::vector<std::uint8_t>& pixels) {
  jpeg_compress_struct info{};
  Errors errors;
  info.err = errors.Install();
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  if (setjmp(errors.jump) != 0) {
    jpeg_destroy_compress(&info);
    std::free(buffer);
    ADD_FAILURE() << "libjpeg could not encode the picture";
    return {};
  }
  jpeg_create_compress(&info);
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = static_cast<JDIMENSION>(p.width);
  info.image_height = static_cast<JDIMENSION>(p.height);
  info.input_components = p.components;
  info.in_color_space = p.components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 92, TRUE);
  if (p.components == 3) {
    info.comp_info[0].h_samp_factor = p.h;
    info.comp_info[0].v_samp_factor = p.v;
  }
  info.restart_interval = p.restart;
  info.optimize_coding = p.optimized ? TRUE : FALSE;
  info.arith_code = p.arithmetic ? TRUE : FALSE;
  if (p.progressive) jpeg_simple_progression(&info);
  jpeg_start_compress(&info, TRUE);
  const int stride = p.width * p.components;
  while (info.next_scanline < info.image_height) {
    JSAMPROW row = &pixels[static_cast<std::size_t>(info.next_scanline) * stride];
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  std::string bytes(reinterpret_cast<const char*>(buffer), size);
  jpeg_destroy_compress(&info);
  std::free(buffer);
  return bytes;
}

struct Samples {
  bool made = false;
  int warnings = 0;
  std::uint32_t width = 0, height = 0;
  int channels = 0;
  std::vector<std::uint8_t> values;
  int At(std::uint32_t x, std::uint32_t y, int c) const { return values[(std::size_t{y} * width + x) * channels + c]; }
};

// `ours`: the DC decoder's rows; otherwise libjpeg's decoding at 1/8.
// `ycc`: Y, Cb, Cr as stored instead of RGB.
Samples Decode(const std::string& bytes, bool ours, bool ycc) {
  Samples out;
  jpeg_decompress_struct info{};
  Errors errors;
  info.err = errors.Install();
  if (setjmp(errors.jump) != 0) {
    jpeg_destroy_decompress(&info);
    out.made = false;
    return out;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  jpeg_read_header(&info, TRUE);
  out.width = (info.image_width + 7) / 8, out.height = (info.image_height + 7) / 8;
  out.channels = info.num_components == 1 ? 1 : 3;
  out.values.assign(std::size_t{out.width} * out.height * out.channels, 0);
  if (ours) {
    std::uint32_t next = 0;
    out.made = JpegDcDecoder::Decode(bytes, info, [&](std::uint32_t y, const std::uint8_t* samples, int channels,
                                                      std::uint32_t width) {
      EXPECT_EQ(y, next++);
      EXPECT_EQ(channels, out.channels);
      EXPECT_EQ(width, out.width);
      std::copy(samples, samples + std::size_t{width} * channels, &out.values[std::size_t{y} * width * channels]);
    }, ycc);
    if (out.made) {
      EXPECT_EQ(next, out.height);
    }
  } else {
    info.scale_num = 1, info.scale_denom = 8;
    info.do_fancy_upsampling = FALSE;
    info.out_color_space = out.channels == 1 ? JCS_GRAYSCALE : ycc ? JCS_YCbCr : JCS_RGB;
    jpeg_start_decompress(&info);
    EXPECT_EQ(info.output_width, out.width);
    EXPECT_EQ(info.output_height, out.height);
    while (info.output_scanline < info.output_height) {
      JSAMPROW row = &out.values[std::size_t{info.output_scanline} * out.width * out.channels];
      jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    out.made = true;
  }
  out.warnings = errors.warnings;
  jpeg_destroy_decompress(&info);
  return out;
}

// The largest difference of a sample of `ours` from libjpeg's. With
// `chromaOfBlocks` libjpeg's Cb and Cr come from each block's 2x2 transform:
// the decoder's one sample of a block is then compared with the mean of
// libjpeg's four (of whole blocks, none of them clamped).
int Worst(const Samples& ours, const Samples& theirs, bool chromaOfBlocks) {
  int worst = 0;
  for (std::uint32_t y = 0; y < ours.height; ++y) {
    for (std::uint32_t x = 0; x < ours.width; ++x) {
      for (int k = 0; k < ours.channels; ++k) {
        int expected = theirs.At(x, y, k);
        if (chromaOfBlocks && k > 0) {
          if ((x | 1) >= ours.width || (y | 1) >= ours.height) continue;
          int sum = 0;
          bool clamped = false;
          for (std::uint32_t yy = y & ~1u; yy <= (y | 1); ++yy) {
            for (std::uint32_t xx = x & ~1u; xx <= (x | 1); ++xx) {
              sum += theirs.At(xx, yy, k);
              clamped = clamped || theirs.At(xx, yy, k) == 0 || theirs.At(xx, yy, k) == 255;
            }
          }
          if (clamped) continue;
          expected = (sum + 2) / 4;
        }
        worst = std::max(worst, std::abs(ours.At(x, y, k) - expected));
      }
    }
  }
  return worst;
}

// The pictures it decodes: the same samples as libjpeg's within 1.
TEST(JpegDcDecoder, DecodesAsLibjpegDoes) {
  struct Case {
    const char* name;
    Picture picture;
  };
  const Case cases[] = {
      {"grey", {64, 48, 1, 1, 1}},
      {"grey of an odd size", {37, 21, 1, 1, 1}},
      {"4:4:4", {96, 64, 3, 1, 1}},
      {"4:4:4 of an odd size, own tables", {101, 75, 3, 1, 1, 0, true}},
      {"4:2:2", {160, 48, 3, 2, 1}},
      {"4:2:2 of an odd size", {131, 43, 3, 2, 1}},
      {"4:4:0", {48, 160, 3, 1, 2}},
      {"4:2:0", {160, 128, 3, 2, 2}},
      {"4:2:0 of an odd size, own tables", {123, 77, 3, 2, 2, 0, true}},
      {"4:2:0, a restart after every MCU", {97, 65, 3, 2, 2, 1}},
      {"4:2:0, restarts every 5 MCUs across rows", {150, 90, 3, 2, 2, 5}},
      {"4:4:4, restarts every 3 MCUs, own tables", {77, 53, 3, 1, 1, 3, true}},
      {"grey, restarts every 7 blocks", {70, 70, 1, 1, 1, 7}},
      {"one block", {8, 8, 3, 1, 1}},
      {"one pixel", {1, 1, 3, 2, 2}},
      {"a wide strip", {1000, 9, 3, 2, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string bytes = Encode(c.picture);
    for (const bool ycc : {false, true}) {
      SCOPED_TRACE(ycc ? "Y, Cb, Cr" : "RGB");
      const Samples ours = Decode(bytes, true, ycc), theirs = Decode(bytes, false, ycc);
      ASSERT_TRUE(ours.made);
      ASSERT_TRUE(theirs.made);
      EXPECT_EQ(theirs.warnings, 0);
      const bool chromaOfBlocks = c.picture.components == 3 && c.picture.h == 2 && c.picture.v == 2;
      if (chromaOfBlocks && !ycc) continue;  // libjpeg's chroma differs within a block: compared as Y, Cb, Cr
      EXPECT_LE(Worst(ours, theirs, chromaOfBlocks), 1);
    }
  }
}

// The bytes of `jpeg` with `from` at `at` replaced by `to`.
std::string Replaced(std::string jpeg, std::size_t at, const std::string& from, const std::string& to) {
  EXPECT_EQ(jpeg.compare(at, from.size(), from), 0);
  return jpeg.replace(at, from.size(), to);
}

// The `n`th (from 0) place of a marker FF `code` in the picture, or npos.
std::size_t Marker(const std::string& jpeg, unsigned char code, int n = 0) {
  const std::string marker{'\xff', static_cast<char>(code)};
  std::size_t at = jpeg.find(marker);
  for (int k = 0; k < n && at != std::string::npos; ++k) at = jpeg.find(marker, at + 2);
  return at;
}

// What it declines, libjpeg decodes instead: the maker still makes a
// thumbnail of each picture that libjpeg decodes with warnings only (a scan
// cut short before its end marker too, as before), and none of the one whose
// table libjpeg rejects.
TEST(JpegDcDecoder, DeclinesWhatItDoesNotKnowToTheLetter) {
  const std::string plain = Encode({200, 160, 3, 2, 2});
  const std::string restarts = Encode({200, 160, 3, 2, 2, 4});
  const std::size_t scan = Marker(plain, 0xda) + 14;  // the scan's data, past its header of 3 components
  const std::size_t end = Marker(plain, 0xd9);
  ASSERT_NE(Marker(plain, 0xc4), std::string::npos);
  // The first table's code of length 2 made one of length 1: its codes no
  // longer fit their lengths. libjpeg reads the table, but rejects it when it
  // decodes.
  const std::size_t counts = Marker(plain, 0xc4) + 5;
  std::string badTable = plain;
  const int lengthOne = static_cast<unsigned char>(badTable[counts]), lengthTwo = static_cast<unsigned char>(badTable[counts + 1]);
  badTable[counts] = 1, badTable[counts + 1] = static_cast<char>(lengthTwo + lengthOne - 1);
  ASSERT_EQ(lengthOne + lengthTwo, 1 + static_cast<unsigned char>(badTable[counts + 1]));
  const std::size_t second = Marker(restarts, 0xd1), third = Marker(restarts, 0xd2);
  ASSERT_NE(second, std::string::npos);
  ASSERT_NE(third, std::string::npos);

  struct Case {
    const char* name;
    std::string bytes;
    bool thumbnail;  // what the maker makes of it
  };
  const Case cases[] = {
      {"the scan cut in half, then the end marker", plain.substr(0, (scan + end) / 2) + "\xff\xd9", true},
      {"the scan without its last bytes", plain.substr(0, end - 20) + "\xff\xd9", true},
      {"the scan without its last byte", plain.substr(0, end - 1) + "\xff\xd9", true},
      {"a Huffman table with an all-ones code", badTable, false},
      {"restart markers out of order",
       Replaced(Replaced(restarts, second, "\xff\xd1", "\xff\xd2"), third, "\xff\xd2", "\xff\xd1"), true},
      {"a restart marker missing", Replaced(restarts, second, "\xff\xd1", ""), true},
      {"bytes before the end marker", plain.substr(0, end) + std::string("\x12\x34", 2) + "\xff\xd9", true},
      {"a comment before the end marker", plain.substr(0, end) + std::string("\xff\xfe\x00\x04hi", 6) + "\xff\xd9", true},
      {"progressive", Encode({200, 160, 3, 2, 2, 0, false, true}), true},
      {"arithmetic coding", Encode({200, 160, 3, 2, 2, 0, false, false, true}), true},
  };
  const albumsmith::PictureThumbnailMaker maker;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(Decode(c.bytes, true, false).made);
    std::string thumbnail;
    EXPECT_EQ(maker.MakeThumbnail(c.bytes, albumsmith::ThumbnailFormat::Jpeg, 20, thumbnail) ==
                  albumsmith::ThumbnailOutcome::Made,
              c.thumbnail);
  }
  // Fill bytes before a marker are a JPEG's own.
  std::string filled = Replaced(restarts, second, "\xff\xd1", "\xff\xff\xff\xd1");
  filled = Replaced(filled, Marker(filled, 0xd9), "\xff\xd9", "\xff\xff\xd9");
  EXPECT_TRUE(Decode(filled, true, false).made);
  EXPECT_TRUE(Decode(plain, true, false).made);
  EXPECT_TRUE(Decode(restarts, true, false).made);
}

// libjpeg's decoding of a JPEG at half its size, RGB.
bool DecodeHalf(const std::string& bytes, Samples& out) {
  jpeg_decompress_struct info{};
  Errors errors;
  info.err = errors.Install();
  if (setjmp(errors.jump) != 0) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  jpeg_read_header(&info, TRUE);
  info.scale_num = 1, info.scale_denom = 2;
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  out.width = info.output_width, out.height = info.output_height, out.channels = 3;
  out.values.assign(std::size_t{out.width} * out.height * 3, 0);
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = &out.values[std::size_t{info.output_scanline} * out.width * 3];
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return true;
}

// Real photos (the wallpapers of lomiri-wallpapers-20.04: 4:4:4 and 4:2:2,
// baseline and progressive) and the same photos made 4:2:0 by libjpeg: each
// that it takes, decoded as libjpeg does within 1.
TEST(JpegDcDecoder, DecodesRealPhotosAsLibjpegDoes) {
  const char* const photos[] = {"Fossa_by_Jasper_Roks.jpg", "Kleiber_by_Lukas_Baubkus.jpg",
                                "Painting-Colors_by__herobrine7gamer.jpg", "Infinite-Sea_by_Aury88.jpg"};
  int taken = 0;
  for (const char* name : photos) {
    SCOPED_TRACE(name);
    std::ifstream in(std::string("/usr/share/backgrounds/") + name, std::ios::binary);
    if (!in) GTEST_SKIP() << "lomiri-wallpapers-20.04 is not installed";
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const Samples ours = Decode(bytes, true, true);
    if (!ours.made) continue;  // progressive: libjpeg's
    ++taken;
    const Samples theirs = Decode(bytes, false, true);
    ASSERT_TRUE(theirs.made);
    EXPECT_LE(Worst(ours, theirs, false), 1);
    // Made 4:2:0 with restarts, from libjpeg's decoding at half the size.
    Samples half;
    ASSERT_TRUE(DecodeHalf(bytes, half));
    const std::string made = Encode({static_cast<int>(half.width), static_cast<int>(half.height), 3, 2, 2, 9, true}, half.values);
    const Samples ours420 = Decode(made, true, true), theirs420 = Decode(made, false, true);
    ASSERT_TRUE(ours420.made);
    ASSERT_TRUE(theirs420.made);
    EXPECT_LE(Worst(ours420, theirs420, true), 1);
  }
  EXPECT_EQ(taken, 3);
}

}  // namespace
