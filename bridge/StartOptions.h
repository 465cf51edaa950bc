#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "ListenAddress.h"

// A command line or a setting the bridge cannot start with; the message says why, without the
// program name.
class EStartOptions : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

constexpr uint16_t kDefaultPort = 9090;

// The bridge's settings as one source gives them (the command line, or the settings file): a
// setting that source does not name stays empty, for another source or the default to fill.
struct TBridgeSettings {
  std::optional<uint16_t> Port;
  // Numeric addresses in canonical form, each once; none given: every interface.
  std::optional<std::vector<TListenAddress>> Listen;
  // Origins as browsers send them, each once; none given: pages of every origin.
  std::optional<std::vector<std::string>> AllowOrigin;

  // Takes one setting by its name (see IsBridgeSetting): "port" (the port box's numbers and
  // messages, 0 refused), "listen" (a numeric IPv4 or IPv6 address, brackets allowed) or
  // "allow-origin" (an origin as browsers send it); the last two add to what this source gave.
  // A value it cannot use raises EStartOptions "<AShownName>: <why>".
  void Set(std::string_view AName, std::string_view AValue, std::string_view AShownName);
  // These settings, each one left empty taken from ABelow: a source above replaces a setting
  // of the source below as a whole, repeatable ones too.
  TBridgeSettings Over(const TBridgeSettings& ABelow) const;
};

// True for the names of the settings: the option names without their "--".
bool IsBridgeSetting(std::string_view AName);

// The bridge's start-up options. Arguments that do not start with "--", other than "-h" (Qt's
// own options such as "-platform offscreen", and their values), are left for Qt, in order.
struct TStartOptions {
  bool Help = false;
  bool Version = false;
  TBridgeSettings Settings;
  std::vector<std::string_view> LeftForQt;
};

// AArgs without the program name. "--port N", "--listen ADDRESS" and "--allow-origin ORIGIN"
// set the settings of the same names, also written "--option=value". Raises EStartOptions.
TStartOptions ParseStartOptions(std::span<const std::string_view> AArgs);
