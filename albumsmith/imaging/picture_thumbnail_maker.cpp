/*
 * Recognises a JPEG, PNG, GIF or BMP by its first bytes, averages its rows down to thumbnail size
 * as they are decoded, turns the result upright and encodes it in the wanted format. Each decoder
 * reads the header, checks the pixel count, works out the target size and reserves its memory from
 * the maker's budget, and then allocates its rows. The reservation goes back when decoding ends,
 * before encoding starts. Threads that share a maker meet in that budget, guarded by a mutex and
 * served in order of arrival. Errors of libjpeg and libpng come back by longjmp, so their state
 * lives in heap objects whose destructors clean up.
 */
#include "picture_thumbnail_maker.h"

#include "jpeg_errors.h"

// clang-format off
#include <cstdio>  // before jpeglib.h, which needs FILE
#include <csetjmp>
#include <jpeglib.h>
#include <jerror.h>
// clang-format on
#include <gif_lib.h>
#include <png.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "jpeg_dc_decoder.h"

namespace albumsmith {

namespace {

using Outcome = ThumbnailOutcome;

// JPEG quality of the thumbnails: small files without visible blocks.
constexpr int kJpegQuality = 85;
// What a decoder holds besides its rows and buffers: tables, zlib's window,
// giflib's code table, the state of each.
constexpr std::size_t kDecoderOverhead = std::size_t{1} << 20;

enum class Format { Unknown, Jpeg, Png, Gif, Bmp };

// Goes by the leading bytes alone. A picture shorter than a signature compares unequal, since
// substr then gives fewer bytes. A Jpeg answer therefore means at least three bytes, which
// IsCutJpeg relies on when it subtracts from the size.
Format FormatOf(std::string_view bytes) {
  const auto starts = [&](std::string_view head) { return bytes.substr(0, head.size()) == head; };
  if (starts("\xff\xd8\xff")) return Format::Jpeg;
  if (starts(std::string_view("\x89PNG\r\n\x1a\n", 8))) return Format::Png;
  if (starts("GIF87a") || starts("GIF89a")) return Format::Gif;
  if (starts("BM")) return Format::Bmp;
  return Format::Unknown;
}

// An image of 8-bit RGBA pixels, row by row.
struct Image {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgba;
  std::uint8_t* At(int x, int y) { return &rgba[(static_cast<std::size_t>(y) * width + x) * 4]; }
  const std::uint8_t* At(int x, int y) const { return &rgba[(static_cast<std::size_t>(y) * width + x) * 4]; }
};

// Shrinks a picture of `sourceWidth` x `sourceHeight` while its rows come in
// (in any order, each pixel at most once) into cells of at most the
// thumbnail's size: each cell the average of the pixels of its area, weighted
// by their opacity; a pixel that never comes counts as transparent.
class Shrinker {
 public:
  // The cell grid is the smaller of source and thumbnail on each side, so a cell covers at least
  // one source pixel. A 100 x 1000 picture for a 200 x 2000 thumbnail gets 100 x 1000 cells, which
  // Finish stretches afterwards.
  Shrinker(std::uint32_t sourceWidth, std::uint32_t sourceHeight, int width, int height)
      : sw_(sourceWidth),
        sh_(sourceHeight),
        iw_(static_cast<std::uint32_t>(std::min<std::uint64_t>(sourceWidth, width))),
        ih_(static_cast<std::uint32_t>(std::min<std::uint64_t>(sourceHeight, height))),
        width_(width),
        height_(height),
        cells_(static_cast<std::size_t>(iw_) * ih_ * 4),
        column_(sourceWidth) {
    for (std::uint32_t c = 0; c < iw_; ++c) {
      for (std::uint64_t x = Start(c, sw_, iw_); x < Start(c + 1, sw_, iw_); ++x) column_[x] = static_cast<std::uint8_t>(c);
    }
  }

  // The memory a Shrinker of these sizes takes (for the budget).
  static std::size_t Bytes(std::uint64_t sourceWidth, std::uint64_t sourceHeight, int width, int height) {
    return std::min<std::uint64_t>(sourceWidth, width) * std::min<std::uint64_t>(sourceHeight, height) * 4 *
               sizeof(std::uint64_t) +
           sourceWidth + static_cast<std::size_t>(width) * height * 8;
  }

  // Row `y`: `count` pixels of `channels` bytes each (1 grey, 2 grey and
  // alpha, 3 RGB, 4 RGBA), the first at column `x0`, then every `step`th.
  void AddRow(std::uint32_t y, const std::uint8_t* row, int channels, std::uint32_t count, std::uint32_t x0 = 0,
              std::uint32_t step = 1) {
    // A row below the picture is dropped; its cell row would lie past the end of cells_.
    if (y >= sh_) return;
    // Rounding down here agrees with Start, which rounds up: with 10 rows in 4 cells, row 2 gives
    // 2 * 4 / 10 = 0 and row 3 gives 1, and Start(1) is 3. Finish counts a cell's area with Start,
    // so the two must stay in step.
    std::uint64_t* line = &cells_[static_cast<std::size_t>(static_cast<std::uint64_t>(y) * ih_ / sh_) * iw_ * 4];
    // 64 bits wide, so that adding the step cannot wrap round. Pixels past the right edge end the
    // loop, which cuts off a GIF frame that hangs over its screen.
    std::uint64_t x = x0;
    for (std::uint32_t i = 0; i < count && x < sw_; ++i, x += step, row += channels) {
      std::uint32_t r, g, b, a;
      switch (channels) {
        case 1: r = g = b = row[0]; a = 255; break;
        case 2: r = g = b = row[0]; a = row[1]; break;
        case 3: r = row[0]; g = row[1]; b = row[2]; a = 255; break;
        default: r = row[0]; g = row[1]; b = row[2]; a = row[3]; break;
      }
      std::uint64_t* cell = line + static_cast<std::size_t>(column_[x]) * 4;
      // Colours are summed times their opacity, so a clear pixel adds no colour. The sums need 64
      // bits: 255 * 255 is 65025 for a white opaque pixel, and 32 bits would overflow at the
      // 66052nd of them.
      cell[0] += r * a;
      cell[1] += g * a;
      cell[2] += b * a;
      cell[3] += a;
    }
  }

  // The thumbnail, `width` x `height`: the cells, stretched where the
  // picture was smaller than the thumbnail.
  Image Finish() const {
    // The cells as a plain image, at the size of the grid and not yet at that of the thumbnail.
    Image cells{static_cast<int>(iw_), static_cast<int>(ih_), std::vector<std::uint8_t>(std::size_t{iw_} * ih_ * 4)};
    for (std::uint32_t cy = 0; cy < ih_; ++cy) {
      const std::uint64_t rows = Start(cy + 1, sh_, ih_) - Start(cy, sh_, ih_);
      for (std::uint32_t cx = 0; cx < iw_; ++cx) {
        const std::uint64_t area = rows * (Start(cx + 1, sw_, iw_) - Start(cx, sw_, iw_));
        const std::uint64_t* cell = &cells_[(std::size_t{cy} * iw_ + cx) * 4];
        std::uint8_t* out = cells.At(static_cast<int>(cx), static_cast<int>(cy));
        const std::uint64_t alpha = cell[3];
        // The colour is divided by the summed opacity, not by the pixel count, with half the
        // divisor added to round. A cell without any opacity has no colour to recover and becomes
        // zero, which also avoids dividing by zero.
        for (int k = 0; k < 3; ++k) out[k] = alpha == 0 ? 0 : static_cast<std::uint8_t>((cell[k] + alpha / 2) / alpha);
        // Opacity is averaged over the whole area, and so pixels that never came pull it down. In
        // a cell of 4 pixels where two opaque red ones came, red is 255 and alpha is (510 + 2) / 4
        // = 128.
        out[3] = area == 0 ? 0 : static_cast<std::uint8_t>((alpha + area / 2) / area);
      }
    }
    if (cells.width == width_ && cells.height == height_) return cells;
    return Stretch(cells);
  }

 private:
  // The first source index of cell `c` of `cells` over `size`: the least x
  // with x * cells / size >= c.
  static std::uint64_t Start(std::uint64_t c, std::uint64_t size, std::uint64_t cells) {
    // Rounds c * size / cells up. For 10 pixels in 4 cells the starts are 0, 3, 5, 8 and 10, so
    // the cells are 3, 2, 3 and 2 pixels wide, without gap or overlap. Start(cells) is the size
    // itself, which makes c + 1 valid for the last cell.
    return (c * size + cells - 1) / cells;
  }

