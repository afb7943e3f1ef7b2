// Thumbnails of real pictures, made in the test with Qt (an independent
// encoder and reader): sizes, formats, EXIF orientation, the first frame of
// an animated GIF, pictures that don't decode.
#include "picture_thumbnail_maker.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>

#include "album_run.h"
#include "test_catalogues.h"
#include "test_support.h"
#include "common/real_disk.h"

namespace {

common::RealDisk& testDisk = common::testing::TestDisk();

}  // namespace

namespace {

using albumsmith::PictureThumbnailMaker;
using albumsmith::ThumbnailFormat;
using common::testing::FolderNames;
using common::testing::MakeFolder;
using common::testing::ReadBytes;
using common::testing::TempFolder;
using common::testing::WriteBytes;

// A picture `width` x `height` whose left half is red and right half blue.
QImage Halves(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(Qt::blue);
  QPainter painter(&image);
  painter.fillRect(0, 0, width / 2, height, Qt::red);
  return image;
}

std::string Encode(const QImage& image, const char* format) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  EXPECT_TRUE(image.save(&buffer, format, 90)) << format;
  return bytes.toStdString();
}

// A JPEG with an EXIF block saying how to turn it (1 to 8), right after SOI.
std::string JpegWithOrientation(const QImage& image, int orientation) {
  const std::string jpeg = Encode(image, "JPEG");
  std::string tiff("MM\0\x2a\0\0\0\x08", 8);  // big-endian, first directory at 8
  tiff += std::string("\0\x01", 2);           // one entry
  tiff += std::string("\x01\x12\0\x03\0\0\0\x01\0", 9) + static_cast<char>(orientation) + std::string("\0\0", 2);
  tiff += std::string(4, '\0');  // no further directory
  const std::string body = std::string("Exif\0\0", 6) + tiff;
  const std::size_t length = body.size() + 2;
  std::string app1 = "\xff\xe1";
  app1 += static_cast<char>(length >> 8);
  app1 += static_cast<char>(length & 0xff);
  return jpeg.substr(0, 2) + app1 + body + jpeg.substr(2);
}

// Two frames of 40x20, red then blue, looping (made by ImageMagick).
const unsigned char kAnimatedGif[] = {
    0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x28, 0x00, 0x14, 0x00, 0xf0, 0x00, 0x00, 0xff, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x21, 0xf9, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x21, 0xff, 0x0b, 0x4e, 0x45,
    0x54, 0x53, 0x43, 0x41, 0x50, 0x45, 0x32, 0x2e, 0x30, 0x03, 0x01, 0x00, 0x00, 0x00, 0x2c, 0x00,
    0x00, 0x00, 0x00, 0x28, 0x00, 0x14, 0x00, 0x00, 0x02, 0x1a, 0x84, 0x8f, 0xa9, 0xcb, 0xed, 0x0f,
    0xa3, 0x9c, 0xb4, 0xda, 0x8b, 0xb3, 0xde, 0xbc, 0xfb, 0x0f, 0x86, 0xe2, 0x48, 0x96, 0xe6, 0x89,
    0xa6, 0xea, 0x8a, 0x15, 0x00, 0x21, 0xf9, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x2c, 0x00, 0x00,
    0x00, 0x00, 0x28, 0x00, 0x14, 0x00, 0x80, 0x00, 0x00, 0xff, 0x00, 0x00, 0x00, 0x02, 0x1a, 0x84,
    0x8f, 0xa9, 0xcb, 0xed, 0x0f, 0xa3, 0x9c, 0xb4, 0xda, 0x8b, 0xb3, 0xde, 0xbc, 0xfb, 0x0f, 0x86,
    0xe2, 0x48, 0x96, 0xe6, 0x89, 0xa6, 0xea, 0x8a, 0x15, 0x00, 0x3b,
};

QImage Decoded(const std::string& bytes, const char* format) {
  QImage image;
  EXPECT_TRUE(image.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), static_cast<int>(bytes.size()), format))
      << format;
  return image;
}

bool Near(QColor seen, QColor wanted) {
  return std::abs(seen.red() - wanted.red()) < 40 && std::abs(seen.green() - wanted.green()) < 40 &&
         std::abs(seen.blue() - wanted.blue()) < 40;
}

