#include "WebSocketHandshake.h"

#include <algorithm>

#include "Base64.h"

namespace {

constexpr std::string_view kAcceptGUID = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
constexpr int kRequestWaitMSec = 10;

// Header parsing works on the decoded text, or directly on the received bytes when they are all
// ASCII: UTF-8 then decodes each byte to the same code unit, so both give the same headers.
template <class C>
std::basic_string_view<C> Trim(std::basic_string_view<C> AText) {
  while (!AText.empty() && AText.front() <= C(' ')) AText.remove_prefix(1);
  while (!AText.empty() && AText.back() <= C(' ')) AText.remove_suffix(1);
  return AText;
}

template <class C>
constexpr C kLineBreak[] = {'\r', '\n'};
template <class C>
constexpr C kNameSeparator[] = {':', ' '};

// Calls AOnHeader(name, value) for every header line, in order; see HeadersParse.
template <class C, class F>
void ForEachHeader(std::basic_string_view<C> AMsg, F AOnHeader) {
  const std::basic_string_view<C> lineBreak(kLineBreak<C>, 2);
  const std::basic_string_view<C> separator(kNameSeparator<C>, 2);
  for (;;) {
    const size_t lineEnd = AMsg.find(lineBreak);
    const std::basic_string_view<C> line = AMsg.substr(0, lineEnd);
    const size_t nameEnd = line.find(separator);
    if (nameEnd != std::basic_string_view<C>::npos) {
      std::basic_string_view<C> value = line.substr(nameEnd + separator.size());
      value = value.substr(0, value.find(separator));
      AOnHeader(Trim(line.substr(0, nameEnd)), Trim(value));
    }
    if (lineEnd == std::basic_string_view<C>::npos) break;
    AMsg.remove_prefix(lineEnd + lineBreak.size());
  }
}

template <class C>
bool Equals(std::basic_string_view<C> AText, std::string_view AAscii) {
  return AText.size() == AAscii.size() && std::equal(AText.begin(), AText.end(), AAscii.begin(),
                                                     [](C a, char b) { return a == C(b); });
}

// What the server looks at in an upgrade request.
template <class C>
struct TUpgradeHeaders {
  std::basic_string_view<C> Key;
  std::optional<std::basic_string_view<C>> Origin;
};

// The headers of an upgrade request (the last "Upgrade" must be "websocket"), or none.
template <class C>
std::optional<TUpgradeHeaders<C>> UpgradeHeaders(std::basic_string_view<C> AMsg) {
  std::optional<std::basic_string_view<C>> upgrade, key, origin;
  ForEachHeader(AMsg, [&](std::basic_string_view<C> AName, std::basic_string_view<C> AValue) {
    if (Equals(AName, "Upgrade")) upgrade = AValue;
    if (Equals(AName, "Sec-WebSocket-Key")) key = AValue;
    if (Equals(AName, "Origin")) origin = AValue;
  });
  if (!upgrade || !Equals(*upgrade, "websocket") || !key) return std::nullopt;
  return TUpgradeHeaders<C>{*key, origin};
}

std::string AcceptValueOf(std::string_view AKey, const TIdHashSHA1& AHash) {
  std::string keyed;
  keyed.reserve(AKey.size() + kAcceptGUID.size());
  keyed.append(AKey).append(kAcceptGUID);
  const TIdHashSHA1::TDigest digest =
      AHash.HashBytes(reinterpret_cast<const uint8_t*>(keyed.data()), keyed.size());
  return Base64Encode(digest.data(), digest.size());
}

std::string AcceptValueOf(std::u16string_view AKey, const TIdHashSHA1& AHash) {
  return WebSocketAcceptValue(AKey, AHash);
}

// The request's Origin, and its 101 response unless an allow-list leaves that Origin out.
template <class C>
TWebSocketUpgradeRequest Answer(const TUpgradeHeaders<C>& AHeaders, const TIdHashSHA1& AHash,
                                const TAllowedOrigins& AAllowedOrigins) {
  TWebSocketUpgradeRequest request;
  if (AHeaders.Origin) request.Origin.emplace(AHeaders.Origin->begin(), AHeaders.Origin->end());
  const bool allowed =
      AAllowedOrigins.empty() ||
      (AHeaders.Origin && std::any_of(AAllowedOrigins.begin(), AAllowedOrigins.end(),
                                      [&](const std::string& AAllowed) {
                                        return Equals(*AHeaders.Origin, AAllowed);
                                      }));
  if (allowed)
    request.Response =
        "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Accept: " +
        AcceptValueOf(AHeaders.Key, AHash) + "\r\n\r\n";
  return request;
}

// The upgrade request in ABytes, or none.
std::optional<TWebSocketUpgradeRequest> UpgradeRequestOf(const TIdBytes& ABytes,
                                                         const TIdHashSHA1& AHash,
                                                         const TAllowedOrigins& AAllowedOrigins) {
  const bool ascii = std::all_of(ABytes.begin(), ABytes.end(), [](uint8_t b) { return b < 0x80; });
  if (ascii) {
    const std::string_view text(reinterpret_cast<const char*>(ABytes.data()), ABytes.size());
    const auto headers = UpgradeHeaders(text);
    if (!headers) return std::nullopt;
    return Answer(*headers, AHash, AAllowedOrigins);
  }
  const std::u16string text = IdTextEncodingUTF8().GetString(ABytes);
  const auto headers = UpgradeHeaders(std::u16string_view(text));
  if (!headers) return std::nullopt;
  return Answer(*headers, AHash, AAllowedOrigins);
}

}  // namespace