  // Bilinear stretch of the cells to the thumbnail's size (only a side where
  // the picture was smaller than the thumbnail differs).
  Image Stretch(const Image& cells) const {
    Image out{width_, height_, std::vector<std::uint8_t>(static_cast<std::size_t>(width_) * height_ * 4)};
    const auto place = [](int d, int from, int to, int& i0, int& i1, double& f) {
      // Maps the centre of an output pixel into the source. From 2 cells to 4 pixels the places
      // are -0.25, 0.25, 0.75 and 1.25; the clamp makes the outer two 0 and 1, so the edges repeat
      // and no index leaves the image.
      double s = (d + 0.5) * from / to - 0.5;
      s = std::clamp(s, 0.0, static_cast<double>(from - 1));
      i0 = static_cast<int>(s);
      // At the last cell both neighbours are the same one, so a source that is one cell wide works
      // too.
      i1 = std::min(i0 + 1, from - 1);
      f = s - i0;
    };
    for (int y = 0; y < height_; ++y) {
      int y0, y1;
      double fy;
      place(y, cells.height, height_, y0, y1, fy);
      for (int x = 0; x < width_; ++x) {
        int x0, x1;
        double fx;
        place(x, cells.width, width_, x0, x1, fx);
        const std::uint8_t* p[4] = {cells.At(x0, y0), cells.At(x1, y0), cells.At(x0, y1), cells.At(x1, y1)};
        // The weights of the four neighbours, which add up to 1.
        const double w[4] = {(1 - fx) * (1 - fy), fx * (1 - fy), (1 - fx) * fy, fx * fy};
        double alpha = 0;
        for (int k = 0; k < 4; ++k) alpha += w[k] * p[k][3];
        std::uint8_t* o = out.At(x, y);
        for (int c = 0; c < 3; ++c) {
          double v = 0;
          // Each neighbour's colour counts by its opacity as well. Finish stores clear cells as
          // black, and without this factor that black would darken the edges of whatever is
          // opaque.
          for (int k = 0; k < 4; ++k) v += w[k] * p[k][3] * p[k][c];
          o[c] = alpha > 0 ? static_cast<std::uint8_t>(std::lround(std::clamp(v / alpha, 0.0, 255.0))) : 0;
        }
        o[3] = static_cast<std::uint8_t>(std::lround(std::clamp(alpha, 0.0, 255.0)));
      }
    }
    return out;
  }

  std::uint32_t sw_, sh_, iw_, ih_;
  int width_, height_;
  std::vector<std::uint64_t> cells_;   // premultiplied R, G, B, then the sum of alpha
  std::vector<std::uint8_t> column_;   // the cell column of each source column
};

// A share of the maker's budget, given back when it goes.
class Held {
 public:
  // Starts with nothing reserved; the maker must outlive it, since only a reference is kept.
  explicit Held(const PictureThumbnailMaker& maker) : maker_(maker) {}
  ~Held() {
    // Runs on every way out of the decoding, early returns included. Nothing is released when Take
    // was not called or was refused.
    if (bytes_ != 0) maker_.Release(bytes_);
  }
  // A copy would release the same bytes a second time.
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  std::size_t Budget() const { return maker_.Budget(); }
  // May block until other threads release their shares; false means that the request exceeds the
  // whole budget. To be called once per object: a second call would overwrite bytes_ and the first
  // share would never be given back.
  bool Take(std::size_t bytes) {
    if (!maker_.Reserve(bytes)) return false;
    bytes_ = bytes;
    return true;
  }

 private:
  const PictureThumbnailMaker& maker_;
  std::size_t bytes_ = 0;
};

// What a decoder gives: the thumbnail-sized picture as stored, and how the
// picture's EXIF orientation (1 to 8) turns it upright.
struct Decoded {
  // Unreadable from the start, so a decoder can return its result untouched wherever the data fail
  // it, and sets the outcome only for TooBig and Made.
  Outcome outcome = Outcome::Unreadable;
  Image image;
  int orientation = 1;
};

// The thumbnail's size for a picture of `w` x `h` that is to be `width` wide
// once upright (`turned`: the stored picture lies on its side), as stored.
struct Target {
  int width, height;
};
// Works in upright terms and swaps back at the end. For a stored 4000 x 3000 picture lying on its
// side and a width of 300, the upright picture is 3000 x 4000, the height 400 before the clamp,
// and the stored target 400 x 300.
Target TargetFor(std::uint64_t w, std::uint64_t h, int width, bool turned) {
  if (turned) std::swap(w, h);
  const double exact = std::round(static_cast<double>(width) * static_cast<double>(h) / static_cast<double>(w));
  // At least one pixel high, so that a very wide picture still has a row, and at most kTallest
  // times the width, so that a very narrow one cannot ask for an enormous thumbnail. Clamping
  // comes before the cast because the double may be beyond the range of int.
  const int height = static_cast<int>(std::clamp(exact, 1.0, static_cast<double>(PictureThumbnailMaker::kTallest) * width));
  return turned ? Target{height, width} : Target{width, height};
}

// Also true for an empty side, which must not reach TargetFor, where the width is a divisor. Both
// arguments are 64 bits wide so that the product of two 31-bit sides cannot overflow.
bool TooManyPixels(std::uint64_t w, std::uint64_t h) {
  return w == 0 || h == 0 || w * h > PictureThumbnailMaker::kMostPixels;
}

// ---- JPEG ----

// A JPEG decoder that runs out of data makes up the rest (grey) with a
// warning only; here a JPEG cut short gets no thumbnail. A JPEG is whole when
// an end marker (FF D9) follows the start of its last scan (FF DA): inside a
// scan every FF byte is followed by 00 or a restart marker, so neither can
// appear there, while a thumbnail in the EXIF block has both, earlier.
bool IsCutJpeg(std::string_view picture) {
  // Walks backwards, so the marker found first is the last in the file. The body first sees k at
  // size - 2, which keeps k + 1 inside the picture; bytes that follow the end marker do no harm
  // unless they look like one of the two markers.
  for (std::size_t k = picture.size() - 1; k-- > 0;) {
    if (picture[k] != '\xff') continue;
    if (picture[k + 1] == '\xd9') return false;
    if (picture[k + 1] == '\xda') return true;
  }
  // Neither marker is there, so there is no scan to decode.
  return true;
}

// The EXIF orientation (1 to 8) in an APP1 block, 1 when there is none.
int ExifOrientation(const std::uint8_t* data, std::size_t size) {
  // 14 bytes are the six of the signature and the eight of the TIFF header, which the reads of the
  // byte order and of the first directory's offset need.
  if (size < 14 || std::memcmp(data, "Exif\0\0", 6) != 0) return 1;
  const std::uint8_t* tiff = data + 6;
  const std::size_t length = size - 6;
  const bool big = tiff[0] == 'M' && tiff[1] == 'M';
  if (!big && !(tiff[0] == 'I' && tiff[1] == 'I')) return 1;
  const auto u16 = [&](std::size_t at) -> std::uint32_t {
    return big ? (tiff[at] << 8 | tiff[at + 1]) : (tiff[at + 1] << 8 | tiff[at]);
  };
  const auto u32 = [&](std::size_t at) -> std::uint32_t { return big ? (u16(at) << 16 | u16(at + 2)) : (u16(at + 2) << 16 | u16(at)); };
  const std::uint32_t first = u32(4);
  // Written as a subtraction because adding 2 to an offset close to the 32-bit limit would wrap
  // round. Offsets count from the TIFF header, not from the start of the block.
  if (first > length || length - first < 2) return 1;
  const std::uint32_t entries = u16(first);
  for (std::uint32_t e = 0; e < entries; ++e) {
    // The entries follow the two bytes of their count, 12 bytes each: the second one begins at
    // first + 14.
    const std::size_t at = first + 2 + std::size_t{e} * 12;
    // The count comes from the file and may promise more entries than the block holds.
    if (at + 12 > length) break;
    // Tag 0x0112 with type 3, a 16-bit number. Such a value sits in the first two bytes of the
    // value field in either byte order, hence the 16-bit read at 8.
    if (u16(at) == 0x0112 && u16(at + 2) == 3) {
      const std::uint32_t value = u16(at + 8);
      // A value outside 1 to 8 counts as upright, so later code can rely on the range.
      return value >= 1 && value <= 8 ? static_cast<int>(value) : 1;
    }
  }
  return 1;
}

// The state of one JPEG's decoding, on the heap: it outlives a jump back
// from the decoder's error handler unchanged.
struct JpegState {
  // Zeroed, because the destructor runs even when creating the decoder failed: libjpeg's destroy
  // call skips a struct whose memory manager is null.
  jpeg_decompress_struct info{};
  JpegErrors errors{};
  std::unique_ptr<Shrinker> shrinker;
  std::vector<std::uint8_t> row;
  ~JpegState() { jpeg_destroy_decompress(&info); }
};

// The memory libjpeg takes for the whole picture's coefficients (a
// progressive or multi-scan JPEG keeps every one until its last scan).
std::uint64_t CoefficientBytes(const jpeg_decompress_struct& info) {
  std::uint64_t bytes = 0;
  for (int c = 0; c < info.num_components; ++c) {
    const jpeg_component_info& component = info.comp_info[c];
    // A component's blocks across, rounded up. For a width of 1000 with luma sampled at 2 and
    // chroma at 1, luma has (2000 + 15) / 16 = 125 blocks and chroma (1000 + 15) / 16 = 63.
    const std::uint64_t across = (static_cast<std::uint64_t>(info.image_width) * component.h_samp_factor +
                                  8 * info.max_h_samp_factor - 1) / (8 * info.max_h_samp_factor);
    const std::uint64_t down = (static_cast<std::uint64_t>(info.image_height) * component.v_samp_factor +
                                8 * info.max_v_samp_factor - 1) / (8 * info.max_v_samp_factor);
    // Rounds up to whole MCUs, as libjpeg pads its arrays: the 125 luma blocks of a component
    // sampled at 2 become 126.
    const auto up = [](std::uint64_t n, std::uint64_t m) { return (n + m - 1) / m * m; };
    bytes += up(across, component.h_samp_factor) * up(down, component.v_samp_factor) * sizeof(JBLOCK);
  }
  return bytes;
}

// A progressive JPEG at 1/8 of its size from its DC scans alone. libjpeg
// keeps every coefficient of such a picture until its last scan (2 bytes for
// each of 64 a block: 600 MB for 100 MP without chroma subsampling), though
// at 1/8 of the size it uses the DC coefficient of each block only, which
// comes first, in scans of its own. This reads those scans (Huffman coding,
// restarts, successive approximation) and passes over the others: 4 bytes a
// block. `header` is libjpeg's reading of the picture's frame.
class ProgressiveDc {
 public:
  // Keeps a view of the bytes and a reference to the header, so both must outlive this object.
  ProgressiveDc(std::string_view bytes, const jpeg_decompress_struct& header) : bytes_(bytes), header_(header) {
    hmax_ = header.max_h_samp_factor, vmax_ = header.max_v_samp_factor;
    mcusAcross_ = (header.image_width + 8 * hmax_ - 1) / (8 * hmax_);
    mcusDown_ = (header.image_height + 8 * vmax_ - 1) / (8 * vmax_);
    for (int c = 0; c < header.num_components; ++c) {
      const jpeg_component_info& component = header.comp_info[c];
      Component& mine = components_[c];
      mine.id = component.component_id;
      mine.h = component.h_samp_factor, mine.v = component.v_samp_factor;
      // The grid padded to whole MCUs, which scans of several components fill. At a width of 1000
      // and luma sampled twice, 63 MCUs give 126 luma blocks, while a scan of luma alone codes
      // 125. The coefficients are stored by the padded size in both cases.
      mine.across = mcusAcross_ * mine.h, mine.down = mcusDown_ * mine.v;
      // Of a scan of this component alone: the blocks that hold the picture.
      mine.blocksAcross = (CeilDiv(std::uint64_t{header.image_width} * mine.h, hmax_) + 7) / 8;
      mine.blocksDown = (CeilDiv(std::uint64_t{header.image_height} * mine.v, vmax_) + 7) / 8;
      // The header's table numbers are checked only when libjpeg decodes.
      const JQUANT_TBL* table = component.quant_tbl_no >= 0 && component.quant_tbl_no < NUM_QUANT_TBLS
                                    ? header.quant_tbl_ptrs[component.quant_tbl_no]
                                    : nullptr;
      // Only noted here, as a constructor has no result; Decode then refuses the picture before it
      // reads a scan.
      if (table == nullptr) tablesMissing_ = true;
      mine.quant = table != nullptr ? table->quantval[0] : 1;
    }
  }

