/*
 * Writes the album's front page from top to bottom into a replacement file, which takes the page's
 * place only at the closing Commit. LinksOf chooses the names of the linked pages by variant, the
 * fields give the title, source and home page, and the catalogue gives each picture's page and
 * thumbnail by its number, counted from 1.
 */
#include "index_page.h"

#include "page_file.h"
#include "page_text.h"

namespace albumsmith {

namespace {

// Tied to the cell width of 20% written below: five such cells fill a row, so the two must change
// together.
constexpr std::size_t kCellsPerRow = 5;

}  // namespace

void WriteIndexPage(Variant variant, const PictureCatalogue& catalogue, const AlbumFields& fields,
                    common::Disk& disk) {
  const AlbumLinks links = LinksOf(variant, fields);
  const std::size_t n = catalogue.Count();
  PageFile replacement(disk, links.indexPage);
  common::CheckedTextFile& page = replacement.Out();
  WritePageHead(page);

  page.Write("<font style=\"font-size: 18pt\" color=\"#FF0000\"><b>");
  page.Write(fields.title);
  page.WriteLn("</b></font>");
  page.Write(
      "</p>\r\n"
      "<p align=\"center\" style=\"margin-top: 0; margin-bottom: 0\">\r\n"
      "<font style=\"font-size: 15pt; font-weight:700\" color=\"#800080\"><i>Source: ");
  page.Write(fields.source);
  page.WriteLn("</i></font>");
  page.Write(
      "</p>\r\n"
      "<p align=\"center\" style=\"margin-top: 0; margin-bottom: 0\">\r\n"
      "<a href=\"");
  page.Write(links.albumPage);
  page.Write("\">");
  page.WriteLn("<img src=\"restools/home.gif\" border=\"0\" width=\"30\" height=\"30\"></a>");
  page.Write("<a href=\"");
  page.Write(links.slideshowPage);
  page.Write("\">");
  // The index, first and previous icons carry no link, because this page stands before the first
  // picture; "next" therefore leads to picture 1.
  page.Write(
      "<img src=\"restools/slideshow.gif\" border=\"0\" width=\"30\" height=\"30\"></a>\r\n"
      "<img src=\"restools/_index.gif\" border=\"0\" width=\"30\" height=\"30\">\r\n"
      "<img src=\"restools/_first.gif\" border=\"0\" width=\"30\" height=\"30\">\r\n"
      "<img src=\"restools/_prev.gif\" border=\"0\" width=\"30\" height=\"30\">\r\n"
      "<a href=\"images/");
  WriteLinkTarget(page, catalogue.PageName(1));
  page.Write(
      "\"><img src=\"restools/next.gif\" border=\"0\" width=\"30\" height=\"30\"></a>\r\n"
      "<a href=\"images/");
  WriteLinkTarget(page, catalogue.PageName(n));
  page.Write(
      "\"><img src=\"restools/last.gif\" border=\"0\" width=\"30\" height=\"30\"></a>\r\n"
      "<a href=\"");
  page.Write(links.videoPage);
  page.Write("\">");
  page.Write(
      "<img src=\"restools/videoplay.gif\" border=\"0\" width=\"30\" height=\"30\"></a>\r\n"
      "<hr>\r\n"
      "<p>\r\n"
      "<table width=\"100%\">\r\n"
      "<tr>\r\n"
      "<td align=\"center\">\r\n"
      "<table width=\"1000\" class=\"index_table\" cellspacing=\"0\" bgcolor=\"#FFFFFF\">\r\n"
      "<tr>\r\n");

  for (std::size_t k = 1; k <= n; ++k) {
    page.Write(
        "<td width=\"20%\" align=\"center\">\r\n"
        "<a href=\"images/");
    // Both paths are relative to the page, so they still hold after packaging puts images, thumbs
    // and the page together in Album.
    WriteLinkTarget(page, catalogue.PageName(k));
    page.Write("\"><img align=\"center\" src=\"thumbs/");
    WriteLinkTarget(page, catalogue.ThumbName(k));
    page.Write("\" border=\"0\" width=\"159\"></a><br>image (");
    page.Write(static_cast<std::int64_t>(k));
    page.WriteLn(")<br><br></td>");
    // The row ends after every fifth cell except the last picture's, whose row is closed below.
    // With 7 pictures the break comes after 5; with 10 it comes after 5 but not after 10, which
    // would leave an empty row.
    if (k % kCellsPerRow == 0 && k < n) page.WriteLn("</tr><tr>");
  }

  page.Write(
      "</tr>\r\n"
      "</table>\r\n"
      "</td>\r\n"
      "</tr>\r\n"
      "</table>\r\n"
      "<hr>\r\n"
      "\r\n"
      "<div class=\"bott\" align=\"center\">\r\n"
      "<font face=\"Times New Roman\" size=\"4\" color=\"#FF00FF\">\r\n"
      "<b>All images are Copyright (c):&nbsp\r\n"
      "<a href=\"");
  page.Write(fields.homePage);
  page.WriteLn("\" class=\"copyr\">");
  page.Write("<font size=\"4\" face=\"Times New Roman\" color=#0000FF>");
  page.WriteLn(fields.homePage);
  page.Write(
      "</font></b></font></a>\r\n"
      "</div>\r\n"
      "\r\n"
      "</body></html>\r\n");
  // Must stay the last step: an exception from any write above skips it, and the existing page is
  // kept.
  replacement.Commit();
}

}  // namespace albumsmith