TWebSocketHeaders HeadersParse(std::u16string_view AMsg) {
  TWebSocketHeaders headers;
  ForEachHeader(AMsg, [&](std::u16string_view AName, std::u16string_view AValue) {
    headers.insert_or_assign(std::u16string(AName), std::u16string(AValue));
  });
  return headers;
}

std::string WebSocketAcceptValue(std::u16string_view AKey, const TIdHashSHA1& AHash) {
  const TIdBytes key = IdTextEncodingASCII().GetBytes(AKey);
  return AcceptValueOf(std::string_view(reinterpret_cast<const char*>(key.data()), key.size()),
                       AHash);
}

std::optional<TWebSocketUpgradeRequest> WebSocketReadUpgradeRequest(
    TIdIOHandler& AIOHandler, const TIdHashSHA1& AHash, const TAllowedOrigins& AAllowedOrigins) {
  try {
    AIOHandler.CheckForDataOnSource(kRequestWaitMSec);
    if (AIOHandler.InputBufferIsEmpty()) return std::nullopt;
    // Everything buffered is examined once: a refused request's bytes are gone for good.
    TIdBytes request;
    AIOHandler.InputBuffer().ExtractToBytes(request, -1);
    return UpgradeRequestOf(request, AHash, AAllowedOrigins);
  } catch (...) {
    return std::nullopt;
  }
}

void WebSocketUpgrade(TIdIOHandler& AIOHandler, const std::string& AResponse) {
  try {
    // Marked upgraded and answered under the connection's write lock: a broadcast that sees the
    // mark writes only after the response, and a client holding the response misses nothing
    // broadcast after it. One Write call, so no other frame can split the response either.
    auto writes = AIOHandler.LockWrites();
    AIOHandler.Tag = 1;
    AIOHandler.Write(reinterpret_cast<const uint8_t*>(AResponse.data()),
                     static_cast<int>(AResponse.size()));
  } catch (...) {
    // The connection's loop finds a broken connection by itself.
  }
}

bool WebSocketHandshakeStep(TIdIOHandler& AIOHandler, const TIdHashSHA1& AHash,
                            const TAllowedOrigins& AAllowedOrigins) {
  const std::optional<TWebSocketUpgradeRequest> request =
      WebSocketReadUpgradeRequest(AIOHandler, AHash, AAllowedOrigins);
  if (!request || !request->Response) return false;
  WebSocketUpgrade(AIOHandler, *request->Response);
  return true;
}
