/*
 * Builds one slideshow page as a single run of text: icon bar, a script holding the delay and the
 * picture list, the first picture, and a second script that rotates through the list. Catalogue
 * and fields are only read; the delay comes from a callback asked once, midway through the
 * writing. All text goes through one PageFile, so nothing reaches the page's own name before the
 * final commit, and an error raised earlier leaves an existing page alone. Pictures are numbered
 * from 1 in the catalogue but from 0 in the script's arrays.
 */
#include "slideshow_page.h"

#include "common/io_error.h"
#include "page_file.h"
#include "page_text.h"

namespace albumsmith {

void WriteSlideshowPage(Variant variant, const PictureCatalogue& catalogue, const AlbumFields& fields,
                        const SpeedSource& speed, common::Disk& disk) {
  const AlbumLinks links = LinksOf(variant, fields);
  const std::size_t n = catalogue.Count();
  PageFile replacement(disk, links.slideshowPage);
  common::CheckedTextFile& page = replacement.Out();
  WritePageHead(page);

  // The addresses from the links go out as they stand; WriteLinkTarget would turn a "#" or "?" in
  // them into %23 or %3F and so change where they lead.
  page.Write("<a href=\"");
  page.Write(links.albumPage);
  page.WriteLn("\">");
  page.Write(
      "<img src=\"restools/home.gif\" border=\"0\" width=\"30\" height=\"30\"></a>\r\n"
      "<img src=\"restools/_slideshow.gif\" border=\"0\" width=\"30\" height=\"30\">\r\n");
  page.Write("<a href=\"");
  page.Write(links.indexPage);
  page.Write("\">");
  page.Write(
      "<img src=\"restools/index.gif\" border=\"0\" width=\"30\" height=\"30\"></a>\r\n"
      "<img src=\"restools/_first.gif\" border=\"0\" width=\"30\" height=\"30\">\r\n"
      "<img src=\"restools/_prev.gif\" border=\"0\" width=\"30\" height=\"30\">\r\n"
      "<img src=\"restools/_next.gif\" border=\"0\" width=\"30\" height=\"30\">\r\n"
      "<img src=\"restools/_last.gif\" border=\"0\" width=\"30\" height=\"30\">\r\n"
      "<a href=\"");
  page.Write(links.videoPage);
  page.Write("\">");
  page.Write(
      "<img src=\"restools/videoplay.gif\" border=\"0\" width=\"30\" height=\"30\"></a>\r\n"
      "<hr>\r\n"
      "<p>\r\n"
      "<table width=\"100%\">\r\n"
      "  <tr>\r\n"
      "    <td align=\"center\">\r\n"
      "        <script language=\"JavaScript\">\r\n"
      "//Bieu dien Show hinh anh (thay doi trong vai day ngan)\r\n");

  // The speed is asked for only now; when it fails, the page stays as it was
  // before the run (the work file goes with the error).
  const std::int32_t milliseconds = speed();
  page.Write("var slidespeed=");
  page.Write(static_cast<std::int64_t>(milliseconds));
  page.Write(
      "\r\n"
      "//hinh anh dua vao\r\n"
      "var slideimages=new Array\r\n"
      "(\r\n");

  // Every picture but the last ends its line with ",", the last with ")";
  // an empty album still gets the closing line, naming no picture.
  for (std::size_t k = 1; k + 1 <= n; ++k) {
    page.Write("\"images/");
    // Escaping also keeps the script's string whole: a double quote in a name becomes %22 instead
    // of ending it.
    WriteLinkTarget(page, catalogue.PictureName(k));
    page.WriteLn("\",");
  }
  page.Write("\"images/");
  WriteLinkTarget(page, catalogue.PictureName(n));
  page.WriteLn("\")");

  page.Write(
      "var imageholder=new Array()\r\n"
      "var ie55=window.createPopup\r\n"
      "for (i=0;i<slideimages.length;i++)\r\n"
      "{\r\n"
      "imageholder[i]=new Image()\r\n"
      "imageholder[i].src=slideimages[i]\r\n"
      "}\r\n"
      "function gotoshow()\r\n"
      "{\r\n"
      "window.location=slidelinks[whichlink]\r\n"
      "}\r\n"
      "//-->\r\n"
      "</script>\r\n"
      "<a href=\"javascript:gotoshow()\">\r\n"
      "<img src=\"images/");
  WriteLinkTarget(page, catalogue.PictureName(1));
  // The name "slide" must match document.images.slide in the script. Where createPopup exists, the
  // filter's Duration=1 gives a pixeldelay of 59, so a speed of 3000 waits 3059 ms. With three
  // pictures whichimage runs 0, 1, 2, 0, while whichlink keeps the one on show.
  page.Write(
      "\" name=\"slide\" border=0 \r\n"
      "style=\"filter:progid:DXImageTransform.Microsoft.Pixelate(MaxSquare=15,Duration=1)\">\r\n"
      "</a>\r\n"
      "<script language=\"JavaScript\">\r\n"
      "<!--\r\n"
      "var whichlink=0\r\n"
      "var whichimage=0\r\n"
      "var pixeldelay=(ie55)? document.images.slide.filters[0].duration*59 : 0\r\n"
      "function slideit()\r\n"
      "{\r\n"
      "if (!document.images) return\r\n"
      "if (ie55) document.images.slide.filters[0].apply()\r\n"
      "document.images.slide.src=imageholder[whichimage].src\r\n"
      "if (ie55) document.images.slide.filters[0].play()\r\n"
      "whichlink=whichimage\r\n"
      "whichimage=(whichimage<slideimages.length-1)? whichimage+1 : 0\r\n"
      "setTimeout(\"slideit()\",slidespeed+pixeldelay)\r\n"
      "}\r\n"
      "slideit()\r\n"
      "//-->\r\n"
      "</script>\r\n"
      "</td>\r\n"
      "  </tr>\r\n"
      "</table>\r\n"
      "<hr>\r\n"
      "<div class=\"bott\" align=\"center\">\r\n"
      "<font face=\"Times New Roman\" size=\"3\" color=\"#FF00FF\">\r\n"
      "<b>All images are Copyright (c):&nbsp\r\n"
      "<a href=\"");
  page.Write(fields.homePage);
  page.WriteLn("\" class=\"copyr\">");
  page.Write("<font size=\"3\" face=\"Times New Roman\" color=#0000FF>");
  page.Write(fields.homePage);
  page.Write(
      "</font>\r\n"
      "</b></font>\r\n"
      "</a>\r\n"
      "</div>\r\n"
      "</body>\r\n"
      "</html>\r\n");
  // Text equal to the existing page's bytes leaves that file and its times untouched.
  replacement.Commit();
}

}  // namespace albumsmith
