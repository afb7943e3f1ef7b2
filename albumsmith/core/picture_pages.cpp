#include "picture_pages.h"

#include <string>

#include "page_file.h"
#include "common/text_file.h"
#include "page_head.h"
#include "page_text.h"

namespace albumsmith {

namespace {

// A navigation button: a link to `target` or, disabled, a plain image.
void WriteButton(common::CheckedTextFile& page, bool enabled, std::string_view target, std::string_view image) {
  if (enabled) {
    page.Write("<a href=\"");
    WriteLinkTarget(page, target);
    page.Write("\"><img src=\"../restools/");
    page.Write(image);
    page.WriteLn(".gif\" border=\"0\" width=\"30\" height=\"30\"></a>");
  } else {
    page.Write("<img src=\"../restools/_");
    page.Write(image);
    page.WriteLn(".gif\" border=\"0\" width=\"30\" height=\"30\">");
  }
}

// An arrow beside the picture: linked to `target`, or disabled on its own line.
void WriteArrow(common::CheckedTextFile& page, bool enabled, std::string_view target, std::string_view image) {
  if (enabled) {
    page.Write("<a href=\"");
    WriteLinkTarget(page, target);
    page.Write("\">\r\n\t\t\t<img border=\"0\" src=\"../restools/");
    page.Write(image);
    page.Write(".gif\">\r\n</a>\r\n");
  } else {
    page.Write("\t\t\t<img border=\"0\" src=\"../restools/_");
    page.Write(image);
    page.WriteLn(".gif\">");
  }
}

void WritePicturePage(const PictureCatalogue& catalogue, std::size_t k, std::string_view homePage,
                      common::Disk& disk) {
  const std::size_t n = catalogue.Count();
  PageFile replacement(disk, common::JoinName("images", catalogue.PageName(k)));
  common::CheckedTextFile& page = replacement.Out();
  page.Write(
      "<html>\r\n"
      "<head>\r\n"
      "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\">\r\n"
      "\r\n"
      "<body bgcolor=#ffffcc>\r\n"
      "\r\n"
      "<p align=\"center\" style=\"margin-top: 10px; margin-bottom: 0\">\r\n"
      "<a href=\"../slideshow.html\"><img src=\"../restools/slideshow.gif\" border=\"0\" width=\"30\"></a>\r\n"
      "<a href=\"../index.html\"><img src=\"../restools/index.gif\" border=\"0\" width=\"30\"></a>\r\n");

  // first, previous, next, last: the first picture has no first or previous,
  // the last no next or last; the only picture of an album keeps its last.
  bool first = true, previous = true, next = true, last = true;
  if (k == 1) {
    first = previous = false;
    next = n >= 2;
  } else if (k == n) {
    next = last = false;
  }
  WriteButton(page, first, catalogue.PageName(1), "first");
  WriteButton(page, previous, catalogue.PageName(k - 1), "prev");
  WriteButton(page, next, catalogue.PageName(k + 1), "next");
  WriteButton(page, last, catalogue.PageName(n), "last");

  page.Write(
      "<hr>\r\n"
      "\r\n"
      "<div align=\"center\">\r\n"
      "<table border=\"0\">\r\n"
      "  \t<tr>\r\n"
      "\t\t<td align=\"center\" bgcolor=\"#FFFFFF\" border=\"0\">\r\n");
  WriteArrow(page, k >= 2, catalogue.PageName(k - 1), "left");
  page.Write(
      "\t\t</td>\r\n"
      "\t\t<td align=\"center\" bgcolor=\"#FFFFFF\" border=\"0\">\r\n"
      "\t\t\t<img border=\"0\" src=\"");
  WriteLinkTarget(page, catalogue.PictureName(k));
  page.Write(
      "\">\r\n"
      "\t\t</td>\r\n"
      "\t\t<td align=\"center\" bgcolor=\"#FFFFFF\" border=\"0\">\r\n");
  WriteArrow(page, k < n, catalogue.PageName(k + 1), "right");
  page.Write(
      "\t\t</td>\r\n"
      "\t</tr>\r\n"
      "</table>\r\n"
      "<div class=\"pcp\" align=\"center\">");
  WritePageText(page, catalogue.PictureName(k));
  page.Write(
      "</div>\r\n"
      "<hr>\r\n"
      "\r\n"
      "<div class=\"bott\" align=\"center\">\r\n"
      "<font face=\"Times New Roman\" size=\"3\" color=\"#FF00FF\"><b>All images are Copyright "
      "(c):&nbsp<a href=\"");
  page.Write(homePage);
  page.Write("\" class=\"copyr\"><font face=\"Times New Roman\" color=#0000FF size=\"3\">");
  page.Write(homePage);
  page.Write(
      "</font></b></font></a>\r\n"
      "</div>\r\n"
      "</body>\r\n"
      "</html>\r\n");
  replacement.Commit();
}

}  // namespace

void WritePicturePages(const PictureCatalogue& catalogue, std::string_view homePage, common::Disk& disk,
                       const std::function<void(std::size_t k)>& written) {
  for (std::size_t k = 1; k <= catalogue.Count(); ++k) {
    WritePicturePage(catalogue, k, homePage, disk);
    if (written) written(k);
  }
}

}  // namespace albumsmith
