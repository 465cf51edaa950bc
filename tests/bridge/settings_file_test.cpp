/*
 * Checks how the bridge's settings file is found, read and merged. Each test writes a file into a
 * fresh temporary directory, passes its path to ReadSettingsFile, and compares the resulting
 * TBridgeSettings through Shown, which turns each optional setting into text, or "-" when it is
 * absent. A wrong line or an unreadable path must throw ESettingsFile with a message that starts
 * with the path. Command-line settings are laid over the file's with Over, and SettingsFilePath is
 * checked on its own from the two environment values passed to it.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "SettingsFile.h"
#include "Utf8Text.h"

namespace {

// A directory of its own, removed with everything in it.
class TTempDirectory {
 public:
  // Creates a uniquely named directory under /tmp, so tests running side by side never share
  // files.
  TTempDirectory() {
    // mkdtemp replaces the six X characters in place, so the pattern must be a writable array, not
    // a string literal.
    char pattern[] = "/tmp/tessiva-settings-test-XXXXXX";
    // Throwing here means the object never exists, so the destructor never calls remove_all on an
    // empty Path.
    if (!::mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
    Path = pattern;
  }
  // Removes the directory and everything the test put in it, including a directory created where
  // the file would be.
  ~TTempDirectory() { std::filesystem::remove_all(Path); }
  // Writes AText as the file AName and gives its path.
  std::string Write(const std::string& AName, const std::string& AText) const {
    // Writing the same name again overwrites the file, so a loop can reuse one path for every
    // case.
    const std::string path = Path + "/" + AName;
    // The temporary stream is flushed and closed at the end of this statement, before the path is
    // returned. Binary mode keeps CR LF and NUL bytes exactly as given.
    std::ofstream(path, std::ios::binary) << AText;
    return path;
  }
  // Absolute directory path without a trailing slash; callers append "/" and a name.
  std::string Path;
};

// A setting's value as the tests compare it: "-" when the file does not give it.
std::string Shown(const TBridgeSettings& ASettings, std::string_view AName) {
  // The port is compared as a decimal number, so a file giving "$2383" shows the same "9091" as
  // one giving 9091.
  if (AName == "port") return ASettings.Port ? std::to_string(*ASettings.Port) : "-";
  std::string text;
  // Repeatable settings join their values with single spaces in stored order, so any change in
  // order or duplicates shows up in the comparison. Listen entries show only the IP, not its
  // version.
  if (AName == "listen") {
    if (!ASettings.Listen) return "-";
    for (const TListenAddress& address : *ASettings.Listen)
      text += (text.empty() ? "" : " ") + ToUtf8(address.IP);
  } else {
    // Any name other than port and listen is treated as allow-origin.
    if (!ASettings.AllowOrigin) return "-";
    for (const std::string& origin : *ASettings.AllowOrigin)
      text += (text.empty() ? "" : " ") + origin;
  }
  return text;
}

// The rows expect comment and blank lines to be ignored, blanks around name and value to be
// trimmed, brackets around an IPv6 address to be dropped, CR before LF to be ignored, the last
// port to win, and a repeated address or origin to be kept once.
TEST(SettingsFile, ValuesAreReadLineByLine) {
  const struct {
    const char* Name;
    std::string Text;
    std::string Port, Listen, AllowOrigin;
  } cases[] = {
      {"empty file", "", "-", "-", "-"},
      {"comments and blank lines only", "# port = 1\n\n   \t\n  # listen = ::1\n", "-", "-", "-"},
      {"every setting",
       "# Pages of this computer, of one web application\n"
       "port = 9091\n"
       "listen = 127.0.0.1\n"
       "listen = ::1\n"
       "allow-origin = https://app.example\n"
       "allow-origin = http://localhost:8080\n",
       "9091", "127.0.0.1 ::1", "https://app.example http://localhost:8080"},
      {"blanks around name and value, no last line break", "\t port\t=\t 9091 \t", "9091", "-",
       "-"},
      {"no blanks", "listen=[::1]\nallow-origin=https://app.example", "-", "::1",
       "https://app.example"},
      {"CR LF line ends", "port = 9091\r\nlisten = 127.0.0.1\r\n", "9091", "127.0.0.1", "-"},
      {"last port counts, repeated address and origin once",
       "port = 9091\nport = 9092\nlisten = 127.0.0.1\nlisten = 127.0.0.1\n"
       "allow-origin = https://a.example\nallow-origin = https://a.example\n",
       "9092", "127.0.0.1", "https://a.example"},
      {"port as the port box reads it", "port = $2383\n", "9091", "-", "-"},
  };
  // One directory for all cases; each case rewrites tessiva.conf.
  const TTempDirectory directory;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // In the last case "$2383" is read as hexadecimal: 2*4096 + 3*256 + 8*16 + 3 = 9091.
    const TBridgeSettings settings = ReadSettingsFile(directory.Write("tessiva.conf", c.Text));
    EXPECT_EQ(Shown(settings, "port"), c.Port);
    EXPECT_EQ(Shown(settings, "listen"), c.Listen);
    EXPECT_EQ(Shown(settings, "allow-origin"), c.AllowOrigin);
  }
}

// A path whose directories do not exist gives all three settings unset rather than an error,
// unlike a path that exists but cannot be read.
TEST(SettingsFile, NoFileGivesNoSettings) {
  const TTempDirectory directory;
  const TBridgeSettings settings = ReadSettingsFile(directory.Path + "/tessiva/tessiva.conf");
  EXPECT_EQ(settings.Port, std::nullopt);
  EXPECT_EQ(settings.Listen, std::nullopt);
  EXPECT_EQ(settings.AllowOrigin, std::nullopt);
}

// One line naming the file and the line, with the options' own messages for the values.
TEST(SettingsFile, AWrongLineIsNamedWithItsNumberAndWhy) {
  const struct {
    std::string Text;
    std::string Error;
  } cases[] = {
      {"port 9091\n", ":1: 'port 9091' is not 'name = value'"},
      {"# comment\n\nlisten = ::1\nports = 1\n", ":4: unknown setting 'ports'"},
      {"--port = 1\n", ":1: unknown setting '--port'"},
      {"= 1\n", ":1: unknown setting ''"},
      {"Port = 1\n", ":1: unknown setting 'Port'"},
      {"port = abc\n", ":1: port: 'abc' is not a valid integer value"},
      {"port =\n", ":1: port: '' is not a valid integer value"},
      {"port = 70000\n", ":1: port: Range check error"},
      {"port = 0\n", ":1: port: Range check error"},
      {"port = 9091\r\n\r\nport = -1\r\n", ":3: port: Range check error"},
      {"listen = localhost\n", ":1: listen: 'localhost' is not an IPv4 or IPv6 address"},
      {"allow-origin = https://app.example/\n",
       ":1: allow-origin: 'https://app.example/' is not an origin as browsers send it: "
       "scheme://host[:port], in lower case, without a path or the scheme's default port"},
      {"allow-origin = null\n",
       ":1: allow-origin: 'null' is not an origin as browsers send it: "
       "scheme://host[:port], in lower case, without a path or the "
       "scheme's default port"},
  };
  const TTempDirectory directory;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    // Every case writes the same path, so each expected message can be built from it.
    const std::string path = directory.Write("tessiva.conf", c.Text);
    try {
      ReadSettingsFile(path);
      ADD_FAILURE() << "accepted";
    } catch (const ESettingsFile& e) {
      // The whole message must match: the path, then ":line:", then the reason.
      EXPECT_EQ(e.what(), path + c.Error);
    }
  }
  // Not the address before the NUL, which the system's parser would stop at.
  EXPECT_THROW(
      ReadSettingsFile(directory.Write("tessiva.conf", std::string("listen = 127.0.0.1\0x\n", 21))),
      ESettingsFile);
}

// A directory at the file's path exists but cannot be read as a file, and the message must carry
// the system's error text.
TEST(SettingsFile, AFileThatCannotBeReadIsNamed) {
  const TTempDirectory directory;
  const std::string path = directory.Path + "/tessiva.conf";
  // mkdir must succeed; otherwise the read would fail for some other reason.
  ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
  try {
    ReadSettingsFile(path);
    ADD_FAILURE() << "read";
  } catch (const ESettingsFile& e) {
    EXPECT_EQ(e.what(), path + ": cannot be read: Is a directory");
  }
}

// The command line replaces each setting it names, the repeatable ones as a whole, and leaves the
// file's others.
TEST(SettingsFile, TheCommandLineOverridesTheFile) {
  const TTempDirectory directory;
  // The file gives all three settings, with two listen addresses.
  const TBridgeSettings file = ReadSettingsFile(directory.Write(
      "tessiva.conf",
      "port = 9091\nlisten = 127.0.0.1\nlisten = ::1\nallow-origin = https://a.example\n"));
  const std::vector<std::string_view> args{"--listen", "127.0.0.2", "--allow-origin",
                                           "https://b.example", "--port=9092"};
  // Every setting present above wins as a whole, so the file's two listen lines give way to the
  // single command-line address.
  const TBridgeSettings both = ParseStartOptions(args).Settings.Over(file);
  EXPECT_EQ(Shown(both, "port"), "9092");
  EXPECT_EQ(Shown(both, "listen"), "127.0.0.2");
  EXPECT_EQ(Shown(both, "allow-origin"), "https://b.example");
  const std::vector<std::string_view> portOnly{"--port", "9093"};
  const TBridgeSettings portOver = ParseStartOptions(portOnly).Settings.Over(file);
  EXPECT_EQ(Shown(portOver, "port"), "9093");
  // Settings the command line leaves out keep the file's values, with both addresses in order.
  EXPECT_EQ(Shown(portOver, "listen"), "127.0.0.1 ::1");
  EXPECT_EQ(Shown(portOver, "allow-origin"), "https://a.example");
}

// The rows expect an absolute XDG_CONFIG_HOME to be used as is, even with HOME unset. An unset,
// empty or relative one falls back to HOME/.config, and with no usable HOME either, the path is
// empty.
TEST(SettingsFile, PathFollowsTheXdgBaseDirectoryRules) {
  const struct {
    const char* XdgConfigHome;
    const char* Home;
    std::string Path;
  } cases[] = {
      {"/x/config", "/home/u", "/x/config/tessiva/tessiva.conf"},
      {"/x/config", nullptr, "/x/config/tessiva/tessiva.conf"},
      {nullptr, "/home/u", "/home/u/.config/tessiva/tessiva.conf"},
      {"", "/home/u", "/home/u/.config/tessiva/tessiva.conf"},
      {"relative/config", "/home/u", "/home/u/.config/tessiva/tessiva.conf"},
      {nullptr, nullptr, ""},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.XdgConfigHome ? c.XdgConfigHome : "(unset)") + " " +
                 (c.Home ? c.Home : "(unset)"));
    // The values are passed in directly, so the result never depends on this process's
    // environment.
    EXPECT_EQ(SettingsFilePath(c.XdgConfigHome, c.Home), c.Path);
  }
}

}  // namespace