  // The memory it takes, for the budget.
  static std::uint64_t Bytes(const jpeg_decompress_struct& header) {
    // Counts the same padded grid as the constructor, in 64 bits, since it runs before the budget
    // has accepted the picture.
    std::uint64_t blocks = 0;
    const std::uint64_t across = CeilDiv(header.image_width, 8 * header.max_h_samp_factor);
    const std::uint64_t down = CeilDiv(header.image_height, 8 * header.max_v_samp_factor);
    for (int c = 0; c < header.num_components; ++c) {
      blocks += across * header.comp_info[c].h_samp_factor * down * header.comp_info[c].v_samp_factor;
    }
    return blocks * sizeof(std::int32_t) + CeilDiv(header.image_width, 8) * 4 + kDecoderOverhead;
  }

  // Feeds the picture at 1/8 (each side rounded up) to `shrinker`; false
  // when the scans are not a JPEG's.
  bool Decode(Shrinker& shrinker) {
    if ((header_.num_components != 1 && header_.num_components != 3) || tablesMissing_) return false;
    for (int c = 0; c < header_.num_components; ++c) {
      // Zero coefficients are the starting point that refinement scans add bits to, and what a
      // component without any DC scan keeps.
      components_[c].dc.assign(std::size_t{components_[c].across} * components_[c].down, 0);
    }
    // Past the two bytes of the start marker, which FormatOf has matched.
    std::size_t at = 2;
    bool sawDc = false;
    while (at + 4 <= bytes_.size()) {
      if (Byte(at) != 0xff) return sawDc;  // not a marker where one belongs
      const int marker = Byte(at + 1);
      if (marker == 0xff) {
        ++at;  // fill byte
        continue;
      }
      if (marker == 0xd9) break;  // end of the picture
      // These markers stand alone, without the two length bytes that others have, so reading a
      // length here would lose the way.
      if (marker == 0x01 || (marker >= 0xd0 && marker <= 0xd7)) {
        at += 2;
        continue;
      }
      const std::size_t length = Byte(at + 2) << 8 | Byte(at + 3);
      // The length includes its own two bytes, so anything below 2 is invalid and could stall the
      // walk. The whole segment must lie in the data before its body is read.
      if (length < 2 || at + 2 + length > bytes_.size()) return false;
      const std::size_t body = at + 4, end = at + 2 + length;
      // Tables are read in file order because a later segment may replace one between two scans;
      // each scan is to use the tables as they stand when it begins.
      if (marker == 0xc4 && !Tables(body, end)) return false;
      if (marker == 0xdd && length >= 4) restartInterval_ = Byte(body) << 8 | Byte(body + 1);
      // Scan receives this as the start of its data and moves it past what it has read. For a scan
      // that it passes over, it stays here and NextMarker skips the data.
      at = end;
      if (marker == 0xda) {
        bool dc = false;
        if (!Scan(body, end, at, dc)) return false;
        sawDc = sawDc || dc;
        at = NextMarker(at);
      }
    }
    if (!sawDc) return false;
    Emit(shrinker);
    return true;
  }

 private:
  struct Component {
    int id = 0, h = 1, v = 1, quant = 1;
    // The coefficients are stored row by row over this grid: block (x, y) is at y * across + x.
    std::uint32_t across = 0, down = 0;             // blocks of the padded grid
    std::uint32_t blocksAcross = 0, blocksDown = 0;  // blocks of the picture
    int predictor = 0;
    int table = 0;
    std::vector<std::int32_t> dc;
  };
  struct Huffman {
    bool defined = false;
    std::int32_t maxCode[18] = {};
    std::int32_t offset[18] = {};  // of a length's first code in `symbols`, minus that code
    std::uint8_t symbols[256] = {};
  };

  static std::uint64_t CeilDiv(std::uint64_t a, std::uint64_t b) { return (a + b - 1) / b; }
  // Gives zero past the end, so look-ahead by a byte needs no check of its own. A zero is also a
  // legal data byte, which is why code that must detect the end compares positions instead.
  std::uint32_t Byte(std::size_t at) const { return at < bytes_.size() ? static_cast<std::uint8_t>(bytes_[at]) : 0; }

  // The next marker at or after `at` that is no restart: where a scan's data end.
  std::size_t NextMarker(std::size_t at) const {
    for (; at + 1 < bytes_.size(); ++at) {
      if (Byte(at) != 0xff) continue;
      const std::uint32_t next = Byte(at + 1);
      // FF 00 is a data byte, FF FF a fill byte, and D0 to D7 are restarts inside the scan, so
      // none of them ends the data.
      if (next != 0 && next != 0xff && !(next >= 0xd0 && next <= 0xd7)) return at;
    }
    return bytes_.size();
  }

  bool Tables(std::size_t at, std::size_t end) {
    while (at < end) {
      // One byte of kind and slot, then 16 counts, one for each code length. A segment may hold
      // several tables, hence the loop.
      if (end - at < 17) return false;
      const std::uint32_t kind = Byte(at) >> 4, slot = Byte(at) & 15;
      std::uint32_t counts[17] = {}, total = 0;
      for (int n = 1; n <= 16; ++n) total += counts[n] = Byte(at + n);
      // The counts come from the file: more than 256 symbols would overrun the array, and the
      // symbols must lie inside the segment. Four slots exist.
      if (total > 256 || end - at - 17 < total || slot > 3) return false;
      // Kind 0 is a DC table. AC tables are stepped over, as no AC scan is decoded.
      if (kind == 0) {
        Huffman& table = dc_[slot];
        table = Huffman{};
        table.defined = true;
        std::int32_t code = 0, k = 0;
        for (int n = 1; n <= 16; ++n) {
          // Codes are numbered in order within a length and doubled for the next. With two codes
          // of 2 bits and one of 3, the short ones are 0 and 1, the long one is (0 + 2) * 2 = 4,
          // and its offset is 2 - 4 = -2: code 4 finds symbol 2.
          table.offset[n] = k - code;
          k += static_cast<std::int32_t>(counts[n]);
          code += static_cast<std::int32_t>(counts[n]);
          // A length without codes gets -1, which no code read can be at or below.
          table.maxCode[n] = counts[n] != 0 ? code - 1 : -1;
          code <<= 1;
        }
        for (std::uint32_t j = 0; j < total; ++j) table.symbols[j] = static_cast<std::uint8_t>(Byte(at + 17 + j));
      }
      at += 17 + total;
    }
    return true;
  }

  // The bits of a scan's data: stuffed zero bytes dropped; at a marker, zeros.
  struct Bits {
    const ProgressiveDc& owner;
    std::size_t at;
    // The current byte; `count` says how many of its low bits are still to be handed out, highest
    // first.
    std::uint32_t buffer = 0;
    int count = 0;
    bool ranOut = false;  // came to a marker or the end: the data are cut
    int Bit() {
      if (count == 0) {
        std::uint32_t byte = 0;
        if (owner.Byte(at) == 0xff) {
          if (owner.Byte(at + 1) == 0) {
            // A stuffed pair stands for one FF byte of data.
            byte = 0xff, at += 2;
          } else {
            // The marker is left unread, so that Restart or NextMarker finds it there. Zero bits
            // are handed out meanwhile, and the flag stays set.
            ranOut = true;
          }
        } else if (at < owner.bytes_.size()) {
          byte = owner.Byte(at++);
        } else {
          ranOut = true;
        }
        buffer = byte, count = 8;
      }
      --count;
      return static_cast<int>(buffer >> count & 1);
    }
    std::int32_t Get(int n) {
      std::int32_t v = 0;
      for (int k = 0; k < n; ++k) v = v << 1 | Bit();
      return v;
    }
    // Past the restart marker that follows.
    void Restart() {
      // Drops the padding bits that fill the last byte before a restart marker.
      count = 0;
      std::size_t k = at;
      while (k + 1 < owner.bytes_.size() && !(owner.Byte(k) == 0xff && owner.Byte(k + 1) >= 0xd0 && owner.Byte(k + 1) <= 0xd7)) {
        // Returns with `at` on that marker, so the next bit asked for sets ranOut and the scan
        // fails.
        if (owner.Byte(k) == 0xff && owner.Byte(k + 1) != 0 && owner.Byte(k + 1) != 0xff) return;  // another marker
        ++k;
      }
      at = k + 2;
    }
  };

