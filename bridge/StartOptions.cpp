#include "StartOptions.h"

#include <arpa/inet.h>

#include <algorithm>
#include <optional>

#include "BrowserOrigin.h"
#include "PortText.h"
#include "Utf8Text.h"

namespace {

// Numeric addresses only: a host name could stand for several, or none, by the time the server
// binds. The text is kept in its canonical form, so that the same address given twice is seen.
std::optional<TListenAddress> ListenAddressOf(std::string_view AText) {
  // inet_pton would stop at a NUL, which a settings file can hold.
  if (AText.find('\0') != std::string_view::npos) return std::nullopt;
  std::string text(AText);
  if (text.size() > 2 && text.front() == '[' && text.back() == ']')
    text = text.substr(1, text.size() - 2);
  unsigned char bytes[sizeof(in6_addr)];
  char canonical[INET6_ADDRSTRLEN];
  for (const auto& [family, version] : {std::pair{AF_INET, Id_IPv4}, {AF_INET6, Id_IPv6}}) {
    if (::inet_pton(family, text.c_str(), bytes) == 1 &&
        ::inet_ntop(family, bytes, canonical, sizeof canonical) != nullptr)
      return TListenAddress{FromUtf8(canonical), version};
  }
  return std::nullopt;
}

template <class T>
void AddOnce(std::optional<std::vector<T>>& AList, T AItem) {
  if (!AList) AList.emplace();
  if (std::find(AList->begin(), AList->end(), AItem) == AList->end())
    AList->push_back(std::move(AItem));
}

// What a command-line option without its value lacks.
std::string_view NeededValue(std::string_view AName) {
  if (AName == "port") return "a port number";
  if (AName == "listen") return "an address";
  return "an origin";
}

}  // namespace

bool IsBridgeSetting(std::string_view AName) {
  return AName == "port" || AName == "listen" || AName == "allow-origin";
}

void TBridgeSettings::Set(std::string_view AName, std::string_view AValue,
                          std::string_view AShownName) {
  const auto refused = [&](const std::string& AWhy) {
    return EStartOptions(std::string(AShownName) + ": " + AWhy);
  };
  if (AName == "port") {
    try {
      Port = StrToFixedPort(FromUtf8(AValue));
    } catch (const std::exception& e) {
      throw refused(e.what());
    }
  } else if (AName == "listen") {
    std::optional<TListenAddress> address = ListenAddressOf(AValue);
    if (!address) throw refused("'" + std::string(AValue) + "' is not an IPv4 or IPv6 address");
    AddOnce(Listen, std::move(*address));
  } else {
    if (!IsBrowserOrigin(AValue))
      throw refused("'" + std::string(AValue) +
                    "' is not an origin as browsers send it: scheme://host[:port], in lower "
                    "case, without a path or the scheme's default port");
    AddOnce(AllowOrigin, std::string(AValue));
  }
}

TBridgeSettings TBridgeSettings::Over(const TBridgeSettings& ABelow) const {
  return {Port ? Port : ABelow.Port, Listen ? Listen : ABelow.Listen,
          AllowOrigin ? AllowOrigin : ABelow.AllowOrigin};
}

TStartOptions ParseStartOptions(std::span<const std::string_view> AArgs) {
  TStartOptions options;
  for (size_t i = 0; i < AArgs.size(); ++i) {
    const std::string_view arg = AArgs[i];
    if (arg == "-h" || arg == "--help") {
      options.Help = true;
      continue;
    }
    if (arg == "--version") {
      options.Version = true;
      continue;
    }
    if (!arg.starts_with("--")) {
      options.LeftForQt.push_back(arg);
      continue;
    }
    const size_t equals = arg.find('=');
    const std::string_view name = arg.substr(0, equals);
    if (!IsBridgeSetting(name.substr(2)))
      throw EStartOptions("unknown option '" + std::string(name) + "'");
    std::optional<std::string_view> value;
    if (equals != std::string_view::npos)
      value = arg.substr(equals + 1);
    else if (i + 1 < AArgs.size())
      value = AArgs[++i];
    if (!value)
      throw EStartOptions(std::string(name) + " needs " + std::string(NeededValue(name.substr(2))));
    options.Settings.Set(name.substr(2), *value, name);
  }
  return options;
}
