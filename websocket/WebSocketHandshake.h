#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "IdHashSHA1.h"
#include "IdIOHandler.h"

// Header name to value. Names compare exactly, code unit by code unit; a repeated name keeps the
// last value.
using TWebSocketHeaders = std::map<std::u16string, std::u16string, std::less<>>;

// Parses the header lines of an HTTP request. Lines end at CR LF only; a line holding ": " gives
// the trimmed text before its first ": " as the name and the trimmed text up to the next ": " (or
// the end) as the value. Other lines (the request line, the blank line) add nothing.
TWebSocketHeaders HeadersParse(std::u16string_view AMsg);

// The Sec-WebSocket-Accept value for a client key: Base64 of the SHA-1 of the key and the
// protocol's fixed GUID, hashed as 7-bit ASCII.
std::string WebSocketAcceptValue(std::u16string_view AKey, const TIdHashSHA1& AHash);

// The origins upgrade requests are accepted from, as browsers send them ("https://app.example",
// "http://localhost:8080"), compared exactly. Empty: every request, with any Origin or none.
using TAllowedOrigins = std::vector<std::string>;

// An upgrade request as the server takes it.
struct TWebSocketUpgradeRequest {
  // Its "Origin" header (the name in exactly that case); none when it has none.
  std::optional<std::u16string> Origin;
  // The 101 response; none when the Origin is not allowed, which refuses the request like any
  // other refused request.
  std::optional<std::string> Response;
};

// One attempt at the opening handshake on a connection still waiting for it: waits up to 10 ms
// for input, takes every buffered byte, and answers an upgrade request from an allowed Origin
// with the 101 response and Tag 1. Anything else is dropped without an answer. Raises nothing;
// true when upgraded.
bool WebSocketHandshakeStep(TIdIOHandler& AIOHandler, const TIdHashSHA1& AHash,
                            const TAllowedOrigins& AAllowedOrigins = {});

// The two halves of WebSocketHandshakeStep, for a caller that must do something between them.
// The first waits, takes the buffered bytes and, when they hold an upgrade request, gives its
// Origin and the 101 response; the second marks the connection upgraded and writes the response
// as one step under the connection's write lock (which the caller may already hold: it is
// re-entrant). Neither raises; a failed write is ignored.
std::optional<TWebSocketUpgradeRequest> WebSocketReadUpgradeRequest(
    TIdIOHandler& AIOHandler, const TIdHashSHA1& AHash, const TAllowedOrigins& AAllowedOrigins);
void WebSocketUpgrade(TIdIOHandler& AIOHandler, const std::string& AResponse);