struct Case {
  const char* what;
  std::string picture;
  ThumbnailFormat format;
  const char* decodedAs;  // the format the thumbnail's bytes are in
  int height;
  QColor top, bottom, left, right;  // at the middle of each edge
};

TEST(PictureThumbnailMaker, MakesUprightThumbnailsInTheAskedFormat) {
  const QColor red(Qt::red), blue(Qt::blue);
  const Case cases[] = {
      {"JPEG 4000x3000", Encode(Halves(4000, 3000), "JPEG"), ThumbnailFormat::Jpeg, "JPEG", 119, {}, {}, red, blue},
      // Orientation 6: the stored picture is turned a quarter clockwise to
      // stand upright, so it becomes a portrait with red on top.
      {"JPEG turned by EXIF", JpegWithOrientation(Halves(400, 300), 6), ThumbnailFormat::Jpeg, "JPEG", 212, red,
       blue, {}, {}},
      {"PNG", Encode(Halves(320, 200), "PNG"), ThumbnailFormat::Png, "PNG", 99, {}, {}, red, blue},
      {"BMP", Encode(Halves(640, 480), "BMP"), ThumbnailFormat::Bmp, "BMP", 119, {}, {}, red, blue},
      {"a picture smaller than its thumbnail", Encode(Halves(40, 30), "PNG"), ThumbnailFormat::Png, "PNG", 119, {}, {},
       red, blue},
      {"a wide picture", Encode(Halves(3000, 2), "PNG"), ThumbnailFormat::Jpeg, "JPEG", 1, {}, {}, red, blue},
      {"animated GIF", std::string(reinterpret_cast<const char*>(kAnimatedGif), sizeof kAnimatedGif),
       ThumbnailFormat::Jpeg, "JPEG", 80, red, red, red, red},
  };
  const PictureThumbnailMaker maker;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string thumbnail;
    ASSERT_TRUE(maker.Make(c.picture, c.format, 159, thumbnail));
    const QImage image = Decoded(thumbnail, c.decodedAs);
    ASSERT_EQ(image.width(), 159);
    ASSERT_EQ(image.height(), c.height);
    const int w = image.width(), h = image.height();
    const std::pair<QColor, QPoint> edges[] = {
        {c.top, {w / 2, 2}}, {c.bottom, {w / 2, h - 3}}, {c.left, {2, h / 2}}, {c.right, {w - 3, h / 2}}};
    for (const auto& [colour, at] : edges) {
      if (!colour.isValid()) continue;
      const QColor seen = image.pixelColor(at);
      EXPECT_TRUE(Near(seen, colour)) << seen.name().toStdString() << " at " << at.x() << "," << at.y();
    }
  }
}

TEST(PictureThumbnailMaker, WhatDoesNotDecodeGivesNone) {
  const std::string jpeg = Encode(Halves(400, 300), "JPEG");
  const std::pair<const char*, std::string> cases[] = {
      {"empty", ""},
      {"garbage", "this is no picture at all"},
      {"a JPEG cut inside its header", jpeg.substr(0, 120)},
      {"a JPEG cut in half", jpeg.substr(0, jpeg.size() / 2)},
      {"a JPEG without its last bytes", jpeg.substr(0, jpeg.size() - 10)},
      {"a JPEG's start and garbage", jpeg.substr(0, 4) + std::string(2000, 'x')},
      {"a PNG cut short", Encode(Halves(400, 300), "PNG").substr(0, 60)},
  };
  const PictureThumbnailMaker maker;
  for (const auto& [what, bytes] : cases) {
    std::string thumbnail;
    EXPECT_FALSE(maker.Make(bytes, ThumbnailFormat::Jpeg, 159, thumbnail)) << what;
  }
}

