#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "StartOptions.h"

// A settings file the bridge cannot start with. The message is one line that begins with the
// file's path and, for a line it cannot use, that line's number: "<path>:<line>: <why>".
class ESettingsFile : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Where the bridge's settings file is: "tessiva/tessiva.conf" under $XDG_CONFIG_HOME, or under
// $HOME/.config when that is unset, empty or not an absolute path (as the XDG base directory
// rules have it). Empty when neither names a directory. Either argument may be null.
std::string SettingsFilePath(const char* AXdgConfigHome, const char* AHome);

// The settings in the file at APath; none when there is no such file. One setting per line,
// "name = value", with a setting's name as the options have it without "--" ("port", "listen",
// "allow-origin") and the options' values and messages; spaces and tabs around the name and the
// value are dropped. "listen" and "allow-origin" may be repeated; a repeated "port" takes the
// last. Blank lines and lines whose first other character is "#" are comments. A file that
// cannot be read or holds a line it cannot use raises ESettingsFile.
TBridgeSettings ReadSettingsFile(const std::string& APath);

// ReadSettingsFile on text already read; APath only names the file in messages.
TBridgeSettings ParseSettings(std::string_view AText, const std::string& APath);
