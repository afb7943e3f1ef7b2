// Captions held in TCVN3, the Vietnamese 8-bit encoding of the ".VnArial"
// font, and how to show them on a desktop that may not have that font.
#pragma once

#include <QFont>
#include <QString>
#include <string_view>

namespace mailsieve {

// The Unicode character of one TCVN3 byte. Bytes below 128 are ASCII (control
// bytes stay control characters); the upper half follows TCVN 5712:1993, so
// that 0xB0 to 0xB4 are the combining tone marks.
char32_t Tcvn3ToUnicode(unsigned char byte);

// The text of TCVN3 bytes in Unicode, one character per byte.
QString DecodeTcvn3(std::string_view bytes);

// The text as the ".VnArial" font shows it: its glyphs stand at the TCVN3 byte
// positions, so each byte becomes the character of the same code.
QString Tcvn3GlyphText(std::string_view bytes);

// The font family of the TCVN3 captions.
inline constexpr char kVnArialFamily[] = ".VnArial";

// True when the ".VnArial" family is installed.
bool VnArialInstalled();

// The font for a TCVN3 caption: ".VnArial" when installed, otherwise the
// desktop's sans serif font, at the same pixel height either way.
QFont CaptionFont(int pixelHeight);

// The caption to show for TCVN3 bytes in the font of CaptionFont().
QString CaptionText(std::string_view bytes);

}  // namespace mailsieve