// A progressive JPEG whose coefficients don't fit the budget is decoded from
// its DC scans alone: the thumbnail libjpeg gives with room enough, the grey
// to within rounding; the colour only coarser where it changes, since libjpeg
// takes two by two of the colour's coefficients there.
TEST(PictureThumbnailMaker, ProgressiveJpegsBeyondTheBudgetComeFromTheirDcScans) {
  QImage colour = Halves(1600, 1200);
  {
    QPainter painter(&colour);
    painter.fillRect(400, 300, 800, 600, QColor(30, 200, 90));
  }
  const std::pair<const char*, QImage> pictures[] = {{"colour", colour},
                                                     {"grey", colour.convertToFormat(QImage::Format_Grayscale8)}};
  const PictureThumbnailMaker roomy;
  const PictureThumbnailMaker tight(std::size_t{3} << 20);  // about a sixth of the coefficients
  for (const auto& [what, image] : pictures) {
    SCOPED_TRACE(what);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setProgressiveScanWrite(true);
    writer.setQuality(90);
    ASSERT_TRUE(writer.write(image));
    const std::string jpeg = bytes.toStdString();
    std::string wide, narrow;
    ASSERT_TRUE(roomy.Make(jpeg, ThumbnailFormat::Png, 159, wide));
    ASSERT_TRUE(tight.Make(jpeg, ThumbnailFormat::Png, 159, narrow));
    EXPECT_LE(tight.MostHeld(), std::size_t{3} << 20);
    const QImage a = Decoded(wide, "PNG"), b = Decoded(narrow, "PNG");
    ASSERT_EQ(a.size(), QSize(159, 119));
    ASSERT_EQ(b.size(), a.size());
    int worst = 0;
    double total = 0;
    for (int y = 0; y < a.height(); ++y) {
      for (int x = 0; x < a.width(); ++x) {
        const QColor p = a.pixelColor(x, y), q = b.pixelColor(x, y);
        for (const int d : {std::abs(p.red() - q.red()), std::abs(p.green() - q.green()), std::abs(p.blue() - q.blue())}) {
          worst = std::max(worst, d);
          total += d;
        }
      }
    }
    if (image.isGrayscale()) {
      EXPECT_LE(worst, 4);
    }
    EXPECT_LE(total / (3.0 * a.width() * a.height()), 2.0);
    EXPECT_TRUE(Near(b.pixelColor(79, 59), image.pixelColor(800, 600)));
  }
}

// The whole run on real pictures, with no application object: thumbnails of
// the right size in `thumbs`, none for the truncated JPEG, which is named,
// and the run goes on to the pages.
TEST(PictureThumbnailMaker, TheRunMakesTheMissingThumbnails) {
  TempFolder folder;
  MakeFolder("images");
  WriteBytes("images/turned.jpg", JpegWithOrientation(Halves(400, 300), 6));
  WriteBytes("images/flat.png", Encode(Halves(320, 200), "PNG"));
  WriteBytes("images/old.bmp", Encode(Halves(640, 480), "BMP"));
  WriteBytes("images/moving.gif", std::string(reinterpret_cast<const char*>(kAnimatedGif), sizeof kAnimatedGif));
  const std::string whole = Encode(Halves(400, 300), "JPEG");
  WriteBytes("images/cut.jpg", whole.substr(0, whole.size() / 2));
  expected::Fields fields;
  const PictureThumbnailMaker maker;
  const albumsmith::AlbumRunResult result = albumsmith::RunAlbum(
      testdata::Fields(fields), [] { return 2222; }, [](const std::string&) {}, testDisk, &maker);
  EXPECT_EQ(result.withoutThumbnail, std::vector<std::string>{"cut.jpg"});
  EXPECT_EQ(FolderNames("thumbs"), (std::vector<std::string>{"flat.png", "moving.jpg", "old.bmp", "turned.jpg"}));
  const std::pair<const char*, QSize> sizes[] = {{"flat.png", {159, 99}},
                                                 {"moving.jpg", {159, 80}},
                                                 {"old.bmp", {159, 119}},
                                                 {"turned.jpg", {159, 212}}};
  for (const auto& [name, size] : sizes) {
    QImageReader reader(QString::fromLatin1("thumbs/") + QString::fromLatin1(name));
    reader.setDecideFormatFromContent(true);
    EXPECT_EQ(reader.size(), size) << name;
  }
  EXPECT_EQ(QImageReader(QStringLiteral("thumbs/moving.jpg")).format(), QByteArray("jpeg"));
  EXPECT_EQ(QImageReader(QStringLiteral("thumbs/old.bmp")).format(), QByteArray("bmp"));
  EXPECT_FALSE(ReadBytes("images/cut.html").empty());
}

}  // namespace
