#include "BrowserOrigin.h"

#include <arpa/inet.h>

#include <algorithm>
#include <string>

namespace {

bool IsLowerOrDigit(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

bool IsScheme(std::string_view AText) {
  return !AText.empty() && AText.front() >= 'a' && AText.front() <= 'z' &&
         std::all_of(AText.begin(), AText.end(),
                     [](char c) { return IsLowerOrDigit(c) || c == '+' || c == '-' || c == '.'; });
}

bool IsHost(std::string_view AText) {
  // Size above 2 keeps "[]" out of this branch. The copy gives inet_pton a null-terminated string,
  // and upper-case hex digits are refused.
  if (AText.size() > 2 && AText.front() == '[' && AText.back() == ']') {
    const std::string address(AText.substr(1, AText.size() - 2));
    unsigned char bytes[sizeof(in6_addr)];
    return ::inet_pton(AF_INET6, address.c_str(), bytes) == 1 &&
           std::none_of(address.begin(), address.end(),
                        [](char c) { return c >= 'A' && c <= 'Z'; });
  }
  return !AText.empty() && std::all_of(AText.begin(), AText.end(), [](char c) {
    return IsLowerOrDigit(c) || c == '-' || c == '.' || c == '_';
  });
}

// The port's value, or 0 when the text is not a port as browsers write it.
unsigned PortOf(std::string_view AText) {
  // A leading zero refuses "0" itself as well as "080". Five digits still allow 99999, which the
  // last check turns into 0.
  if (AText.empty() || AText.size() > 5 || AText.front() == '0') return 0;
  unsigned port = 0;
  for (const char c : AText) {
    if (c < '0' || c > '9') return 0;
    port = port * 10 + unsigned(c - '0');
  }
  return port <= 65535 ? port : 0;
}

unsigned DefaultPortOf(std::string_view AScheme) {
  if (AScheme == "http" || AScheme == "ws") return 80;
  if (AScheme == "https" || AScheme == "wss") return 443;
  return 0;
}

}  // namespace

bool IsBrowserOrigin(std::string_view AText) {
  const size_t schemeEnd = AText.find("://");
  if (schemeEnd == std::string_view::npos) return false;
  const std::string_view scheme = AText.substr(0, schemeEnd);
  std::string_view host = AText.substr(schemeEnd + 3);
  // A bracketed IPv6 address holds colons of its own: the port follows its closing bracket.
  const size_t portColon = host.find(':', host.starts_with('[') ? host.find(']') : 0);
  if (portColon != std::string_view::npos) {
    const unsigned port = PortOf(host.substr(portColon + 1));
    if (port == 0 || port == DefaultPortOf(scheme)) return false;
    host = host.substr(0, portColon);
  }
  return IsScheme(scheme) && IsHost(host);
}
