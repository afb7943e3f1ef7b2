// The album's front page: title, source, icon bar and the table of
// thumbnails, five to a row, each linking to its picture's page.
#pragma once

#include "album_fields.h"
#include "catalogue.h"
#include "page_head.h"

namespace albumsmith {

// Writes "index.html" (main) or "index_2.html" (secondary) in the working
// folder, emptying an existing file. Raises common::IoError when the file
// can't be created or written; the page then stays as far as it got.
void WriteIndexPage(Variant variant, const PictureCatalogue& catalogue, const AlbumFields& fields);

}  // namespace albumsmith
