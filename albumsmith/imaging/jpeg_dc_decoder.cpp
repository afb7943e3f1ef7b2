#include "jpeg_dc_decoder.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace albumsmith {

namespace {

// The bits a table look-up takes: two to four of a photo's AC codes with
// their value bits a look-up. On 12 MP photos 14 bits took 10% less time than
// 12 and 25% less than 10; 15 gained 1% more, 16 was slower again (its
// tables of 128 KB each no longer fit the processor's second cache).
constexpr int kLook = 14;
constexpr std::uint32_t kLookSize = 1u << kLook;

// A Huffman table as decoded here: canonical codes (longest first past
// kLook bits), and two look-up tables of the next kLook bits.
struct Table {
  std::int32_t maxCode[17] = {};    // of each length, -1 where there is none
  std::int32_t valueOffset[17] = {};
  std::uint8_t values[256] = {};
  // The code that the bits begin with: its length (0: longer than kLook or
  // none) in bits 0-4, its symbol in bits 8-15.
  std::uint16_t first[kLookSize] = {};
  // AC tables: as many whole codes with their value bits as the bits hold:
  // the bits they take (0: not even one) in bits 0-4, the coefficients they
  // move on in bits 5-11, and bit 15 when the last is the end of the block.
  std::uint16_t several[kLookSize] = {};
};

// Builds `out` from libjpeg's reading of a DHT segment, with libjpeg's own
// checks: at most 256 codes, none all ones, DC symbols of 15 bits at most.
bool Build(const JHUFF_TBL* table, bool dc, Table& out) {
  if (table == nullptr) return false;
  std::uint32_t total = 0;
  for (int length = 1; length <= 16; ++length) total += table->bits[length];
  if (total > 256) return false;
  std::memset(out.first, 0, sizeof out.first);
  std::uint32_t code = 0, k = 0;
  for (int length = 1; length <= 16; ++length) {
    const std::uint32_t count = table->bits[length];
    out.valueOffset[length] = static_cast<std::int32_t>(k) - static_cast<std::int32_t>(code);
    if (code + count >= (1u << length)) return false;  // an all-ones code, or more codes than bits
    for (std::uint32_t i = 0; i < count; ++i, ++code, ++k) {
      const std::uint8_t symbol = table->huffval[k];
      if (dc && symbol > 15) return false;
      out.values[k] = symbol;
      if (length <= kLook) {
        const std::uint32_t from = code << (kLook - length), to = (code + 1) << (kLook - length);
        for (std::uint32_t at = from; at < to; ++at) out.first[at] = static_cast<std::uint16_t>(length | symbol << 8);
      }
    }
    out.maxCode[length] = count != 0 ? static_cast<std::int32_t>(code) - 1 : -1;
    code <<= 1;
  }
  if (dc) return true;
  for (std::uint32_t bits = 0; bits < kLookSize; ++bits) {
    std::uint32_t used = 0, moved = 0, end = 0;
    while (used < static_cast<std::uint32_t>(kLook) && moved < 64) {
      const std::uint32_t room = kLook - used;
      const std::uint16_t entry = out.first[(bits << used) & (kLookSize - 1)];
      const std::uint32_t length = entry & 31, symbol = entry >> 8, size = symbol & 15, run = symbol >> 4;
      if (length == 0 || length + size > room) break;
      used += length + size;
      if (size != 0) {
        moved += run + 1;
      } else if (run == 15) {
        moved += 16;
      } else {
        end = 1;
        break;
      }
    }
    out.several[bits] = static_cast<std::uint16_t>(used | moved << 5 | end << 15);
  }
  return true;
}

// The scan's bits, stuffed zero bytes dropped, never past a marker: there it
// hands out zero bits, counted as made up.
class Bits {
 public:
  Bits(const std::uint8_t* at, const std::uint8_t* end) : at_(at), end_(end) {}

  // At least 42 bits in the buffer (made-up ones at a marker): three
  // look-ups, or a code of 16 bits and its value of 15.
  void Fill() {
    if (count_ < 42) Refill();
  }

  void Refill() {
    if (end_ - at_ >= 8) {
      std::uint64_t word;
      std::memcpy(&word, at_, 8);
      word = __builtin_bswap64(word);
      const std::uint64_t inverse = ~word;
      if (((inverse - 0x0101010101010101ull) & ~inverse & 0x8080808080808080ull) == 0) {  // no FF byte
        const int bytes = (63 - count_) >> 3;
        const int now = count_ + 8 * bytes;
        buffer_ |= (word >> count_) & ~(~std::uint64_t{0} >> now);
        at_ += bytes;
        count_ = now;
        return;
      }
    }
    while (count_ <= 56) {
      if (at_ >= end_) return MadeUp();
      std::uint8_t byte = *at_;
      if (byte == 0xff) {
        if (end_ - at_ < 2 || at_[1] != 0) return MadeUp();  // a marker
        at_ += 2;
      } else {
        ++at_;
      }
      buffer_ |= std::uint64_t{byte} << (56 - count_);
      count_ += 8;
    }
  }

