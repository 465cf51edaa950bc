/*
 * Finds, reads and parses the bridge's settings file into TBridgeSettings. ReadSettingsFile reads
 * the whole file into memory and hands it to ParseSettings. ParseSettings walks it line by line
 * and passes each "name = value" to TBridgeSettings::Set. An EStartOptions from Set is rethrown as
 * ESettingsFile with the path and line number in front; exceptions of other types pass through
 * unchanged.
 */
#include "SettingsFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

std::string_view TrimBlanks(std::string_view AText) {
  const size_t first = AText.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return AText.substr(first, AText.find_last_not_of(" \t") - first + 1);
}

[[noreturn]] void Unreadable(const std::string& APath, int AError) {
  throw ESettingsFile(APath + ": cannot be read: " + std::strerror(AError));
}

}  // namespace

std::string SettingsFilePath(const char* AXdgConfigHome, const char* AHome) {
  std::string directory;
  // A relative $XDG_CONFIG_HOME such as "config" is ignored, so the path becomes
  // $HOME/.config/tessiva/tessiva.conf.
  if (AXdgConfigHome && AXdgConfigHome[0] == '/')
    directory = AXdgConfigHome;
  else if (AHome && AHome[0] != '\0')
    directory = std::string(AHome) + "/.config";
  else
    return {};
  return directory + "/tessiva/tessiva.conf";
}

TBridgeSettings ParseSettings(std::string_view AText, const std::string& APath) {
  TBridgeSettings settings;
  size_t lineNumber = 0;
  while (!AText.empty()) {
    // Counted before blank and comment lines are skipped, so the number matches the line shown in
    // an editor.
    ++lineNumber;
    const size_t end = AText.find('\n');
    std::string_view line = AText.substr(0, end);
    // A last line without "\n" takes the rest of the text. A final "\n" ends the loop without
    // adding an empty line.
    AText.remove_prefix(end == std::string_view::npos ? AText.size() : end + 1);
    // Files written on Windows end their lines with CR LF.
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = TrimBlanks(line);
    if (line.empty() || line.front() == '#') continue;
    const std::string where = APath + ":" + std::to_string(lineNumber) + ": ";
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos)
      throw ESettingsFile(where + "'" + std::string(line) + "' is not 'name = value'");
    const std::string_view name = TrimBlanks(line.substr(0, equals));
    if (!IsBridgeSetting(name))
      throw ESettingsFile(where + "unknown setting '" + std::string(name) + "'");
    try {
      settings.Set(name, TrimBlanks(line.substr(equals + 1)), name);
    } catch (const EStartOptions& e) {
      throw ESettingsFile(where + e.what());
    }
  }
  return settings;
}

TBridgeSettings ReadSettingsFile(const std::string& APath) {
  // The "e" mode opens the file close-on-exec in glibc. The unique_ptr closes it on every path,
  // including the throws below.
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(APath.c_str(), "rbe"),
                                                             std::fclose);
  if (!file) {
    // No file is the usual case: the defaults and the command line hold.
    if (errno == ENOENT) return {};
    Unreadable(APath, errno);
  }
  std::string text;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) text.append(buffer, n);
  // A directory opens, and fails at the first read.
  if (std::ferror(file.get())) Unreadable(APath, errno);
  return ParseSettings(text, APath);
}