  // Lengthens the code bit by bit until it is no greater than the last code of its length. The
  // mask keeps the index inside the 256 symbols even when a damaged table gives an offset that
  // does not fit.
  static int Decode(Bits& bits, const Huffman& table) {
    std::int32_t code = 0;
    for (int n = 1; n <= 16; ++n) {
      code = code << 1 | bits.Bit();
      if (code <= table.maxCode[n]) return table.symbols[(table.offset[n] + code) & 255];
    }
    return 0;  // no such code: damaged data
  }

  // One scan; `at` ends where its data begin. DC scans only are decoded.
  bool Scan(std::size_t header, std::size_t end, std::size_t& at, bool& dc) {
    const std::uint32_t count = Byte(header);
    // The scan header is the count, two bytes for each component, and three bytes of spectral and
    // approximation settings.
    if (count < 1 || count > 4 || end - header < 1 + 2 * count + 3) return false;
    Component* scan[4] = {};
    for (std::uint32_t k = 0; k < count; ++k) {
      const int id = static_cast<int>(Byte(header + 1 + 2 * k));
      for (int c = 0; c < header_.num_components; ++c) {
        if (components_[c].id == id) scan[k] = &components_[c];
      }
      // The scan names a component that the frame does not have.
      if (scan[k] == nullptr) return false;
      // The DC table number is the upper half of the byte; the mask keeps it within the four
      // slots.
      scan[k]->table = static_cast<int>(Byte(header + 2 + 2 * k) >> 4 & 3);
    }
    const std::uint32_t ss = Byte(header + 1 + 2 * count), ah = Byte(header + 3 + 2 * count) >> 4,
                        al = Byte(header + 3 + 2 * count) & 15;
    // Returns true with `dc` still false: the scan is no error, it just brings nothing. The limit
    // on `al` also bounds the shift below, which the clamp of the predictor counts on.
    if (ss != 0 || al > 13) return true;  // AC coefficients: passed over
    dc = true;
    for (std::uint32_t k = 0; k < count; ++k) {
      scan[k]->predictor = 0;
      // A first scan needs its table. Refinement scans, where `ah` is not zero, read one plain bit
      // a block and need none.
      if (ah == 0 && !dc_[scan[k]->table].defined) return false;
    }
    Bits bits{*this, at};
    std::uint32_t sinceRestart = 0;
    const auto block = [&](Component& c, std::uint32_t x, std::uint32_t y) {
      std::int32_t& value = c.dc[std::size_t{y} * c.across + x];
      if (ah == 0) {
        const int size = Decode(bits, dc_[c.table]) & 15;
        std::int32_t diff = size == 0 ? 0 : bits.Get(size);
        // Values in the lower half of the range stand for negative ones. With 3 bits, 010 is 2,
        // below 4, so the difference is 2 - 7 = -5, while 101 stays 5.
        if (size != 0 && diff < (1 << (size - 1))) diff -= (1 << size) - 1;
        c.predictor += diff;
        c.predictor = std::clamp(c.predictor, -(1 << 16), 1 << 16);  // times 2^13 at most: within int
        // Multiplies where the standard speaks of a shift, since the predictor may be negative.
        value = c.predictor * (1 << al);
      } else if (bits.Bit() != 0) {
        // Adds the next lower bit, which in two's complement is right for negative values too: -5
        // first sent without its lowest bit is -3, stored as -6, and setting bit 0 gives -5.
        value |= 1 << al;
      }
    };
    const auto unit = [&] {
      // Ends the scan soon after its data run out. Without this a few bytes that claim a huge
      // picture would cost a pass over every block.
      if (bits.ranOut) return false;
      // The interval counts MCUs, or single blocks in a scan of one component, which is why this
      // runs once a unit and before its first block. Prediction starts again from zero after a
      // restart, as on the encoder's side.
      if (restartInterval_ != 0 && sinceRestart == restartInterval_) {
        bits.Restart();
        for (std::uint32_t k = 0; k < count; ++k) scan[k]->predictor = 0;
        sinceRestart = 0;
      }
      ++sinceRestart;
      return true;
    };
    // A scan of one component codes only the blocks that hold the picture, without the padding;
    // looping over the padded grid would read bits that belong to the next row.
    if (count == 1) {
      Component& c = *scan[0];
      for (std::uint32_t y = 0; y < c.blocksDown; ++y) {
        for (std::uint32_t x = 0; x < c.blocksAcross; ++x) {
          if (!unit()) return false;
          block(c, x, y);
        }
      }
    } else {
      for (std::uint32_t my = 0; my < mcusDown_; ++my) {
        for (std::uint32_t mx = 0; mx < mcusAcross_; ++mx) {
          if (!unit()) return false;
          for (std::uint32_t k = 0; k < count; ++k) {
            Component& c = *scan[k];
            for (int v = 0; v < c.v; ++v) {
              // Within an MCU a component's h x v blocks come row by row.
              for (int h = 0; h < c.h; ++h) block(c, mx * c.h + h, my * c.v + v);
            }
          }
        }
      }
    }
    at = bits.at;
    // Zeros made up for missing data must not pass for a picture. The flag is set only when a bit
    // past the data was asked for, so a scan that ends exactly at its marker succeeds.
    return !bits.ranOut;
  }

  // The sample of component `c` for the pixel (x, y) of the picture at 1/8.
  std::uint8_t Sample(const Component& c, std::uint32_t x, std::uint32_t y) const {
    // A component with fewer samples repeats them: sampled at 1 where the largest is 2, pixels 0
    // and 1 share block 0, and 2 and 3 share block 1.
    const std::uint32_t bx = std::min(x * c.h / hmax_, c.across - 1), by = std::min(y * c.v / vmax_, c.down - 1);
    // 64 bits, because a coefficient of up to 2^29 times a 16-bit quantizer does not fit 32.
    const std::int64_t value = std::int64_t{c.dc[std::size_t{by} * c.across + bx]} * c.quant;
    // A DC value is eight times the block's mean, centred on zero. A coefficient of 100 with
    // quantizer 3 gives 300, (300 + 4) >> 3 = 38, and the sample 166.
    return static_cast<std::uint8_t>(std::clamp<std::int64_t>(((value + 4) >> 3) + 128, 0, 255));
  }

  void Emit(Shrinker& shrinker) const {
    // Rounded up as libjpeg rounds its output at 1/8, since the shrinker was made for libjpeg's
    // output size.
    const std::uint32_t w = static_cast<std::uint32_t>(CeilDiv(header_.image_width, 8));
    const std::uint32_t h = static_cast<std::uint32_t>(CeilDiv(header_.image_height, 8));
    const int channels = header_.num_components == 1 ? 1 : 3;
    std::vector<std::uint8_t> row(std::size_t{w} * channels);
    for (std::uint32_t y = 0; y < h; ++y) {
      for (std::uint32_t x = 0; x < w; ++x) {
        if (channels == 1) {
          row[x] = Sample(components_[0], x, y);
          continue;
        }
        const double luma = Sample(components_[0], x, y), cb = Sample(components_[1], x, y) - 128.0,
                     cr = Sample(components_[2], x, y) - 128.0;
        const double rgb[3] = {luma + 1.402 * cr, luma - 0.344136 * cb - 0.714136 * cr, luma + 1.772 * cb};
        for (int k = 0; k < 3; ++k) row[std::size_t{x} * 3 + k] = static_cast<std::uint8_t>(std::clamp(std::lround(rgb[k]), 0L, 255L));
      }
      shrinker.AddRow(y, row.data(), channels, w);
    }
  }