  std::uint32_t Peek() const { return static_cast<std::uint32_t>(buffer_ >> (64 - kLook)); }
  std::uint32_t Peek16() const { return static_cast<std::uint32_t>(buffer_ >> 48); }
  void Drop(int n) {
    buffer_ <<= n;
    count_ -= n;
  }
  // `n` bits (1 to 16).
  std::uint32_t Take(int n) {
    const std::uint32_t value = static_cast<std::uint32_t>(buffer_ >> (64 - n));
    Drop(n);
    return value;
  }
  // Whether the bits taken so far were all in the data.
  bool Real() const { return count_ >= madeUp_; }

  // At a restart marker or the end: true when what is left of the bits is
  // less than a byte (its padding), and the next bytes are fill bytes and
  // then `marker`, which it passes over.
  bool Ends(std::uint8_t marker) {
    if (count_ < madeUp_ || count_ - madeUp_ >= 8) return false;
    if (at_ >= end_ || *at_ != 0xff) return false;
    while (end_ - at_ >= 2 && at_[1] == 0xff) ++at_;
    if (end_ - at_ < 2 || at_[1] != marker) return false;
    at_ += 2;
    buffer_ = 0, count_ = 0, madeUp_ = 0;
    return true;
  }

 private:
  void MadeUp() {
    madeUp_ += 64 - count_;
    count_ = 64;
  }

