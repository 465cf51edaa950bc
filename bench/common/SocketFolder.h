#pragma once

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

// A private folder under the temporary directory for virtual readers' sockets, removed with
// everything in it when the object goes.
class TSocketFolder {
 public:
  explicit TSocketFolder(const std::string& APrefix) {
    std::string pattern = (std::filesystem::temp_directory_path() / (APrefix + ".XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr)
      throw std::runtime_error("cannot create a socket folder");
    FPath = pattern;
  }
  ~TSocketFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(FPath, ignored);
  }
  TSocketFolder(const TSocketFolder&) = delete;
  TSocketFolder& operator=(const TSocketFolder&) = delete;

  std::string Socket(const std::string& AName) const { return (FPath / AName).string(); }

 private:
  std::filesystem::path FPath;
};
