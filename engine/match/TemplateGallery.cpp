#include "TemplateGallery.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <string_view>

#include "IdTextEncoding.h"

namespace {

constexpr std::string_view kBlanks = " \t";

std::vector<std::string_view> Fields(std::string_view ALine) {
  std::vector<std::string_view> fields;
  for (std::size_t first = ALine.find_first_not_of(kBlanks); first != std::string_view::npos;
       first = ALine.find_first_not_of(kBlanks, first)) {
    const std::size_t end = std::min(ALine.find_first_of(kBlanks, first), ALine.size());
    fields.push_back(ALine.substr(first, end - first));
    first = end;
  }
  return fields;
}

// The id as text; false when its bytes are not UTF-8 (they would not survive as JSON).
bool DecodeId(std::string_view ABytes, std::u16string& AId) {
  const IIdTextEncoding& utf8 = IdTextEncodingUTF8();
  const auto* bytes = reinterpret_cast<const uint8_t*>(ABytes.data());
  AId = utf8.GetString(bytes, ABytes.size());
  return utf8.GetBytes(AId) == TIdBytes(bytes, bytes + ABytes.size());
}

}  // namespace

TGallery ReadGallery(const std::string& APath) {
  TGallery gallery;
  std::ifstream in(APath);
  if (!in) {
    gallery.Error = "cannot open " + APath + ": " + std::strerror(errno);
    return gallery;
  }
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::vector<std::string_view> fields = Fields(line);
    if (fields.empty()) continue;
    const std::string where = APath + ":" + std::to_string(number) + ": ";
    if (fields.size() > 2) {
      gallery.Error = where + "more than an id and a template";
      return gallery;
    }
    TGalleryEntry entry{number, {}, std::string(fields.back())};
    if (fields.size() == 2 && !DecodeId(fields.front(), entry.Id)) {
      gallery.Error = where + "the id is not UTF-8";
      return gallery;
    }
    gallery.Entries.push_back(std::move(entry));
  }
  if (in.bad()) {
    gallery.Error = "cannot read " + APath + ": " + std::strerror(errno);
  } else if (gallery.Entries.empty()) {
    gallery.Error = APath + ": no template in the gallery";
  }
  return gallery;
}
