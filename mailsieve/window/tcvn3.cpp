/*
 * Chooses how TCVN3 captions reach the screen. VnArialInstalled() decides between two routes: with
 * the font, bytes pass through under their own codes; without it, the table turns them into real
 * Unicode. CaptionFont() and CaptionText() each ask for themselves, so their results belong
 * together only while the installed fonts stay the same.
 */
#include "tcvn3.h"

#include <QFontDatabase>
#include <QStringList>
#include <array>

namespace mailsieve {

namespace {

// The upper half of TCVN3, bytes 0x80 to 0xFF.
constexpr std::array<char16_t, 128> kUpperHalf = {
    0x00C0, 0x1EA2, 0x00C3, 0x00C1, 0x1EA0, 0x1EB6, 0x1EAC, 0x00C8,  // 80
    0x1EBA, 0x1EBC, 0x00C9, 0x1EB8, 0x1EC6, 0x00CC, 0x1EC8, 0x0128,  // 88
    0x00CD, 0x1ECA, 0x00D2, 0x1ECE, 0x00D5, 0x00D3, 0x1ECC, 0x1ED8,  // 90
    0x1EDC, 0x1EDE, 0x1EE0, 0x1EDA, 0x1EE2, 0x00D9, 0x1EE6, 0x0168,  // 98
    0x00A0, 0x0102, 0x00C2, 0x00CA, 0x00D4, 0x01A0, 0x01AF, 0x0110,  // A0
    0x0103, 0x00E2, 0x00EA, 0x00F4, 0x01A1, 0x01B0, 0x0111, 0x1EB0,  // A8
    0x0300, 0x0309, 0x0303, 0x0301, 0x0323, 0x00E0, 0x1EA3, 0x00E3,  // B0
    0x00E1, 0x1EA1, 0x1EB2, 0x1EB1, 0x1EB3, 0x1EB5, 0x1EAF, 0x1EB4,  // B8
    0x1EAE, 0x1EA6, 0x1EA8, 0x1EAA, 0x1EA4, 0x1EC0, 0x1EB7, 0x1EA7,  // C0
    0x1EA9, 0x1EAB, 0x1EA5, 0x1EAD, 0x00E8, 0x1EC2, 0x1EBB, 0x1EBD,  // C8
    0x00E9, 0x1EB9, 0x1EC1, 0x1EC3, 0x1EC5, 0x1EBF, 0x1EC7, 0x00EC,  // D0
    0x1EC9, 0x1EC4, 0x1EBE, 0x1ED2, 0x0129, 0x00ED, 0x1ECB, 0x00F2,  // D8
    0x1ED4, 0x1ECF, 0x00F5, 0x00F3, 0x1ECD, 0x1ED3, 0x1ED5, 0x1ED7,  // E0
    0x1ED1, 0x1ED9, 0x1EDD, 0x1EDF, 0x1EE1, 0x1EDB, 0x1EE3, 0x00F9,  // E8
    0x1ED6, 0x1EE7, 0x0169, 0x00FA, 0x1EE5, 0x1EEB, 0x1EED, 0x1EEF,  // F0
    0x1EE9, 0x1EF1, 0x1EF3, 0x1EF7, 0x1EF9, 0x00FD, 0x1EF5, 0x1ED0,  // F8
};

}  // namespace

// 0xB5 gives index 0x35, which holds U+00E0; 0xFF gives 127, the last entry.
char32_t Tcvn3ToUnicode(unsigned char byte) {
  return byte < 0x80 ? char32_t{byte} : char32_t{kUpperHalf[byte - 0x80]};
}

QString DecodeTcvn3(std::string_view bytes) {
  QString text;
  text.reserve(static_cast<qsizetype>(bytes.size()));
  // Every table entry fits in 16 bits, so narrowing to one QChar loses nothing.
  for (const char c : bytes) text.append(QChar(static_cast<char16_t>(Tcvn3ToUnicode(static_cast<unsigned char>(c)))));
  return text;
}

QString Tcvn3GlyphText(std::string_view bytes) {
  // Byte 0xB5 becomes U+00B5 here, not U+00E0, so the result reads correctly only in the
  // ".VnArial" font.
  return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// The font database is asked on every call; nothing is cached.
bool VnArialInstalled() { return QFontDatabase::families().contains(QString::fromLatin1(kVnArialFamily)); }

QFont CaptionFont(int pixelHeight) {
  QFont font;
  if (VnArialInstalled()) {
    font.setFamily(QString::fromLatin1(kVnArialFamily));
  } else {
    // ".VnArial" is drawn on Arial's widths: Arial, or the sans serif face
    // the desktop puts in its place, keeps the captions' layout.
    font.setFamily(QStringLiteral("Arial"));
    // The hint guides Qt's choice only when no Arial is found.
    font.setStyleHint(QFont::SansSerif);
  }
  // Pixels, unlike points, do not vary with the screen's DPI. Qt ignores a height of zero or less.
  font.setPixelSize(pixelHeight);
  return font;
}

QString CaptionText(std::string_view bytes) {
  return VnArialInstalled() ? Tcvn3GlyphText(bytes) : DecodeTcvn3(bytes);
}

}  // namespace mailsieve
