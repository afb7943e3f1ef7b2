// The album's front page: title, source, icon bar and the table of
// thumbnails, five to a row, each linking to its picture's page.
#pragma once

#include "album_fields.h"
#include "catalogue.h"
#include "page_head.h"

namespace albumsmith {

// Writes "index.html" (main) or "index_2.html" (secondary) in the working
// folder, in place of an existing file. Raises common::IoError when the page
// can't be written; an existing page then stays as it was.
void WriteIndexPage(Variant variant, const PictureCatalogue& catalogue, const AlbumFields& fields,
                    common::Disk& disk);

}  // namespace albumsmith
