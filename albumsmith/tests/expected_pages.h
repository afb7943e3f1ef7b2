// The pages as the album's readers expect them, line by line from the page
// formats' tables, kept apart from the writers so that a test compares two
// independent spellings of every page.
#pragma once

#include <string>
#include <vector>

namespace expected {

// A picture as the pages name it: its file name, thumbnail and page, each as
// it stands in a link (already escaped where a test needs that).
struct Pic {
  // Written after "images/" in the slideshow's image list, but bare on the picture's own page,
  // because that page lies in the images folder beside the picture.
  std::string name;
  // Written after "thumbs/" on the index. It is kept apart from name because the two can differ in
  // extension, as with b.gif and its thumbnail b.jpg.
  std::string thumb;
  // The index puts "images/" in front of this. Picture pages link to each other with the bare
  // value, since they share one folder.
  std::string page;
};

// The form values that go into the pages, with defaults a test can override one at a time. Home,
// title and source serve both kinds of page. The main pages take album and video, the secondary
// ones album2 and video2, and these last two start empty, so an unset one gives a link with an
// empty target.
struct Fields {
  std::string home = "http://h.example";        // homePage
  std::string album = "http://h.example/A.htm";  // albumPage
  std::string title = "ALBUM ANH";               // title
  std::string source = "Kelvaro";                // source
  std::string video = "http://h.example/V.htm";  // videoPage
  std::string album2;                            // secondaryAlbumPage
  std::string video2;                            // secondaryVideoPage
};

// Lines joined by CR LF, each one ended by CR LF.
inline std::string Join(const std::vector<std::string>& lines) {
  std::string text;
  // An empty string in the list becomes a blank line, so the "" entries in the tables below count
  // as lines of the page. An empty list gives an empty text without a line end.
  for (const auto& line : lines) text += line + "\r\n";
  return text;
}

inline std::vector<std::string> Head() {
  return {
      "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transition//EN\">",
      "<html>",
      "<head>",
      "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\">",
      "<meta name=\"generator\" content=\"Arles Image Web Page Creator 8.0 beta  6\">",
      "<meta http-equiv=\"imagetoolbar\" content=\"no\">",
      "<link rel=\"stylesheet\" type=\"text/css\" href=\"res/st.css\">",
      "</head>",
      "<body bgcolor=\"#ffffff\">",
      "<p align=\"center\" style=\"margin-top: 0; margin-bottom: 0\">",
  };
}

// Builds the index as shared head, title and button bar, one table cell per picture, then the
// closing part. The flag main picks the home and video targets and whether the slideshow button
// leads to slideshow.html or slideshow_2.html; the cells come out the same for both.
inline std::vector<std::string> IndexLines(bool main, const std::vector<Pic>& pics, const Fields& f) {
  // From the index, "next" opens the first picture and "last" the final one, so with one picture
  // both links agree. With no pictures front() and back() must not be called, and both links are
  // expected to read "images/.html".
  const std::string first = pics.empty() ? ".html" : pics.front().page;
  const std::string last = pics.empty() ? ".html" : pics.back().page;
  std::vector<std::string> l = Head();
  const std::vector<std::string> top = {
      "<font style=\"font-size: 18pt\" color=\"#FF0000\"><b>" + f.title + "</b></font>",
      "</p>",
      "<p align=\"center\" style=\"margin-top: 0; margin-bottom: 0\">",
      "<font style=\"font-size: 15pt; font-weight:700\" color=\"#800080\"><i>Source: " + f.source + "</i></font>",
      "</p>",
      "<p align=\"center\" style=\"margin-top: 0; margin-bottom: 0\">",
      "<a href=\"" + (main ? f.album : f.album2) +
          "\"><img src=\"restools/home.gif\" border=\"0\" width=\"30\" height=\"30\"></a>",
      std::string(main ? "<a href=\"slideshow.html\">" : "<a href=\"slideshow_2.html\">") +
          "<img src=\"restools/slideshow.gif\" border=\"0\" width=\"30\" height=\"30\"></a>",
      "<img src=\"restools/_index.gif\" border=\"0\" width=\"30\" height=\"30\">",
      "<img src=\"restools/_first.gif\" border=\"0\" width=\"30\" height=\"30\">",
      "<img src=\"restools/_prev.gif\" border=\"0\" width=\"30\" height=\"30\">",
      "<a href=\"images/" + first + "\"><img src=\"restools/next.gif\" border=\"0\" width=\"30\" height=\"30\"></a>",
      "<a href=\"images/" + last + "\"><img src=\"restools/last.gif\" border=\"0\" width=\"30\" height=\"30\"></a>",
      "<a href=\"" + (main ? f.video : f.video2) +
          "\"><img src=\"restools/videoplay.gif\" border=\"0\" width=\"30\" height=\"30\"></a>",
      "<hr>",
      "<p>",
      "<table width=\"100%\">",
      "<tr>",
      "<td align=\"center\">",
      "<table width=\"1000\" class=\"index_table\" cellspacing=\"0\" bgcolor=\"#FFFFFF\">",
      "<tr>",
  };
  l.insert(l.end(), top.begin(), top.end());
  // Counts from 1 so that the same number serves the caption "image (k)" and the row break below;
  // the list itself is read at k - 1.
  for (std::size_t k = 1; k <= pics.size(); ++k) {
    const Pic& p = pics[k - 1];
    l.push_back("<td width=\"20%\" align=\"center\">");
    l.push_back("<a href=\"images/" + p.page + "\"><img align=\"center\" src=\"thumbs/" + p.thumb +
                "\" border=\"0\" width=\"159\"></a><br>image (" + std::to_string(k) + ")<br><br></td>");
    // Five cells make a row. The break is left out after the final picture because the tail closes
    // that row itself: 5 pictures give no break, 6 give one after the fifth, and 10 also give just
    // one.
    if (k % 5 == 0 && k < pics.size()) l.push_back("</tr><tr>");
  }
  const std::vector<std::string> tail = {
      "</tr>",
      "</table>",
      "</td>",
      "</tr>",
      "</table>",
      "<hr>",
      "",
      "<div class=\"bott\" align=\"center\">",
      "<font face=\"Times New Roman\" size=\"4\" color=\"#FF00FF\">",
      "<b>All images are Copyright (c):&nbsp",
      "<a href=\"" + f.home + "\" class=\"copyr\">",
      "<font size=\"4\" face=\"Times New Roman\" color=#0000FF>" + f.home,
      "</font></b></font></a>",
      "</div>",
      "",
      "</body></html>",
  };
  l.insert(l.end(), tail.begin(), tail.end());
  return l;
}

inline std::string Index(bool main, const std::vector<Pic>& pics, const Fields& f) {
  return Join(IndexLines(main, pics, f));
}

// The slideshow page; `speed` is the text after "var slidespeed=".
inline std::vector<std::string> SlideshowLines(bool main, const std::vector<Pic>& pics, const Fields& f,
                                               const std::string& speed) {
  std::vector<std::string> l = Head();
  const std::vector<std::string> top = {
      "<a href=\"" + (main ? f.album : f.album2) + "\">",
      "<img src=\"restools/home.gif\" border=\"0\" width=\"30\" height=\"30\"></a>",
      "<img src=\"restools/_slideshow.gif\" border=\"0\" width=\"30\" height=\"30\">",
      std::string(main ? "<a href=\"index.html\">" : "<a href=\"index_2.html\">") +
          "<img src=\"restools/index.gif\" border=\"0\" width=\"30\" height=\"30\"></a>",
      "<img src=\"restools/_first.gif\" border=\"0\" width=\"30\" height=\"30\">",
      "<img src=\"restools/_prev.gif\" border=\"0\" width=\"30\" height=\"30\">",
      "<img src=\"restools/_next.gif\" border=\"0\" width=\"30\" height=\"30\">",
      "<img src=\"restools/_last.gif\" border=\"0\" width=\"30\" height=\"30\">",
      "<a href=\"" + (main ? f.video : f.video2) +
          "\"><img src=\"restools/videoplay.gif\" border=\"0\" width=\"30\" height=\"30\"></a>",
      "<hr>",
      "<p>",
      "<table width=\"100%\">",
      "  <tr>",
      "    <td align=\"center\">",
      "        <script language=\"JavaScript\">",
      "//Bieu dien Show hinh anh (thay doi trong vai day ngan)",
      "var slidespeed=" + speed,
      "//hinh anh dua vao",
      "var slideimages=new Array",
      "(",
  };
  l.insert(l.end(), top.begin(), top.end());
  // Writes each picture but the last, with a comma after it. For a.jpg and b.gif this loop gives
  // "images/a.jpg", and the next statement gives "images/b.gif") with the closing bracket. With
  // one picture or none the loop does nothing.
  for (std::size_t k = 1; k < pics.size(); ++k) l.push_back("\"images/" + pics[k - 1].name + "\",");
  // The array always gets a last entry, so an empty album still closes its bracket, with the bare
  // folder "images/" as that entry.
  l.push_back("\"images/" + (pics.empty() ? std::string() : pics.back().name) + "\")");
  const std::string firstPicture = pics.empty() ? std::string() : pics.front().name;
  // Plain text here; nothing in the tests runs the script. In it, slideit shows one image, moves
  // whichimage on or back to 0 after the last, and sets a timer for the next. Where createPopup
  // exists, the filter's duration of 1 adds 1 * 59 to the delay, so a speed of 1500 becomes 1559;
  // elsewhere it adds 0.
  const std::vector<std::string> after = {
      "var imageholder=new Array()",
      "var ie55=window.createPopup",
      "for (i=0;i<slideimages.length;i++)",
      "{",
      "imageholder[i]=new Image()",
      "imageholder[i].src=slideimages[i]",
      "}",
      "function gotoshow()",
      "{",
      "window.location=slidelinks[whichlink]",
      "}",
      "//-->",
      "</script>",
      "<a href=\"javascript:gotoshow()\">",
      "<img src=\"images/" + firstPicture + "\" name=\"slide\" border=0 ",
      "style=\"filter:progid:DXImageTransform.Microsoft.Pixelate(MaxSquare=15,Duration=1)\">",
      "</a>",
      "<script language=\"JavaScript\">",
      "<!--",
      "var whichlink=0",
      "var whichimage=0",
      "var pixeldelay=(ie55)? document.images.slide.filters[0].duration*59 : 0",
      "function slideit()",
      "{",
      "if (!document.images) return",
      "if (ie55) document.images.slide.filters[0].apply()",
      "document.images.slide.src=imageholder[whichimage].src",
      "if (ie55) document.images.slide.filters[0].play()",
      "whichlink=whichimage",
      "whichimage=(whichimage<slideimages.length-1)? whichimage+1 : 0",
      "setTimeout(\"slideit()\",slidespeed+pixeldelay)",
      "}",
      "slideit()",
      "//-->",
      "</script>",
      "</td>",
      "  </tr>",
      "</table>",
      "<hr>",
      "<div class=\"bott\" align=\"center\">",
      "<font face=\"Times New Roman\" size=\"3\" color=\"#FF00FF\">",
      "<b>All images are Copyright (c):&nbsp",
      "<a href=\"" + f.home + "\" class=\"copyr\">",
      "<font size=\"3\" face=\"Times New Roman\" color=#0000FF>" + f.home + "</font>",
      "</b></font>",
      "</a>",
      "</div>",
      "</body>",
      "</html>",
  };
  l.insert(l.end(), after.begin(), after.end());
  return l;
}

// The speed goes into the script exactly as given, without quotes, so pass the digits the page
// should show.
inline std::string Slideshow(bool main, const std::vector<Pic>& pics, const Fields& f, const std::string& speed) {
  return Join(SlideshowLines(main, pics, f, speed));
}

// The page of picture k (from 1); `caption` is the name as page text.
inline std::vector<std::string> PicturePageLines(const std::vector<Pic>& pics, std::size_t k,
                                                 const std::string& home, const std::string& caption) {
  // k must lie between 1 and n, which also rules out an empty list: the entries are read without a
  // check.
  const std::size_t n = pics.size();
  // Takes picture numbers from 1, like k, so page(1) is the first picture's page and page(n) the
  // last one's.
  const auto page = [&](std::size_t i) { return pics[i - 1].page; };
  // This page lies in the images folder, hence the "../" before everything outside it. The two
  // links back lead to the main index and slideshow; there is no choice of the secondary ones
  // here.
  std::vector<std::string> l = {
      "<html>",
      "<head>",
      "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\">",
      "",
      "<body bgcolor=#ffffcc>",
      "",
      "<p align=\"center\" style=\"margin-top: 10px; margin-bottom: 0\">",
      "<a href=\"../slideshow.html\"><img src=\"../restools/slideshow.gif\" border=\"0\" width=\"30\"></a>",
      "<a href=\"../index.html\"><img src=\"../restools/index.gif\" border=\"0\" width=\"30\"></a>",
  };
  // A live button is a link around the plain image, while off below writes the image whose name
  // starts with an underscore and no link. Using the pair keeps the two spellings the same in all
  // cases that follow.
  const auto on = [&](const std::string& target, const char* image) {
    l.push_back("<a href=\"" + target + "\"><img src=\"../restools/" + image +
                ".gif\" border=\"0\" width=\"30\" height=\"30\"></a>");
  };
  const auto off = [&](const char* image) {
    l.push_back(std::string("<img src=\"../restools/_") + image + ".gif\" border=\"0\" width=\"30\" height=\"30\">");
  };
  // Tested before k == n, so a single picture falls in this case: first, prev and next are off,
  // yet "last" is still a link, to the page itself. The final picture of several has both next and
  // last off. With n = 3 and k = 2, first and prev both lead to page 1, next and last both to page
  // 3.
  if (k == 1) {
    off("first");
    off("prev");
    if (n >= 2) on(page(2), "next"); else off("next");
    on(page(n), "last");
  } else if (k == n) {
    on(page(1), "first");
    on(page(k - 1), "prev");
    off("next");
    off("last");
  } else {
    on(page(1), "first");
    on(page(k - 1), "prev");
    on(page(k + 1), "next");
    on(page(n), "last");
  }
  const std::vector<std::string> table = {
      "<hr>",
      "",
      "<div align=\"center\">",
      "<table border=\"0\">",
      "  \t<tr>",
      "\t\t<td align=\"center\" bgcolor=\"#FFFFFF\" border=\"0\">",
  };
  l.insert(l.end(), table.begin(), table.end());
  // The arrows beside the picture follow a simpler rule than the bar above: left is off for the
  // first picture, right is off for the last. A single picture therefore has both arrows off.
  if (k < 2) {
    l.push_back("\t\t\t<img border=\"0\" src=\"../restools/_left.gif\">");
  } else {
    l.push_back("<a href=\"" + page(k - 1) + "\">");
    l.push_back("\t\t\t<img border=\"0\" src=\"../restools/left.gif\">");
    l.push_back("</a>");
  }
  const std::vector<std::string> centre = {
      "\t\t</td>",
      "\t\t<td align=\"center\" bgcolor=\"#FFFFFF\" border=\"0\">",
      "\t\t\t<img border=\"0\" src=\"" + pics[k - 1].name + "\">",
      "\t\t</td>",
      "\t\t<td align=\"center\" bgcolor=\"#FFFFFF\" border=\"0\">",
  };
  l.insert(l.end(), centre.begin(), centre.end());
  if (k < n) {
    l.push_back("<a href=\"" + page(k + 1) + "\">");
    l.push_back("\t\t\t<img border=\"0\" src=\"../restools/right.gif\">");
    l.push_back("</a>");
  } else {
    l.push_back("\t\t\t<img border=\"0\" src=\"../restools/_right.gif\">");
  }
  // The home address is needed twice, as the link's target and as its visible text. The caption
  // comes in separately from the picture's name, since page text and a link may need different
  // escaping.
  const std::vector<std::string> end = {
      "\t\t</td>",
      "\t</tr>",
      "</table>",
      "<div class=\"pcp\" align=\"center\">" + caption + "</div>",
      "<hr>",
      "",
      "<div class=\"bott\" align=\"center\">",
      "<font face=\"Times New Roman\" size=\"3\" color=\"#FF00FF\"><b>All images are Copyright (c):&nbsp<a href=\"" +
          home + "\" class=\"copyr\"><font face=\"Times New Roman\" color=#0000FF size=\"3\">" + home +
          "</font></b></font></a>",
      "</div>",
      "</body>",
      "</html>",
  };
  l.insert(l.end(), end.begin(), end.end());
  return l;
}

// For names that read the same in a link and as page text, because name doubles as the caption.
// Where the two spellings differ, call PicturePageLines with a caption of its own and Join the
// result.
inline std::string PicturePage(const std::vector<Pic>& pics, std::size_t k, const std::string& home) {
  return Join(PicturePageLines(pics, k, home, pics[k - 1].name));
}

}  // namespace expected
