#pragma once

// The enrolled templates one probe is identified among: a text file, one template per line, each
// line either "TEMPLATE" or "ID TEMPLATE" (the id any UTF-8 text without blanks, then spaces or
// tabs). Blanks around the fields are ignored, blank lines skipped; a line may end in CR LF.
// Anything more on a line, an id that is not UTF-8 or a file without a template is an error:
// a script's mistake must not pass for "no match".

#include <string>
#include <vector>

struct TGalleryEntry {
  int Line = 0;  // counted from 1, blank lines included
  std::u16string Id;
  std::string Template;
};

struct TGallery {
  std::vector<TGalleryEntry> Entries;
  // Empty when the file was read, else why not, naming the file and the line where there is one
  // ("cannot open x: No such file or directory", "x:3: the id is not UTF-8").
  std::string Error;
};

TGallery ReadGallery(const std::string& APath);
