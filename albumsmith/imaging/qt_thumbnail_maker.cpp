#include "qt_thumbnail_maker.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QLoggingCategory>
#include <QPainter>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>

namespace albumsmith {

namespace {

// A JPEG decoder that runs out of data makes up the rest (grey) with a
// warning only; here a JPEG cut short gets no thumbnail. A JPEG is whole when
// an end marker (FF D9) follows the start of its last scan (FF DA): inside a
// scan every FF byte is followed by 00 or a restart marker, so neither can
// appear there, while a thumbnail in the EXIF block has both, earlier.
bool IsCutJpeg(std::string_view picture) {
  if (picture.size() < 2 || picture[0] != '\xff' || picture[1] != '\xd8') return false;
  for (std::size_t k = picture.size() - 1; k-- > 0;) {
    if (picture[k] != '\xff') continue;
    if (picture[k + 1] == '\xd9') return false;
    if (picture[k + 1] == '\xda') return true;
  }
  return true;
}

// JPEG quality of the thumbnails: small files without visible blocks.
constexpr int kJpegQuality = 85;

// The height of a thumbnail `width` wide of a picture of `size` (upright).
int HeightFor(QSize size, int width) {
  const double height = std::round(static_cast<double>(width) * size.height() / size.width());
  return std::max(1, static_cast<int>(height));
}

// JPEG and BMP have no transparency: what is transparent becomes white.
QImage Opaque(const QImage& image) {
  if (!image.hasAlphaChannel()) return image.convertToFormat(QImage::Format_RGB32);
  QImage opaque(image.size(), QImage::Format_RGB32);
  opaque.fill(Qt::white);
  QPainter painter(&opaque);
  painter.drawImage(0, 0, image);
  painter.end();
  return opaque;
}

// The category filter that was in place before QuietImageReaders; atomic,
// since a category made on another thread runs the filter at once.
std::atomic<QLoggingCategory::CategoryFilter> previousFilter{nullptr};

// Whether `name` is Qt's image reading category or one below it.
bool IsImageIo(const char* name) {
  constexpr char kImageIo[] = "qt.gui.imageio";
  constexpr std::size_t kLength = sizeof kImageIo - 1;
  return std::strncmp(name, kImageIo, kLength) == 0 && (name[kLength] == '\0' || name[kLength] == '.');
}

// Every category as before, then the image reading ones made quiet.
void QuietImageIoFilter(QLoggingCategory* category) {
  if (const auto previous = previousFilter.load()) previous(category);
  if (!IsImageIo(category->categoryName())) return;
  category->setEnabled(QtDebugMsg, false);
  category->setEnabled(QtInfoMsg, false);
  category->setEnabled(QtWarningMsg, false);
}

// Installs the filter once for the process; it is applied at once to the
// categories there are and to every one made later (an image plugin's own
// when the plugin is loaded).
void QuietImageReaders() {
  static std::once_flag once;
  std::call_once(once, [] { previousFilter = QLoggingCategory::installFilter(QuietImageIoFilter); });
}

}  // namespace

QtThumbnailMaker::QtThumbnailMaker() { QuietImageReaders(); }

bool QtThumbnailMaker::Make(std::string_view picture, ThumbnailFormat format, int width,
                            std::string& thumbnail) const {
  if (width < 1 || picture.empty()) return false;
  QByteArray bytes = QByteArray::fromRawData(picture.data(), static_cast<qsizetype>(picture.size()));
  if (IsCutJpeg(picture)) return false;
  QBuffer input(&bytes);
  if (!input.open(QIODevice::ReadOnly)) return false;
  // The format by the bytes, not by the name: a PNG named .jpg is still a picture.
  QImageReader reader(&input);
  reader.setDecideFormatFromContent(true);
  reader.setAutoTransform(true);

  const QSize stored = reader.size();
  const bool turned = reader.transformation() & QImageIOHandler::TransformationRotate90;
  int height = 0;
  if (stored.isValid() && !stored.isEmpty()) {
    // The scaled size is that of the picture as stored, before it is turned.
    const QSize upright = turned ? stored.transposed() : stored;
    height = HeightFor(upright, width);
    reader.setScaledSize(turned ? QSize(height, width) : QSize(width, height));
  }
  QImage image = reader.read();
  if (image.isNull() || image.width() < 1 || image.height() < 1) return false;
  if (height == 0) height = HeightFor(image.size(), width);
  if (image.size() != QSize(width, height)) {
    image = image.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  }

  QByteArray encoded;
  QBuffer output(&encoded);
  if (!output.open(QIODevice::WriteOnly)) return false;
  bool written = false;
  switch (format) {
    case ThumbnailFormat::Jpeg: {
      QImageWriter writer(&output, "jpeg");
      writer.setQuality(kJpegQuality);
      written = writer.write(Opaque(image));
      break;
    }
    case ThumbnailFormat::Png:
      written = QImageWriter(&output, "png").write(image);
      break;
    case ThumbnailFormat::Bmp:
      written = QImageWriter(&output, "bmp").write(Opaque(image));
      break;
  }
  if (!written || encoded.isEmpty()) return false;
  thumbnail.assign(encoded.constData(), static_cast<std::size_t>(encoded.size()));
  return true;
}

}  // namespace albumsmith