  std::string_view bytes_;
  const jpeg_decompress_struct& header_;
  std::uint32_t hmax_ = 1, vmax_ = 1, mcusAcross_ = 0, mcusDown_ = 0;
  std::uint32_t restartInterval_ = 0;
  bool tablesMissing_ = false;
  Component components_[4];
  Huffman dc_[4];
};

Decoded DecodeJpeg(std::string_view bytes, int width, Held& held) {
  Decoded result;
  if (IsCutJpeg(bytes)) return result;
  auto state = std::make_unique<JpegState>();
  jpeg_decompress_struct& info = state->info;
  info.err = state->errors.Install();
  // Must be set before the first libjpeg call that can fail, as the handler jumps here. Leaving
  // the function then destroys `state` and with it the decoder.
  if (setjmp(state->errors.jump) != 0) return result;
  jpeg_create_decompress(&info);
  // Until the header is read: its tables and the EXIF block.
  info.mem->max_memory_to_use = static_cast<long>(kDecoderOverhead);
  jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned long>(bytes.size()));
  // Has to come before the header is read, because libjpeg otherwise discards these markers while
  // passing them. The limit is the longest a marker can be.
  jpeg_save_markers(&info, JPEG_APP0 + 1, 0xffff);
  if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) return result;
  for (jpeg_saved_marker_ptr marker = info.marker_list; marker != nullptr; marker = marker->next) {
    if (marker->marker == JPEG_APP0 + 1) {
      result.orientation = ExifOrientation(marker->data, marker->data_length);
      // A file may have several APP1 blocks, other metadata among them, and those count as 1; the
      // search goes on until a block gives a real turn.
      if (result.orientation != 1) break;
    }
  }
  if (TooManyPixels(info.image_width, info.image_height)) {
    result.outcome = Outcome::TooBig;
    return result;
  }
  const Target target = TargetFor(info.image_width, info.image_height, width, result.orientation >= 5);
  // The smallest of the reduced scales that still gives the thumbnail's size.
  unsigned denominator = 8;
  // For a 4000 x 3000 picture and a target of 400 x 300, 1/8 gives 500 x 375, which is enough. For
  // a target of 1000 x 750 that is too small, and 1/4 gives exactly 1000 x 750. The size is
  // rounded up as libjpeg does.
  while (denominator > 1 && ((info.image_width + denominator - 1) / denominator < static_cast<unsigned>(target.width) ||
                             (info.image_height + denominator - 1) / denominator < static_cast<unsigned>(target.height))) {
    denominator /= 2;
  }
  // The scale and the output colours are inputs to jpeg_calc_output_dimensions, which sets the
  // output size that the memory estimate and the shrinker are built on, so they must be set before
  // it.
  info.scale_num = 1;
  info.scale_denom = denominator;
  info.do_fancy_upsampling = FALSE;
  info.do_block_smoothing = FALSE;
  int channels = 3;
  if (info.jpeg_color_space == JCS_GRAYSCALE) {
    info.out_color_space = JCS_GRAYSCALE;
    channels = 1;
  } else if (info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK) {
    info.out_color_space = JCS_CMYK;
    channels = 4;
  } else {
    info.out_color_space = JCS_RGB;
  }
  jpeg_calc_output_dimensions(&info);
  // Row buffers of the scaled picture and the decoder's state; the whole
  // picture's coefficients when it comes in several scans.
  const std::uint64_t rows = std::uint64_t{info.output_width} * info.num_components * 64 + kDecoderOverhead;
  const std::uint64_t coefficients =
      info.progressive_mode || jpeg_has_multiple_scans(&info) ? CoefficientBytes(info) + CoefficientBytes(info) / 32 : 0;
  const bool fromDc = denominator == 8 && JpegDcDecoder::Takes(info);
  // The larger of the two and not their sum: the DC decoder has freed its memory before libjpeg
  // starts, should it decline the picture.
  const std::uint64_t decoder = std::max<std::uint64_t>(rows * 2 + coefficients, fromDc ? JpegDcDecoder::Bytes(info) : 0);
  const std::uint64_t need =
      decoder + Shrinker::Bytes(info.output_width, info.output_height, target.width, target.height) +
      std::uint64_t{info.output_width} * 4;
  // ProgressiveDc reads Huffman codes only, hence no arithmetic coding, and gives 1/8 only. The
  // test is against the whole budget, not what is free at the moment: a picture that merely has to
  // wait still goes libjpeg's way.
  if (coefficients != 0 && info.progressive_mode && !info.arith_code && denominator == 8 && need > held.Budget()) {
    // Too big for libjpeg's way: from the DC scans alone.
    const std::uint64_t dcNeed = ProgressiveDc::Bytes(info) +
                                 Shrinker::Bytes(info.output_width, info.output_height, target.width, target.height);
    if (!held.Take(dcNeed)) {
      result.outcome = Outcome::TooBig;
      return result;
    }
    Shrinker shrinker(info.output_width, info.output_height, target.width, target.height);
    if (!ProgressiveDc(bytes, info).Decode(shrinker)) return result;
    result.image = shrinker.Finish();
    result.outcome = Outcome::Made;
    return result;
  }
  if (!held.Take(need)) {
    result.outcome = Outcome::TooBig;
    return result;
  }
  if (fromDc) {
    // At 1/8 only the DC coefficients count: a photo is decoded from them
    // alone, libjpeg's way only where that decoder declines the picture.
    Shrinker shrinker(info.output_width, info.output_height, target.width, target.height);
    // It may fail after handing out some rows. That is why the shrinker here is a local one,
    // thrown away on failure: libjpeg's way starts with empty cells, and no pixel is counted
    // twice.
    const bool decoded = JpegDcDecoder::Decode(
        bytes, info, [&](std::uint32_t y, const std::uint8_t* samples, int sampleChannels, std::uint32_t count) {
          shrinker.AddRow(y, samples, sampleChannels, count);
        });
    if (decoded) {
      result.image = shrinker.Finish();
      result.outcome = Outcome::Made;
      return result;
    }
  }
  // Raises the low limit set for the header to what has been reserved, before
  // jpeg_start_decompress makes libjpeg's large allocations.
  info.mem->max_memory_to_use = static_cast<long>(decoder);
  if (!jpeg_start_decompress(&info)) return result;
  state->shrinker =
      std::make_unique<Shrinker>(info.output_width, info.output_height, target.width, target.height);
  state->row.resize(std::size_t{info.output_width} * info.output_components);
  std::vector<std::uint8_t> rgb;
  if (channels == 4) rgb.resize(std::size_t{info.output_width} * 3);
  while (info.output_scanline < info.output_height) {
    const std::uint32_t y = info.output_scanline;
    JSAMPROW row = state->row.data();
    if (jpeg_read_scanlines(&info, &row, 1) != 1) return result;
    if (channels == 4) {
      // Adobe's CMYK, stored inverted: the colour is C * K, M * K, Y * K.
      for (std::uint32_t x = 0; x < info.output_width; ++x) {
        const std::uint8_t* p = &state->row[std::size_t{x} * 4];
        // With the inverted values 200 for cyan and 128 for black, red is 200 * 128 / 255 = 100.
        for (int k = 0; k < 3; ++k) rgb[std::size_t{x} * 3 + k] = static_cast<std::uint8_t>(p[k] * p[3] / 255);
      }
      state->shrinker->AddRow(y, rgb.data(), 3, info.output_width);
    } else {
      state->shrinker->AddRow(y, state->row.data(), channels, info.output_width);
    }
  }
  // Missing data are only a warning to libjpeg, which fills in the rest. Checked again after
  // finishing, as that call reads on to the end marker and can warn as well.
  if (state->errors.cut) return result;
  jpeg_finish_decompress(&info);
  if (state->errors.cut) return result;
  result.image = state->shrinker->Finish();
  result.outcome = Outcome::Made;
  return result;
}

// ---- PNG ----

struct PngInput {
  std::string_view bytes;
  std::size_t at = 0;
};

void PngRead(png_structp png, png_bytep data, png_size_t length) {
  auto* input = static_cast<PngInput*>(png_get_io_ptr(png));
  // `at` never passes the size, so the subtraction cannot wrap. png_error does not return, so the
  // copy below has all its bytes.
  if (input->bytes.size() - input->at < length) png_error(png, "cut short");
  std::memcpy(data, input->bytes.data() + input->at, length);
  input->at += length;
}

// Takes the place of libpng's own handler, which would print the message; the jump goes to the
// setjmp of the function that made `png`.
void PngFails(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void PngWarns(png_structp, png_const_charp) {}

struct PngState {
  png_structp png = nullptr;
  png_infop info = nullptr;
  PngInput input;
  std::unique_ptr<Shrinker> shrinker;
  std::vector<std::uint8_t> row;
  ~PngState() { png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr); }
};

Decoded DecodePng(std::string_view bytes, int width, Held& held) {
  Decoded result;
  auto state = std::make_unique<PngState>();
  state->input.bytes = bytes;
  state->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngFails, PngWarns);
  if (state->png == nullptr) return result;
  state->info = png_create_info_struct(state->png);
  if (state->info == nullptr) return result;
  png_structp png = state->png;
  png_infop info = state->info;
  if (setjmp(png_jmpbuf(png)) != 0) return result;
  png_set_read_fn(png, &state->input, PngRead);
  // Text, colour profiles and other chunks: a few MB each at most.
  png_set_chunk_malloc_max(png, 4 << 20);
  // Lifts libpng's default limit on each side, so that a very long picture reaches TooManyPixels
  // and is told as too big instead of failing as unreadable.
  png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
  png_read_info(png, info);
  const std::uint32_t w = png_get_image_width(png, info), h = png_get_image_height(png, info);
  if (TooManyPixels(w, h)) {
    result.outcome = Outcome::TooBig;
    return result;
  }
  const Target target = TargetFor(w, h, width, false);
  // libpng's rows (this one and the one before) at up to 8 bytes a pixel,
  // and the row handed out.
  const std::uint64_t need = std::uint64_t{w} * 8 * 3 + kDecoderOverhead + Shrinker::Bytes(w, h, target.width, target.height);
  if (need > PictureThumbnailMaker::kDecodeBudget || !held.Take(need)) {
    result.outcome = Outcome::TooBig;
    return result;
  }
  png_set_expand(png);  // palette to RGB, low bits to 8, tRNS to alpha
  png_set_strip_16(png);
  const bool interlaced = png_get_interlace_type(png, info) == PNG_INTERLACE_ADAM7;
  // Applies the conversions asked for above to `info`; the channels and row bytes read next would
  // otherwise be those of the file.
  png_read_update_info(png, info);
  const int channels = png_get_channels(png, info);
  // libpng writes a full row into `row`, so its idea of the row's size must match the buffer
  // allocated from `channels`.
  if (channels < 1 || channels > 4 || png_get_rowbytes(png, info) != std::size_t{w} * channels) return result;
  state->shrinker = std::make_unique<Shrinker>(w, h, target.width, target.height);
  state->row.resize(std::size_t{w} * channels);
  if (!interlaced) {
    for (std::uint32_t y = 0; y < h; ++y) {
      png_read_row(png, state->row.data(), nullptr);
      state->shrinker->AddRow(y, state->row.data(), channels, w);
    }
  } else {
    // Each of the seven passes is a small picture of its own, its pixels in
    // a grid over the whole; each pixel is in one pass.
    for (int pass = 0; pass < 7; ++pass) {
      const std::uint32_t columns = PNG_PASS_COLS(w, pass), passRows = PNG_PASS_ROWS(h, pass);
      // Small pictures lack some passes: one 4 pixels wide has no column in the second pass, which
      // starts at column 4. libpng delivers no rows for such a pass, so none may be asked for.
      if (columns == 0 || passRows == 0) continue;
      for (std::uint32_t r = 0; r < passRows; ++r) {
        png_read_row(png, state->row.data(), nullptr);
        // The third pass, for example, starts at row 4 and has every 8th row, so its rows are 4,
        // 12, 20, with pixels at columns 0, 4, 8.
        const std::uint32_t y = PNG_PASS_START_ROW(pass) + (r << PNG_PASS_ROW_SHIFT(pass));
        state->shrinker->AddRow(y, state->row.data(), channels, columns, PNG_PASS_START_COL(pass),
                                1u << PNG_PASS_COL_SHIFT(pass));
      }
    }
  }
  result.image = state->shrinker->Finish();
  result.outcome = Outcome::Made;
  return result;
}