  const std::uint8_t* at_;
  const std::uint8_t* end_;
  std::uint64_t buffer_ = 0;  // the next bits from the top; zero below them
  int count_ = 0;
  int madeUp_ = 0;  // of the bits in the buffer, the last ones made up
};

// A code longer than kLook bits: its symbol, or -1 when no code is there.
int Longer(Bits& bits, const Table& table) {
  const std::uint32_t next = bits.Peek16();
  for (int length = kLook + 1; length <= 16; ++length) {
    const std::int32_t code = static_cast<std::int32_t>(next >> (16 - length));
    if (code <= table.maxCode[length]) {
      bits.Drop(length);
      return table.values[(table.valueOffset[length] + code) & 255];
    }
  }
  return -1;
}

// The next code's symbol, or -1.
inline int Symbol(Bits& bits, const Table& table) {
  const std::uint16_t entry = table.first[bits.Peek()];
  if ((entry & 31) == 0) return Longer(bits, table);
  bits.Drop(entry & 31);
  return entry >> 8;
}

// Reads a block's codes: the DC difference is added to `dc`; the AC codes
// are passed over. False on a code that no table gives or coefficients past
// the block's 64.
inline bool Block(Bits& bits, const Table& dcTable, const Table& acTable, std::uint32_t& dc) {
  bits.Fill();
  const int size = Symbol(bits, dcTable);
  if (size < 0) return false;
  if (size != 0) {
    const std::uint32_t value = bits.Take(size);
    // A value below half its range is negative (the JPEG "extend").
    dc += value < (1u << (size - 1)) ? value - ((1u << size) - 1) : value;
  }
  std::uint32_t k = 1;
  for (;;) {
    bits.Fill();
    // Up to three look-ups of the bits filled, without a fill between them.
    static_assert(3 * kLook <= 42);
    int step = 0;
    for (; step < 3; ++step) {
      const std::uint16_t entry = acTable.several[bits.Peek()];
      const std::uint32_t moved = entry >> 5 & 127;
      if ((entry & 31) == 0 || k + moved >= 64) break;
      bits.Drop(entry & 31);
      if ((entry & 0x8000) != 0) return true;
      k += moved;
    }
    if (step != 0) continue;
    // One code at a time: a long one, or near the block's end.
    const int symbol = Symbol(bits, acTable);
    if (symbol < 0) return false;
    const int size = symbol & 15, run = symbol >> 4;
    if (size != 0) {
      bits.Drop(size);
      k += run + 1;
    } else if (run == 15) {
      k += 16;
    } else {
      return true;
    }
    if (k >= 64) return k == 64;
  }
}

// libjpeg's sample of a DC value (its 1x1 inverse transform and range
// limit, which wraps a far-out value as libjpeg's table does).
inline std::uint8_t Sample(std::uint32_t dc, std::int32_t quant) {
  const std::int32_t value = (static_cast<std::int16_t>(static_cast<std::uint16_t>(dc)) * quant + 4) >> 3;
  const std::uint32_t at = static_cast<std::uint32_t>(value) & 1023;
  if (at < 128) return static_cast<std::uint8_t>(at + 128);
  if (at < 512) return 255;
  if (at < 896) return 0;
  return static_cast<std::uint8_t>(at - 896);
}

// libjpeg's YCbCr to RGB conversion, with its tables.
struct Colours {
  std::int32_t crRed[256], cbBlue[256], crGreen[256], cbGreen[256];
  Colours() {
    const auto fix = [](double x) { return static_cast<std::int32_t>(x * 65536 + 0.5); };
    for (int i = 0; i < 256; ++i) {
      const std::int32_t x = i - 128;
      crRed[i] = (fix(1.40200) * x + 32768) >> 16;
      cbBlue[i] = (fix(1.77200) * x + 32768) >> 16;
      crGreen[i] = -fix(0.71414) * x;
      cbGreen[i] = -fix(0.34414) * x + 32768;
    }
  }
};

inline std::uint8_t Limit(std::int32_t v) { return static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

struct Component {
  int index = 0;       // in the frame: 0 Y, 1 Cb, 2 Cr
  int h = 1, v = 1;    // blocks of an MCU, across and down
  std::int32_t quant = 1;
  const Table* dc = nullptr;
  const Table* ac = nullptr;
  std::uint32_t predictor = 0;
  std::vector<std::uint8_t> samples;  // of a row of MCUs: v rows of (MCUs across x h)
};

}  // namespace

bool JpegDcDecoder::Takes(const jpeg_decompress_struct& header) {
  if (header.progressive_mode || header.arith_code || header.data_precision != 8) return false;
  if (header.image_width == 0 || header.image_height == 0) return false;
  if (header.Ss != 0 || header.Se != DCTSIZE2 - 1 || header.Ah != 0 || header.Al != 0) return false;
  const int count = header.num_components;
  if (!((count == 1 && header.jpeg_color_space == JCS_GRAYSCALE) || (count == 3 && header.jpeg_color_space == JCS_YCbCr))) {
    return false;
  }
  if (header.comps_in_scan != count) return false;
  for (int k = 0; k < header.comps_in_scan; ++k) {
    const jpeg_component_info* component = header.cur_comp_info[k];
    if (component == nullptr || component->component_index < 0 || component->component_index >= count) return false;
    if (component->dc_tbl_no < 0 || component->dc_tbl_no >= NUM_HUFF_TBLS || component->ac_tbl_no < 0 ||
        component->ac_tbl_no >= NUM_HUFF_TBLS || header.dc_huff_tbl_ptrs[component->dc_tbl_no] == nullptr ||
        header.ac_huff_tbl_ptrs[component->ac_tbl_no] == nullptr) {
      return false;
    }
    if (component->quant_tbl_no < 0 || component->quant_tbl_no >= NUM_QUANT_TBLS ||
        header.quant_tbl_ptrs[component->quant_tbl_no] == nullptr) {
      return false;
    }
  }
  if (count == 3) {
    for (int c = 0; c < 3; ++c) {
      const jpeg_component_info& component = header.comp_info[c];
      if (component.h_samp_factor < 1 || component.h_samp_factor > 2 || component.v_samp_factor < 1 ||
          component.v_samp_factor > 2) {
        return false;
      }
    }
    // The luma at full size, so that it is the 1x1 transform's, as libjpeg's.
    if (header.comp_info[0].h_samp_factor != header.max_h_samp_factor ||
        header.comp_info[0].v_samp_factor != header.max_v_samp_factor) {
      return false;
    }
  }
  return true;
}

std::size_t JpegDcDecoder::Bytes(const jpeg_decompress_struct& header) {
  const std::size_t across = (header.image_width + 8 * header.max_h_samp_factor - 1) / (8 * header.max_h_samp_factor);
  std::size_t bytes = sizeof(Table) * 8 + (std::size_t{header.image_width} / 8 + 1) * 3;
  for (int c = 0; c < header.num_components; ++c) {
    bytes += across * header.comp_info[c].h_samp_factor * header.comp_info[c].v_samp_factor;
  }
  return bytes + (std::size_t{64} << 10);
}

bool JpegDcDecoder::Decode(std::string_view picture, const jpeg_decompress_struct& header, const Row& row, bool ycc) {
  if (!Takes(header) || header.src == nullptr) return false;
  // Where the scan's data begin: just past the scan's header, where libjpeg
  // stopped reading.
  const auto* first = reinterpret_cast<const std::uint8_t*>(picture.data());
  const auto* end = first + picture.size();
  const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(header.src->next_input_byte);
  if (at < reinterpret_cast<std::uintptr_t>(first) || at > reinterpret_cast<std::uintptr_t>(end)) return false;
  const auto* data = first + (at - reinterpret_cast<std::uintptr_t>(first));

  // The tables the scan uses, built once each (on the heap: 64 KB each).
  std::array<std::unique_ptr<Table>, NUM_HUFF_TBLS> dcTables, acTables;
  const int count = header.comps_in_scan;
  std::array<Component, 3> components;
  for (int k = 0; k < count; ++k) {
    const jpeg_component_info& info = *header.cur_comp_info[k];
    Component& component = components[k];
    component.index = info.component_index;
    std::unique_ptr<Table>& dc = dcTables[info.dc_tbl_no];
    if (dc == nullptr) {
      dc = std::make_unique<Table>();
      if (!Build(header.dc_huff_tbl_ptrs[info.dc_tbl_no], true, *dc)) return false;
    }
    std::unique_ptr<Table>& ac = acTables[info.ac_tbl_no];
    if (ac == nullptr) {
      ac = std::make_unique<Table>();
      if (!Build(header.ac_huff_tbl_ptrs[info.ac_tbl_no], false, *ac)) return false;
    }
    component.dc = dc.get();
    component.ac = ac.get();
    component.quant = header.quant_tbl_ptrs[info.quant_tbl_no]->quantval[0];
    // A scan of one component has MCUs of one block.
    component.h = count == 1 ? 1 : info.h_samp_factor;
    component.v = count == 1 ? 1 : info.v_samp_factor;
  }
  const std::uint32_t hmax = count == 1 ? 1 : header.max_h_samp_factor;
  const std::uint32_t vmax = count == 1 ? 1 : header.max_v_samp_factor;
  const std::uint32_t across = (header.image_width + 8 * hmax - 1) / (8 * hmax);
  const std::uint32_t down = (header.image_height + 8 * vmax - 1) / (8 * vmax);
  const std::uint32_t width = (header.image_width + 7) / 8, height = (header.image_height + 7) / 8;
  for (int k = 0; k < count; ++k) {
    components[k].samples.assign(std::size_t{across} * components[k].h * components[k].v, 0);
  }
  // The components in the frame's order, for the rows.
  const Component* ordered[3] = {};
  for (int k = 0; k < count; ++k) ordered[components[k].index] = &components[k];
  if (ordered[0] == nullptr || (count == 3 && (ordered[1] == nullptr || ordered[2] == nullptr))) return false;

  static const Colours colours;
  std::vector<std::uint8_t> out(std::size_t{width} * (count == 1 ? 1 : 3));
  Bits bits(data, end);
  const std::uint32_t interval = header.restart_interval;
  std::uint32_t sinceRestart = 0, restarts = 0;
  for (std::uint32_t my = 0; my < down; ++my) {
    for (std::uint32_t mx = 0; mx < across; ++mx) {
      if (interval != 0 && sinceRestart == interval) {
        if (!bits.Ends(static_cast<std::uint8_t>(0xd0 + (restarts & 7)))) return false;
        ++restarts;
        sinceRestart = 0;
        for (int k = 0; k < count; ++k) components[k].predictor = 0;
      }
      ++sinceRestart;
      for (int k = 0; k < count; ++k) {
        Component& c = components[k];
        const std::size_t stride = std::size_t{across} * c.h;
        for (int v = 0; v < c.v; ++v) {
          for (int h = 0; h < c.h; ++h) {
            if (!Block(bits, *c.dc, *c.ac, c.predictor)) return false;
            c.samples[v * stride + std::size_t{mx} * c.h + h] = Sample(c.predictor, c.quant);
          }
        }
      }
      // No bit made up: the work ends with the data.
      if (!bits.Real()) return false;
    }
    for (std::uint32_t dy = 0; dy < vmax; ++dy) {
      const std::uint32_t y = my * vmax + dy;
      if (y >= height) break;
      const auto line = [&](const Component& c) {
        return &c.samples[std::size_t{dy * c.v / vmax} * across * c.h];
      };
      const std::uint8_t* luma = line(*ordered[0]);
      const std::uint32_t lumaStep = ordered[0]->h;
      if (count == 1) {
        row(y, luma, 1, width);
        continue;
      }
      const std::uint8_t* cb = line(*ordered[1]);
      const std::uint8_t* cr = line(*ordered[2]);
      const std::uint32_t cbH = ordered[1]->h, crH = ordered[2]->h;
      for (std::uint32_t x = 0; x < width; ++x) {
        const std::int32_t l = luma[x * lumaStep / hmax];
        const std::uint8_t b = cb[x * cbH / hmax], r = cr[x * crH / hmax];
        std::uint8_t* p = &out[std::size_t{x} * 3];
        if (ycc) {
          p[0] = static_cast<std::uint8_t>(l), p[1] = b, p[2] = r;
          continue;
        }
        p[0] = Limit(l + colours.crRed[r]);
        p[1] = Limit(l + ((colours.cbGreen[b] + colours.crGreen[r]) >> 16));
        p[2] = Limit(l + colours.cbBlue[b]);
      }
      row(y, out.data(), 3, width);
    }
  }
  return bits.Ends(0xd9);
}

}  // namespace albumsmith
