/*
 * Checks ParseStartOptions, which turns the command-line arguments into a TStartOptions. It
 * carries the Help and Version flags, a TBridgeSettings holding only the settings the arguments
 * give, and LeftForQt with the single-dash arguments and the words after them. Accepted lines are
 * compared by port, with kDefaultPort filling in for none, and by the listen addresses flattened
 * through Addresses. Rejected lines must throw EStartOptions with an exact message. The last test
 * calls TBridgeSettings::Set and Over directly, the merge by which a higher source replaces
 * settings from a lower one.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "StartOptions.h"
#include "Utf8Text.h"

namespace {

// Lets the tests pass brace lists, which convert to the vector of views.
TStartOptions Parse(const std::vector<std::string_view>& AArgs) {
  return ParseStartOptions(AArgs);
}

// "IP/4" or "IP/6" for each address, in order.
std::vector<std::string> Addresses(const TBridgeSettings& ASettings) {
  std::vector<std::string> texts;
  // An unset listen setting gives an empty list, the same as a command line without --listen.
  for (const TListenAddress& address : ASettings.Listen.value_or(std::vector<TListenAddress>{}))
    texts.push_back(ToUtf8(address.IP) + (address.IPVersion == Id_IPv6 ? "/6" : "/4"));
  return texts;
}

// Every setting stays unset, so a source below or a default can still supply it.
TEST(StartOptions, WithoutArgumentsNoSettingIsGiven) {
  const TStartOptions options = Parse({});
  EXPECT_FALSE(options.Help);
  EXPECT_FALSE(options.Version);
  EXPECT_EQ(options.Settings.Port, std::nullopt);
  EXPECT_EQ(options.Settings.Listen, std::nullopt);
  EXPECT_EQ(options.Settings.AllowOrigin, std::nullopt);
  EXPECT_TRUE(options.LeftForQt.empty());
}

// The rows expect "$2383" to be read as hexadecimal 9091, leading blanks to be accepted, and a
// repeated --port to keep its last value. Bracketed and fully written IPv6 addresses are stored as
// "::1" with version 6. A duplicate is recognised by address, not text, so "[0::1]" after "::1" is
// dropped and the first position kept.
TEST(StartOptions, AcceptedCommandLines) {
  const struct {
    std::vector<std::string_view> Args;
    uint16_t Port;
    std::vector<std::string> Listen;
  } cases[] = {
      {{"--port", "9091"}, 9091, {}},
      {{"--port=9091"}, 9091, {}},
      {{"--port", "$2383"}, 9091, {}},
      {{"--port", "  1"}, 1, {}},
      {{"--port", "65535"}, 65535, {}},
      {{"--port", "9091", "--port", "9092"}, 9092, {}},
      {{"--listen", "127.0.0.1"}, 9090, {"127.0.0.1/4"}},
      {{"--listen=::1"}, 9090, {"::1/6"}},
      {{"--listen", "[::1]"}, 9090, {"::1/6"}},
      {{"--listen", "0:0:0:0:0:0:0:1"}, 9090, {"::1/6"}},
      {{"--listen", "127.0.0.1", "--listen", "::1", "--port", "8080"},
       8080,
       {"127.0.0.1/4", "::1/6"}},
      {{"--listen", "::1", "--listen", "[0::1]", "--listen", "127.0.0.1", "--listen", "127.0.0.1"},
       9090,
       {"::1/6", "127.0.0.1/4"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.Args));
    const TStartOptions options = Parse(c.Args);
    // Rows without --port expect kDefaultPort, 9090, filled in here rather than by the parser.
    EXPECT_EQ(options.Settings.Port.value_or(kDefaultPort), c.Port);
    EXPECT_EQ(Addresses(options.Settings), c.Listen);
    EXPECT_FALSE(options.Help);
    EXPECT_TRUE(options.LeftForQt.empty());
  }
}

// Each message starts with the option name, followed by the same conversion text the port box
// uses. Port 0 is refused here, although the bridge's own start accepts "0". "--help=yes" is
// unknown, because help takes no value.
TEST(StartOptions, RejectedCommandLinesSayWhy) {
  const struct {
    std::vector<std::string_view> Args;
    std::string Error;
  } cases[] = {
      {{"--port", "abc"}, "--port: 'abc' is not a valid integer value"},
      {{"--port="}, "--port: '' is not a valid integer value"},
      {{"--port", "9091 "}, "--port: '9091 ' is not a valid integer value"},
      {{"--port", "65536"}, "--port: Range check error"},
      {{"--port", "-1"}, "--port: Range check error"},
      // Any free port: pages would not know where to look.
      {{"--port", "0"}, "--port: Range check error"},
      {{"--port", "$0"}, "--port: Range check error"},
      {{"--port"}, "--port needs a port number"},
      {{"--listen"}, "--listen needs an address"},
      {{"--allow-origin"}, "--allow-origin needs an origin"},
      {{"--allow-origin", "https://app.example/"},
       "--allow-origin: 'https://app.example/' is not an origin as browsers send it: "
       "scheme://host[:port], in lower case, without a path or the scheme's default port"},
      {{"--listen", "localhost"}, "--listen: 'localhost' is not an IPv4 or IPv6 address"},
      {{"--listen", "127.0.0.256"}, "--listen: '127.0.0.256' is not an IPv4 or IPv6 address"},
      {{"--listen="}, "--listen: '' is not an IPv4 or IPv6 address"},
      {{"--listen", "[127.0.0.1"}, "--listen: '[127.0.0.1' is not an IPv4 or IPv6 address"},
      {{"--bogus"}, "unknown option '--bogus'"},
      {{"--help=yes"}, "unknown option '--help'"},
      {{"--ports=1"}, "unknown option '--ports'"},
      {{"--"}, "unknown option '--'"},
      {{"--port", "9091", "--listen", "::1", "--verbose"}, "unknown option '--verbose'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.Args));
    try {
      Parse(c.Args);
      ADD_FAILURE() << "accepted";
    } catch (const EStartOptions& e) {
      // The whole message must match, not only the exception type.
      EXPECT_EQ(e.what(), c.Error);
    }
  }
}

// Help is set wherever -h or --help appears, even after --port or after Qt's -platform pair.
TEST(StartOptions, HelpAndVersionAreAnsweredWhateverElseIsGiven) {
  for (const auto& args : std::vector<std::vector<std::string_view>>{
           {"-h"}, {"--help"}, {"--port", "1", "-h"}, {"-platform", "offscreen", "--help"}}) {
    SCOPED_TRACE(testing::PrintToString(args));
    EXPECT_TRUE(Parse(args).Help);
  }
  EXPECT_TRUE(Parse({"--version"}).Version);
}

// Qt's options, with their values, reach Qt in their order; the program refuses what Qt leaves.
TEST(StartOptions, SingleDashArgumentsAndTheirValuesAreLeftForQt) {
  // Expected: the single-dash arguments and the bare words after them pass on in their order,
  // while --port and its value are taken out. "stray" is left for Qt as well.
  const TStartOptions options =
      Parse({"-platform", "offscreen", "--port", "9091", "-reverse", "stray"});
  EXPECT_EQ(options.LeftForQt,
            (std::vector<std::string_view>{"-platform", "offscreen", "-reverse", "stray"}));
  EXPECT_EQ(options.Settings.Port, 9091);
}

// Each origin as a browser sends it in its "Origin" header, so that it can be compared exactly;
// anything a browser never sends could never match, and is refused.
TEST(StartOptions, AllowedOriginsAreOriginsAsBrowsersSendThem) {
  // Accepted: lower-case scheme and host, an optional port from 1 to 65535 with no leading zero
  // and not the scheme's default, a bracketed IPv6 literal, or a punycode host. Refused: upper
  // case, a path, query or user info, ports 443 and 80 even for wss, port 0, 65536 or empty, a
  // missing scheme or host, "null", a non-ASCII host, and a trailing blank.
  const struct {
    std::string_view Origin;
    bool Accepted;
  } cases[] = {
      {"https://app.example", true},
      {"http://localhost:8080", true},
      {"http://127.0.0.1:3000", true},
      {"http://[::1]:8080", true},
      {"https://[2001:db8::1]", true},
      {"https://xn--bcher-kva.example", true},
      {"chrome-extension://abcdefghijklmnop", true},
      {"https://app.example:65535", true},
      {"https://App.example", false},
      {"HTTPS://app.example", false},
      {"https://app.example/", false},
      {"https://app.example/path", false},
      {"https://app.example?q", false},
      {"https://user@app.example", false},
      {"https://app.example:443", false},
      {"http://app.example:80", false},
      {"wss://app.example:443", false},
      {"https://app.example:0", false},
      {"https://app.example:08080", false},
      {"https://app.example:65536", false},
      {"https://app.example:", false},
      {"https://", false},
      {"app.example", false},
      {"//app.example", false},
      {"null", false},
      {"file://", false},
      {"http://[::1", false},
      {"http://[::g]", false},
      {"http://[::1]x", false},
      {"https://b\xC3\xBC"
       "cher.example",
       false},
      {"https://app.example ", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Origin);
    const std::vector<std::string_view> args{"--allow-origin", c.Origin};
    if (c.Accepted) {
      // An accepted origin is stored exactly as given, so it can be compared byte for byte with
      // the header.
      EXPECT_EQ(Parse(args).Settings.AllowOrigin, std::vector<std::string>{std::string(c.Origin)});
    } else {
      EXPECT_THROW(Parse(args), EStartOptions);
    }
  }
  // A repeated origin keeps its first place: a.example appears once, before localhost.
  const TStartOptions repeated =
      Parse({"--allow-origin", "https://a.example", "--allow-origin=http://localhost:8080",
             "--allow-origin", "https://a.example"});
  EXPECT_EQ(repeated.Settings.AllowOrigin,
            (std::vector<std::string>{"https://a.example", "http://localhost:8080"}));
}

// A source above replaces each setting it gives as a whole, the repeatable ones too, and leaves
// the others to the source below.
TEST(StartOptions, ASettingGivenAboveReplacesTheOneBelow) {
  TBridgeSettings below;
  // Below, names are given as the file spells them; above, as the command line spells them.
  below.Set("port", "9091", "port");
  below.Set("listen", "127.0.0.1", "listen");
  below.Set("listen", "::1", "listen");
  below.Set("allow-origin", "https://a.example", "allow-origin");
  TBridgeSettings above;
  above.Set("listen", "127.0.0.2", "--listen");
  // Above's single listen replaces both of below's; port and allow-origin, unset above, come from
  // below.
  const TBridgeSettings both = above.Over(below);
  EXPECT_EQ(both.Port, 9091);
  EXPECT_EQ(Addresses(both), std::vector<std::string>{"127.0.0.2/4"});
  EXPECT_EQ(both.AllowOrigin, std::vector<std::string>{"https://a.example"});
  // Two empty sources leave the port unset; Over fills in no default.
  EXPECT_EQ(TBridgeSettings().Over(TBridgeSettings()).Port, std::nullopt);
}

}  // namespace