// ---- GIF ----

struct GifInput {
  std::string_view bytes;
  std::size_t at = 0;
};

int GifRead(GifFileType* gif, GifByteType* data, int length) {
  auto* input = static_cast<GifInput*>(gif->UserData);
  // Hands out what is left when giflib asks for more; the short count tells giflib of the end.
  const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(std::max(length, 0)), input->bytes.size() - input->at);
  std::memcpy(data, input->bytes.data() + input->at, n);
  input->at += n;
  return static_cast<int>(n);
}

struct GifCloser {
  void operator()(GifFileType* gif) const {
    int error = 0;
    DGifCloseFile(gif, &error);
  }
};

Decoded DecodeGif(std::string_view bytes, int width, Held& held) {
  Decoded result;
  GifInput input{bytes};
  int error = 0;
  std::unique_ptr<GifFileType, GifCloser> gif(DGifOpen(&input, GifRead, &error));
  if (!gif) return result;
  // No colour index is negative, so -1 matches none.
  int transparent = -1;
  for (;;) {
    GifRecordType type;
    if (DGifGetRecordType(gif.get(), &type) == GIF_ERROR) return result;
    if (type == TERMINATE_RECORD_TYPE) return result;  // no frame
    if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* block = nullptr;
      if (DGifGetExtension(gif.get(), &code, &block) == GIF_ERROR) return result;
      // The block begins with its length, then come the flags, whose lowest bit says that a
      // transparent index is given, two bytes of delay and that index. A later block of this kind
      // before the frame replaces an earlier one.
      if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr && block[0] >= 4) transparent = (block[1] & 1) ? block[4] : -1;
      // The extension's remaining blocks must be read through, or the next record would be looked
      // for in the middle of them.
      while (block != nullptr) {
        if (DGifGetExtensionNext(gif.get(), &block) == GIF_ERROR) return result;
      }
      continue;
    }
    if (type != IMAGE_DESC_RECORD_TYPE) continue;
    if (DGifGetImageDesc(gif.get()) == GIF_ERROR) return result;
    // Stops at the first frame; an animation's later frames are not read.
    break;
  }
  const GifImageDesc& frame = gif->Image;
  std::uint32_t w = static_cast<std::uint32_t>(gif->SWidth), h = static_cast<std::uint32_t>(gif->SHeight);
  // Without a screen size the screen is taken to reach as far as the frame does.
  if (w == 0 || h == 0) {
    w = static_cast<std::uint32_t>(frame.Left + frame.Width);
    h = static_cast<std::uint32_t>(frame.Top + frame.Height);
  }
  if (frame.Width <= 0 || frame.Height <= 0) return result;
  if (TooManyPixels(w, h)) {
    result.outcome = Outcome::TooBig;
    return result;
  }
  // A frame's own colour table goes before the one shared by the file; there may be neither.
  const ColorMapObject* colours = frame.ColorMap != nullptr ? frame.ColorMap : gif->SColorMap;
  const Target target = TargetFor(w, h, width, false);
  const std::uint64_t need =
      std::uint64_t(frame.Width) * 5 + kDecoderOverhead + Shrinker::Bytes(w, h, target.width, target.height);
  if (need > PictureThumbnailMaker::kDecodeBudget || !held.Take(need)) {
    result.outcome = Outcome::TooBig;
    return result;
  }
  Shrinker shrinker(w, h, target.width, target.height);
  std::vector<GifByteType> line(static_cast<std::size_t>(frame.Width));
  std::vector<std::uint8_t> rgba(line.size() * 4);
  // Interlaced rows come every 8th from 0, every 8th from 4, every 4th from
  // 2, every 2nd from 1.
  const int starts[] = {0, 4, 2, 1}, steps[] = {8, 8, 4, 2};
  const int passes = frame.Interlace ? 4 : 1;
  for (int pass = 0; pass < passes; ++pass) {
    const int start = frame.Interlace ? starts[pass] : 0, step = frame.Interlace ? steps[pass] : 1;
    // The lines come from the file in this order of rows. An interlaced frame of 10 rows gives 0,
    // 8, then 4, then 2, 6, then 1, 3, 5, 7, 9. The shrinker accepts rows in any order, so no
    // whole frame is kept.
    for (int r = start; r < frame.Height; r += step) {
      if (DGifGetLine(gif.get(), line.data(), frame.Width) == GIF_ERROR) return result;
      for (std::size_t x = 0; x < line.size(); ++x) {
        std::uint8_t* p = &rgba[x * 4];
        const int index = line[x];
        if (index == transparent) {
          p[0] = p[1] = p[2] = p[3] = 0;
        } else if (colours != nullptr && index < colours->ColorCount) {
          p[0] = colours->Colors[index].Red;
          p[1] = colours->Colors[index].Green;
          p[2] = colours->Colors[index].Blue;
          p[3] = 255;
        } else {
          p[0] = p[1] = p[2] = static_cast<std::uint8_t>(index);  // no colour table: grey
          p[3] = 255;
        }
      }
      // The frame sits at an offset on the screen. Rows below the screen are decoded but dropped,
      // and screen that the frame does not cover stays transparent.
      const std::uint64_t y = std::uint64_t(frame.Top) + r;
      if (y < h && static_cast<std::uint64_t>(frame.Left) < w) {
        shrinker.AddRow(static_cast<std::uint32_t>(y), rgba.data(), 4, static_cast<std::uint32_t>(frame.Width),
                        static_cast<std::uint32_t>(frame.Left));
      }
    }
  }
  result.image = shrinker.Finish();
  result.outcome = Outcome::Made;
  return result;
}

// ---- BMP ----

std::uint32_t Le16(const std::uint8_t* p) { return p[0] | p[1] << 8; }
// The top byte is widened first: as a plain int, a value of 128 or more shifted by 24 would not
// fit.
std::uint32_t Le32(const std::uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t{p[3]} << 24; }

// One channel of a pixel by its mask, to 8 bits.
struct Mask {
  std::uint32_t mask = 0;
  int shift = 0;
  std::uint32_t most = 0;
  explicit Mask(std::uint32_t m = 0) : mask(m) {
    if (mask == 0) return;
    // For 0x7c00 the shift is 10 and the greatest value 31.
    shift = std::countr_zero(mask);
    most = mask >> shift;
    if (most > 0xffff) {  // more than 16 bits: keep the top 16
      // A mask of 32 bits loses its lower 16, giving a shift of 16 and a greatest value of 65535.
      // Times 255, as in Of, that still fits 32 bits.
      const int drop = std::bit_width(most) - 16;
      shift += drop;
      most >>= drop;
    }
  }
  std::uint8_t Of(std::uint32_t pixel) const {
    if (mask == 0) return 0;
    // Scales to 0 to 255 with rounding: of 5 bits, 31 gives 255 and 16 gives (4080 + 15) / 31 =
    // 132. A zero mask has returned above, so the divisor is not zero.
    return static_cast<std::uint8_t>((((pixel >> shift) & most) * 255 + most / 2) / most);
  }
};

