// A sequential JPEG at 1/8 of its size from the DC coefficients alone.
//
// At 1/8 of its size each 8x8 block of a JPEG is one sample: its DC
// coefficient, dequantized and divided by 8. libjpeg-turbo gets there by the
// whole way of a decoder (every coefficient of a block cleared and stored, an
// inverse transform, upsampling, colour conversion row by row); nearly all of
// the time is the Huffman decoding, which no shortcut avoids: every AC code
// has to be read to find where the next block begins. This decoder reads the
// AC codes only to pass over them, several codes a table look-up, and keeps
// nothing of a block but its DC value.
//
// It takes only what it knows to the letter: a baseline or extended
// sequential, Huffman-coded, 8-bit picture in one scan, grey or YCbCr with
// the luma sampled 1 or 2 times the chroma across and down. Anything else, a
// code that no table gives, a restart marker out of its place, data that run
// out or bytes it does not expect before the end marker, and it says so
// (false), so that its caller decodes the picture the usual way instead: it
// never gives a picture that libjpeg would decode otherwise.
//
// It reads the picture's bytes and nothing else; its work is bounded by
// their number (it stops as soon as a block would need bits the data don't
// have) and its memory by one row of blocks.
#pragma once

// clang-format off
#include <cstdio>  // before jpeglib.h, which needs FILE
#include <jpeglib.h>
// clang-format on

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

namespace albumsmith {

class JpegDcDecoder {
 public:
  // A row `y` of the picture at 1/8 (each side rounded up): `width` samples
  // of `channels` bytes (1 grey; 3 RGB, or Y, Cb, Cr when asked for).
  using Row = std::function<void(std::uint32_t y, const std::uint8_t* samples, int channels, std::uint32_t width)>;

  // Whether `header` (libjpeg's reading of the picture up to its first scan)
  // is of a picture this decoder takes.
  static bool Takes(const jpeg_decompress_struct& header);
  // The memory it takes for such a picture, for the budget.
  static std::size_t Bytes(const jpeg_decompress_struct& header);

  // Decodes `picture`, whose header libjpeg read into `header` from these
  // same bytes (jpeg_mem_src), row by row into `row`, top to bottom; false,
  // perhaps after some rows, when the picture is not one it decodes to the
  // letter. `ycc`: the samples as stored instead of RGB.
  static bool Decode(std::string_view picture, const jpeg_decompress_struct& header, const Row& row,
                     bool ycc = false);
};

}  // namespace albumsmith
