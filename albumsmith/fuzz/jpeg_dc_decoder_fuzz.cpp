// The decoder of a JPEG's DC coefficients against libjpeg-turbo's decoding
// at 1/8, on arbitrary bytes. It must never crash or read outside them; a
// picture it decodes, libjpeg must decode too, without a warning, to the
// same samples within 1: the luma and any component at full size as they
// are, a component that libjpeg makes from a 2x2 transform (4:2:0) as the
// mean of its 2x2 samples (where none of them is clamped). What it declines
// goes to libjpeg anyway (the thumbnail maker's own target).
//
// Input: a JPEG's bytes.
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "jpeg_dc_decoder.h"
#include "jpeg_errors.h"

namespace {

using albumsmith::JpegDcDecoder;

[[noreturn]] void Broken(const char* what) {
  __builtin_printf("broken: %s\n", what);
  __builtin_trap();
}

using Errors = albumsmith::JpegErrors;

struct Samples {
  std::uint32_t width = 0, height = 0;
  int channels = 0;
  std::vector<std::uint8_t> values;
  int At(std::uint32_t x, std::uint32_t y, int c) const { return values[(std::size_t{y} * width + x) * channels + c]; }
};

// One decoding, by the DC decoder (`ours`) or by libjpeg; false when it
// declines, fails or (libjpeg) warns past the header. `subsampled`: of each component,
// whether libjpeg makes it from a transform larger than 1x1.
bool Decode(std::string_view bytes, bool ours, bool ycc, Samples& out, bool subsampled[3]) {
  // On the heap: it outlives a jump back from the error handler unchanged.
  struct State {
    jpeg_decompress_struct info{};
    Errors errors;
    ~State() { jpeg_destroy_decompress(&info); }
  };
  auto* state = new State;
  jpeg_decompress_struct& info = state->info;
  info.err = state->errors.Install();
  if (setjmp(state->errors.jump) != 0) {
    delete state;
    return false;
  }
  jpeg_create_decompress(&info);
  info.mem->max_memory_to_use = 64L << 20;
  jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK || !JpegDcDecoder::Takes(info)) {
    delete state;
    return false;
  }
  // A warning of the header (bytes before a marker) is the thumbnails' either way.
  state->errors.warnings = 0;
  out.width = (info.image_width + 7) / 8, out.height = (info.image_height + 7) / 8;
  out.channels = info.num_components == 1 ? 1 : 3;
  out.values.assign(std::size_t{out.width} * out.height * out.channels, 0);
  bool made = true;
  if (ours) {
    std::uint32_t next = 0;
    made = JpegDcDecoder::Decode(bytes, info, [&](std::uint32_t y, const std::uint8_t* samples, int channels,
                                                  std::uint32_t width) {
      if (y != next++ || channels != out.channels || width != out.width) Broken("a row out of place");
      std::copy(samples, samples + std::size_t{width} * channels, &out.values[std::size_t{y} * width * channels]);
    }, ycc);
    if (made && next != out.height) Broken("rows missing");
  } else {
    info.scale_num = 1, info.scale_denom = 8;
    info.do_fancy_upsampling = FALSE;
    info.out_color_space = out.channels == 1 ? JCS_GRAYSCALE : ycc ? JCS_YCbCr : JCS_RGB;
    jpeg_start_decompress(&info);
    if (info.output_width != out.width || info.output_height != out.height) Broken("libjpeg's size");
    for (int c = 0; c < info.num_components && c < 3; ++c) subsampled[c] = info.comp_info[c].DCT_scaled_size > 1;
    while (info.output_scanline < info.output_height) {
      JSAMPROW row = &out.values[std::size_t{info.output_scanline} * out.width * out.channels];
      jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    made = state->errors.warnings == 0;
  }
  delete state;
  return made;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  for (const bool ycc : {true, false}) {
    Samples ours, theirs;
    bool subsampled[3] = {}, unused[3] = {};
    // libjpeg only where the DC decoder took the picture: then the data hold
    // every block, and libjpeg's work is bounded by them too.
    if (!Decode(bytes, true, ycc, ours, unused)) return 0;
    if (!Decode(bytes, false, ycc, theirs, subsampled)) Broken("decoded what libjpeg rejects or warns of");
    const bool anySubsampled = subsampled[1] || subsampled[2];
    if (!ycc && anySubsampled) continue;  // compared as Y, Cb, Cr only
    for (std::uint32_t y = 0; y < ours.height; ++y) {
      for (std::uint32_t x = 0; x < ours.width; ++x) {
        for (int k = 0; k < ours.channels; ++k) {
          const int mine = ours.At(x, y, k);
          int expected = theirs.At(x, y, k);
          if (subsampled[k]) {
            // Only blocks of 2x2 whole samples within the picture, none clamped.
            if ((x | 1) >= ours.width || (y | 1) >= ours.height || mine == 0 || mine == 255) continue;
            int sum = 0;
            bool clamped = false;
            for (std::uint32_t yy = y & ~1u; yy <= (y | 1); ++yy) {
              for (std::uint32_t xx = x & ~1u; xx <= (x | 1); ++xx) {
                const int v = theirs.At(xx, yy, k);
                clamped = clamped || v == 0 || v == 255;
                sum += v;
              }
            }
            if (clamped) continue;
            expected = (sum + 2) / 4;
          }
          if (mine - expected > 1 || expected - mine > 1) Broken("a sample unlike libjpeg's");
        }
      }
    }
  }
  return 0;
}
