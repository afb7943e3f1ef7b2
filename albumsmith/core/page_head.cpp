/*
 * Supplies what the main and secondary album pages share: the names and links that differ between
 * the two pairs, chosen in one place, and the fixed opening lines of a page.
 */
#include "page_head.h"

namespace albumsmith {

// The links are views of the texts in `fields`, not copies, so those texts must outlive the
// result.
AlbumLinks LinksOf(Variant variant, const AlbumFields& fields) {
  if (variant == Variant::Main) return {"index.html", "slideshow.html", fields.albumPage, fields.videoPage};
  return {"index_2.html", "slideshow_2.html", fields.secondaryAlbumPage, fields.secondaryVideoPage};
}

// Leaves the body and a centred paragraph open for the caller to fill.
void WritePageHead(common::CheckedTextFile& page) {
  // One piece: the lines go into the file's buffer in a single copy.
  static constexpr char kHead[] =
      "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transition//EN\">\r\n"
      "<html>\r\n"
      "<head>\r\n"
      "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\">\r\n"
      "<meta name=\"generator\" content=\"Arles Image Web Page Creator 8.0 beta  6\">\r\n"
      "<meta http-equiv=\"imagetoolbar\" content=\"no\">\r\n"
      "<link rel=\"stylesheet\" type=\"text/css\" href=\"res/st.css\">\r\n"
      "</head>\r\n"
      "<body bgcolor=\"#ffffff\">\r\n"
      "<p align=\"center\" style=\"margin-top: 0; margin-bottom: 0\">\r\n";
  page.Write(kHead);
}

}  // namespace albumsmith
