#pragma once

#include <string_view>

// True when AText is an origin exactly as a browser sends it in the "Origin" header, so that an
// allowed origin can be compared with the header code unit by code unit: a lower-case scheme,
// "://", a lower-case host name or a bracketed IPv6 address, and a port only when it is not the
// scheme's default (80 for http and ws, 443 for https and wss), written without leading zeros.
// No user, path, query or trailing "/"; "null" (pages without an origin of their own) is not
// one.
bool IsBrowserOrigin(std::string_view AText);