Decoded DecodeBmp(std::string_view text, int width, Held& held) {
  Decoded result;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const std::size_t size = text.size();
  // 14 bytes of file header and the shortest picture header, of 12, so the reads of both sizes
  // below are in range.
  if (size < 26) return result;
  const std::uint32_t offset = Le32(bytes + 10);
  const std::uint32_t headerSize = Le32(bytes + 14);
  // Added in 64 bits, as a header size near the 32-bit limit would wrap round and pass.
  if (headerSize < 12 || size < 14 + std::uint64_t{headerSize}) return result;
  const std::uint8_t* header = bytes + 14;
  std::int64_t w, h;
  std::uint32_t bits, compression = 0, used = 0;
  std::size_t paletteEntry = 4;
  // The old short header has 16-bit sides and colour entries of three bytes; the longer ones have
  // signed 32-bit sides and entries of four.
  if (headerSize == 12) {
    w = Le16(header + 4);
    h = Le16(header + 6);
    bits = Le16(header + 10);
    paletteEntry = 3;
  } else {
    if (headerSize < 40) return result;
    w = static_cast<std::int32_t>(Le32(header + 4));
    h = static_cast<std::int32_t>(Le32(header + 8));
    bits = Le16(header + 14);
    compression = Le32(header + 16);
    used = Le32(header + 32);
  }
  const bool topDown = h < 0;
  // A negative height says that the rows run from the top. In 64 bits even the lowest 32-bit value
  // can be negated.
  if (topDown) h = -h;
  if (w <= 0 || h <= 0) return result;
  if (TooManyPixels(static_cast<std::uint64_t>(w), static_cast<std::uint64_t>(h))) {
    result.outcome = Outcome::TooBig;
    return result;
  }
  const bool rle = (compression == 1 && bits == 8) || (compression == 2 && bits == 4);
  if (!(compression == 0 || compression == 3 || rle)) return result;
  if (compression == 0 && bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return result;
  if (compression == 3 && bits != 16 && bits != 32) return result;
  if (rle && topDown) return result;
  // The masks of 16 and 32 bits a pixel.
  Mask red(0x7c00), green(0x03e0), blue(0x001f), alpha;
  if (bits == 32) red = Mask(0xff0000), green = Mask(0xff00), blue = Mask(0xff);
  std::size_t paletteAt = 14 + std::size_t{headerSize};
  if (compression == 3) {
    // Both cases lead to the masks: a header of 52 bytes or more contains them from its byte 40,
    // and after a 40-byte header they follow directly.
    const std::size_t at = headerSize >= 52 ? 14 + 40 : paletteAt;
    if (size < at + 12) return result;
    red = Mask(Le32(bytes + at)), green = Mask(Le32(bytes + at + 4)), blue = Mask(Le32(bytes + at + 8));
    // The fourth mask belongs to headers of 56 bytes or more, and the check of the header against
    // the file's size has covered it.
    if (headerSize >= 56) alpha = Mask(Le32(bytes + at + 12));
    if (headerSize == 40) paletteAt += 12;
  }
  // The colour table of 1, 4 and 8 bits a pixel.
  std::vector<std::uint8_t> palette(256 * 4, 0);
  if (bits <= 8) {
    // A count of zero means the full table: 16 colours at 4 bits. The second limit keeps to the
    // entries the file really has, so a short table leaves the rest to the black below.
    std::size_t count = used != 0 ? std::min<std::size_t>(used, 256) : std::size_t{1} << bits;
    count = std::min(count, (size - std::min(size, paletteAt)) / paletteEntry);
    for (std::size_t k = 0; k < count; ++k) {
      const std::uint8_t* entry = bytes + paletteAt + k * paletteEntry;
      // Entries are stored blue, green, red.
      palette[k * 4] = entry[2];
      palette[k * 4 + 1] = entry[1];
      palette[k * 4 + 2] = entry[0];
      palette[k * 4 + 3] = 255;
    }
    for (std::size_t k = count; k < 256; ++k) palette[k * 4 + 3] = 255;  // black
  }
  if (offset >= size) return result;
  const std::uint32_t uw = static_cast<std::uint32_t>(w), uh = static_cast<std::uint32_t>(h);
  const Target target = TargetFor(uw, uh, width, false);
  const std::uint64_t need = std::uint64_t{uw} * 4 + kDecoderOverhead + Shrinker::Bytes(uw, uh, target.width, target.height);
  if (need > PictureThumbnailMaker::kDecodeBudget || !held.Take(need)) {
    result.outcome = Outcome::TooBig;
    return result;
  }
  Shrinker shrinker(uw, uh, target.width, target.height);
  std::vector<std::uint8_t> row(std::size_t{uw} * 4, 0);
  const std::uint8_t* data = bytes + offset;
  const std::size_t length = size - offset;

  if (!rle) {
    // Rows are padded to 4 bytes: 10 pixels of 24 bits are 240 bits, (240 + 31) / 32 = 8 words, 32
    // bytes.
    const std::uint64_t stride = (std::uint64_t{uw} * bits + 31) / 32 * 4;
    // Checks all rows at once, so the pixel reads below need no check of their own.
    if (stride * uh > length) return result;  // cut short
    for (std::uint32_t r = 0; r < uh; ++r) {
      const std::uint8_t* in = data + stride * r;
      for (std::uint32_t x = 0; x < uw; ++x) {
        std::uint8_t* p = &row[std::size_t{x} * 4];
        if (bits <= 8) {
          const std::uint32_t bit = x * bits;
          // The leftmost pixel is in a byte's highest bits. At 4 bits a pixel, pixel 2 begins at
          // bit 8 and takes the upper half of byte 1, with a shift of 4; pixel 3 takes the lower
          // half, with a shift of 0.
          const std::uint32_t index = (in[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
          std::memcpy(p, &palette[index * 4], 4);
        } else if (bits == 24) {
          p[0] = in[x * 3 + 2], p[1] = in[x * 3 + 1], p[2] = in[x * 3], p[3] = 255;
        } else {
          const std::uint32_t pixel = bits == 16 ? Le16(in + x * 2) : Le32(in + std::size_t{x} * 4);
          p[0] = red.Of(pixel), p[1] = green.Of(pixel), p[2] = blue.Of(pixel);
          // Without an alpha mask the pixel is opaque, whatever its spare bits hold.
          p[3] = alpha.mask != 0 ? alpha.Of(pixel) : 255;
        }
      }
      // Rows are stored from the bottom unless the height was negative, so file row 0 is picture
      // row uh - 1.
      shrinker.AddRow(topDown ? r : uh - 1 - r, row.data(), 4, uw);
    }
  } else {
    // Runs of one colour and literal stretches, rows from the bottom; what
    // no code sets stays transparent.
    std::uint32_t r = 0, x = 0;
    std::uint32_t low = uw, high = 0;  // the part of the row set so far
    const auto set = [&](std::uint32_t index) {
      if (x < uw) {
        std::memcpy(&row[std::size_t{x} * 4], &palette[(index & 0xff) * 4], 4);
        low = std::min(low, x);
        high = std::max(high, x + 1);
      }
      // Moves on even past the right edge, where the pixel itself is dropped.
      ++x;
    };
    const auto flush = [&] {
      if (low < high && r < uh) {
        // Hands over only the span set in this row. Pixels that a jump skipped inside it are still
        // zero and so transparent, because the fill below clears the span again for the next row.
        shrinker.AddRow(uh - 1 - r, &row[std::size_t{low} * 4], 4, high - low, low);
        std::fill(row.begin() + std::size_t{low} * 4, row.begin() + std::size_t{high} * 4, 0);
      }
      low = uw, high = 0;
    };
    std::size_t at = 0;
    // Each turn consumes at least two bytes or returns, so the loop ends even when the codes never
    // reach the top row.
    while (r < uh) {
      if (length - at < 2) return result;  // cut short
      const std::uint32_t count = data[at], code = data[at + 1];
      at += 2;
      if (count > 0) {
        // At 4 bits a run alternates between two colours: count 5 with code 0x12 gives 1, 2, 1, 2,
        // 1.
        for (std::uint32_t k = 0; k < count && x < uw; ++k) set(bits == 8 ? code : (k % 2 == 0 ? code >> 4 : code & 15));
      } else if (code == 0) {
        // The finished row must go out before r changes, as flush places it by r.
        flush();
        ++r, x = 0;
      } else if (code == 1) {
        break;
      } else if (code == 2) {
        if (length - at < 2) return result;
        const std::uint32_t dx = data[at], dy = data[at + 1];
        at += 2;
        // A jump within the row keeps it open: handing it over now is needed only when r is about
        // to change.
        if (dy > 0) flush();
        r += dy, x += dx;
      } else {
        const std::size_t literal = bits == 8 ? code : (code + 1) / 2;
        // Literal stretches are padded to an even number of bytes: 5 pixels of 4 bits take 3 bytes
        // and are followed by one of padding.
        const std::size_t padded = (literal + 1) / 2 * 2;
        if (length - at < padded) return result;
        for (std::uint32_t k = 0; k < code; ++k) {
          const std::uint8_t b = data[at + (bits == 8 ? k : k / 2)];
          set(bits == 8 ? b : (k % 2 == 0 ? b >> 4 : b & 15));
        }
        at += padded;
      }
    }
    // Sends the row that was open when the end code came; it does nothing when no pixel was set
    // since the last flush.
    flush();
  }
  result.image = shrinker.Finish();
  result.outcome = Outcome::Made;
  return result;
}

// ---- Turning and encoding ----

Image Upright(const Image& in, int orientation) {
  if (orientation <= 1 || orientation > 8) return in;
  const bool turned = orientation >= 5;
  // Orientations from 5 on swap the sides.
  Image out{turned ? in.height : in.width, turned ? in.width : in.height,
            std::vector<std::uint8_t>(in.rgba.size())};
  const int w = in.width, h = in.height;
  for (int y = 0; y < out.height; ++y) {
    for (int x = 0; x < out.width; ++x) {
      // Each output pixel looks up its source, so none is left out. For orientation 6 and a 4 x 3
      // source the output is 3 x 4, and its top left pixel comes from (0, 2), the source's bottom
      // left.
      int sx = x, sy = y;
      switch (orientation) {
        case 2: sx = w - 1 - x; break;
        case 3: sx = w - 1 - x, sy = h - 1 - y; break;
        case 4: sy = h - 1 - y; break;
        case 5: sx = y, sy = x; break;
        case 6: sx = y, sy = h - 1 - x; break;
        case 7: sx = w - 1 - y, sy = h - 1 - x; break;
        case 8: sx = w - 1 - y, sy = x; break;
      }
      std::memcpy(out.At(x, y), in.At(sx, sy), 4);
    }
  }
  return out;
}

// RGB rows, what is transparent laid on white.
std::vector<std::uint8_t> OnWhite(const Image& image) {
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(image.width) * image.height * 3);
  for (std::size_t k = 0; k < rgb.size() / 3; ++k) {
    const std::uint8_t* p = &image.rgba[k * 4];
    // Blends with white by opacity and rounds: black at alpha 128 gives (0 + 255 * 127 + 127) /
    // 255 = 127. The formats without alpha, JPEG and BMP, go through here.
    for (int c = 0; c < 3; ++c) rgb[k * 3 + c] = static_cast<std::uint8_t>((p[c] * p[3] + 255 * (255 - p[3]) + 127) / 255);
  }
  return rgb;
}

struct JpegOut {
  jpeg_compress_struct info{};
  JpegErrors errors{};
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  ~JpegOut() {
    jpeg_destroy_compress(&info);
    // jpeg_mem_dest allocates this buffer with malloc and leaves it to the caller, also when an
    // error cuts the encoding short.
    std::free(buffer);
  }
};

bool EncodeJpeg(const Image& image, std::string& out) {
  const std::vector<std::uint8_t> rgb = OnWhite(image);
  auto state = std::make_unique<JpegOut>();
  state->info.err = state->errors.Install();
  if (setjmp(state->errors.jump) != 0) return false;
  jpeg_create_compress(&state->info);
  jpeg_mem_dest(&state->info, &state->buffer, &state->size);
  state->info.image_width = static_cast<JDIMENSION>(image.width);
  state->info.image_height = static_cast<JDIMENSION>(image.height);
  state->info.input_components = 3;
  state->info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&state->info);
  jpeg_set_quality(&state->info, kJpegQuality, TRUE);
  jpeg_start_compress(&state->info, TRUE);
  while (state->info.next_scanline < state->info.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(&rgb[std::size_t{state->info.next_scanline} * image.width * 3]);
    jpeg_write_scanlines(&state->info, &row, 1);
  }
  jpeg_finish_compress(&state->info);
  // Only after jpeg_finish_compress are the last bytes in the buffer and `size` set.
  out.assign(reinterpret_cast<const char*>(state->buffer), state->size);
  return true;
}

void PngWrite(png_structp png, png_bytep data, png_size_t length) {
  static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), length);
}
void PngFlush(png_structp) {}

struct PngOut {
  png_structp png = nullptr;
  png_infop info = nullptr;
  bool opaque = true;
  ~PngOut() { png_destroy_write_struct(&png, info != nullptr ? &info : nullptr); }
};

bool IsOpaque(const Image& image) {
  for (std::size_t k = 3; k < image.rgba.size(); k += 4) {
    if (image.rgba[k] != 255) return false;
  }
  return true;
}

bool EncodePng(const Image& image, std::string& out) {
  auto state = std::make_unique<PngOut>();
  // Decides the layout of the whole file: a picture without transparency is written as RGB and
  // needs its pixels repacked from four bytes to three.
  state->opaque = IsOpaque(image);
  std::vector<std::uint8_t> rows;
  if (state->opaque) {
    rows.resize(static_cast<std::size_t>(image.width) * image.height * 3);
    for (std::size_t k = 0; k < rows.size() / 3; ++k) std::memcpy(&rows[k * 3], &image.rgba[k * 4], 3);
  }
  state->png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngFails, PngWarns);
  if (state->png == nullptr) return false;
  state->info = png_create_info_struct(state->png);
  if (state->info == nullptr) return false;
  // A failure part of the way leaves `out` partly filled. MakeThumbnail passes a string of its own
  // and copies nothing on failure, so its caller's thumbnail stays as it was.
  out.clear();
  if (setjmp(png_jmpbuf(state->png)) != 0) return false;
  png_set_write_fn(state->png, &out, PngWrite, PngFlush);
  png_set_IHDR(state->png, state->info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height), 8,
               state->opaque ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(state->png, state->info);
  const std::size_t stride = static_cast<std::size_t>(image.width) * (state->opaque ? 3 : 4);
  const std::uint8_t* base = state->opaque ? rows.data() : image.rgba.data();
  for (int y = 0; y < image.height; ++y) png_write_row(state->png, base + stride * y);
  png_write_end(state->png, nullptr);
  return true;
}

bool EncodeBmp(const Image& image, std::string& out) {
  const std::vector<std::uint8_t> rgb = OnWhite(image);
  const std::size_t stride = (static_cast<std::size_t>(image.width) * 3 + 3) / 4 * 4;
  const std::size_t data = stride * image.height;
  // The zero fill serves as the rows' padding and as the header fields not set below, such as a
  // compression of none.
  out.assign(54 + data, '\0');
  auto* p = reinterpret_cast<std::uint8_t*>(out.data());
  const auto put16 = [&](std::size_t at, std::uint32_t v) { p[at] = v & 0xff, p[at + 1] = (v >> 8) & 0xff; };
  const auto put32 = [&](std::size_t at, std::uint32_t v) { put16(at, v & 0xffff), put16(at + 2, v >> 16); };
  p[0] = 'B', p[1] = 'M';
  put32(2, static_cast<std::uint32_t>(out.size()));
  put32(10, 54);
  put32(14, 40);
  put32(18, static_cast<std::uint32_t>(image.width));
  // A positive height means rows from the bottom up, which the loop below follows when it places
  // row 0 last.
  put32(22, static_cast<std::uint32_t>(image.height));
  put16(26, 1);
  put16(28, 24);
  put32(34, static_cast<std::uint32_t>(data));
  put32(38, 2835);  // 72 dots an inch
  put32(42, 2835);
  for (int y = 0; y < image.height; ++y) {
    std::uint8_t* row = p + 54 + stride * (image.height - 1 - y);
    for (int x = 0; x < image.width; ++x) {
      const std::uint8_t* in = &rgb[(static_cast<std::size_t>(y) * image.width + x) * 3];
      row[x * 3] = in[2], row[x * 3 + 1] = in[1], row[x * 3 + 2] = in[0];
    }
  }
  return true;
}

}  // namespace

bool PictureThumbnailMaker::Reserve(std::size_t bytes) const {
  // Has to come before a ticket is drawn: a request that can never fit would block the queue
  // behind it for good.
  if (bytes > budget_) return false;
  std::unique_lock lock(mutex_);
  const std::uint64_t ticket = nextTicket_++;
  // Waits for both its turn and the room. Taking turns keeps small pictures from overtaking a
  // large one for ever, at the price that they wait behind it even when they would fit.
  freed_.wait(lock, [&] { return serving_ == ticket && held_ + bytes <= budget_; });
  ++serving_;
  held_ += bytes;
  mostHeld_ = std::max(mostHeld_, held_);
  lock.unlock();
  freed_.notify_all();  // the next in line may fit too
  return true;
}

void PictureThumbnailMaker::Release(std::size_t bytes) const {
  {
    std::lock_guard lock(mutex_);
    held_ -= bytes;
  }
  // Wakes all waiters and not one, since only the holder of the next ticket can go on, and a
  // single wake-up might reach another.
  freed_.notify_all();
}

std::size_t PictureThumbnailMaker::MostHeld() const {
  std::lock_guard lock(mutex_);
  return mostHeld_;
}

bool PictureThumbnailMaker::Make(std::string_view picture, ThumbnailFormat format, int width,
                                 std::string& thumbnail) const {
  return MakeThumbnail(picture, format, width, thumbnail) == Outcome::Made;
}

ThumbnailOutcome PictureThumbnailMaker::MakeThumbnail(std::string_view picture, ThumbnailFormat format, int width,
                                                      std::string& thumbnail) const {
  // Refused before the picture is looked at; the decoders divide by sizes derived from the width
  // and rely on its being positive.
  if (width < 1 || width > 4096) return Outcome::Unreadable;
  Decoded decoded;
  {
    // Lives in a block of its own, so the share is given back before the turning and encoding.
    // Each decoder takes its whole need in one go; holding one share while waiting for a second
    // could leave threads waiting for each other.
    Held held(*this);
    switch (FormatOf(picture)) {
      case Format::Jpeg: decoded = DecodeJpeg(picture, width, held); break;
      case Format::Png: decoded = DecodePng(picture, width, held); break;
      case Format::Gif: decoded = DecodeGif(picture, width, held); break;
      case Format::Bmp: decoded = DecodeBmp(picture, width, held); break;
      case Format::Unknown: return Outcome::Unreadable;
    }
  }
  if (decoded.outcome != Outcome::Made) return decoded.outcome;
  const Image image = Upright(decoded.image, decoded.orientation);
  std::string encoded;
  bool written = false;
  switch (format) {
    case ThumbnailFormat::Jpeg: written = EncodeJpeg(image, encoded); break;
    case ThumbnailFormat::Png: written = EncodePng(image, encoded); break;
    case ThumbnailFormat::Bmp: written = EncodeBmp(image, encoded); break;
  }
  if (!written || encoded.empty()) return Outcome::Unreadable;
  // The caller's string is replaced only here, after everything has succeeded.
  thumbnail = std::move(encoded);
  return Outcome::Made;
}

}  // namespace albumsmith
