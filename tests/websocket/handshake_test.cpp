/*
 * Tests the server side of the WebSocket upgrade handshake on an in-memory I/O handler, with no
 * sockets or threads. HeadersParse is checked on its own for how it splits lines and picks names
 * and values. WebSocketHandshakeStep and WebSocketReadUpgradeRequest are fed whole requests
 * through TIdIOHandlerMemory, and each case then checks the bytes written, the handler's Tag and
 * the input buffer. The tests read a Tag of -1 as still waiting for a request and 1 as upgraded. A
 * refused attempt must leave -1, write nothing and drain the buffer, so a later correct request on
 * the same connection still succeeds.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "IdIOHandlerMemory.h"
#include "WebSocketHandshake.h"
#include "WebSocketIOHandlerHelper.h"

namespace {

// Besides Upgrade and Sec-WebSocket-Key, this request carries Host, Connection, Origin, protocol
// and version headers. The accepted cases below show that only Upgrade and Sec-WebSocket-Key are
// required.
const std::string kSampleRequest =
    "GET /chat HTTP/1.1\r\n"
    "Host: server.example.com\r\n"
    "Upgrade: websocket\r\n"
    "Connection: Upgrade\r\n"
    "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
    "Origin: http://example.com\r\n"
    "Sec-WebSocket-Protocol: chat, superchat\r\n"
    "Sec-WebSocket-Version: 13\r\n"
    "\r\n";

// Builds the exact 101 response for a given accept value, with the headers in a fixed order and
// the closing blank line, so tests can compare bytes instead of parsing.
std::string ResponseFor(const std::string& AAccept) {
  return "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
         "Sec-WebSocket-Accept: " +
         AAccept + "\r\n\r\n";
}

// This is the expected answer to kSampleRequest and to every request below that carries the same
// key, whatever its other headers are.
const std::string kSampleResponse = ResponseFor("s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");

// Written() returns raw bytes; copying them byte for byte into a std::string lets EXPECT_EQ
// compare and print them as text.
std::string Text(const TIdBytes& ABytes) {
  return std::string(ABytes.begin(), ABytes.end());
}

// A connection as the server leaves it after its connect step: waiting for the upgrade request.
struct TPendingConnection {
  // No server runs here, so the pending Tag of -1 is set by hand; the step is expected to set 1 on
  // success and leave -1 otherwise.
  TPendingConnection() { Handler.Tag = -1; }
  // Feeds one piece of input and runs a single handshake step over it, returning whether this step
  // upgraded the connection. Calling it again feeds a new piece on the same handler and hash.
  bool Step(const std::string& ABytes) {
    Handler.Feed(ABytes);
    return WebSocketHandshakeStep(Handler, Hash);
  }
  TIdIOHandlerMemory Handler;
  // One hash object is kept for the connection's life and reused by every step.
  TIdHashSHA1 Hash;
};

TEST(HeadersParse, SplitsLinesAndNamesExactly) {
  // A line counts only if it has a colon followed by a space, so the request line, a blank line
  // and "Upgrade:websocket" add nothing. Only CRLF ends a line, so in "A: 1\nB: 2" the value takes
  // in the LF and the rest. Names and values lose spaces, tabs and control characters at both
  // ends. A value stops at a second ": ", so "websocket: extra" keeps only "websocket".
  const struct {
    const char* Name;
    std::u16string Message;
    TWebSocketHeaders Expected;
  } cases[] = {
      {"request line and blank line add nothing",
       u"GET / HTTP/1.1\r\nHost: a\r\nUpgrade: websocket\r\n\r\n",
       {{u"Host", u"a"}, {u"Upgrade", u"websocket"}}},
      {"last of repeated names wins", u"K: one\r\nK: two", {{u"K", u"two"}}},
      {"value ends at the next separator",
       u"Upgrade: websocket: extra",
       {{u"Upgrade", u"websocket"}}},
      {"both parts trimmed of spaces and controls", u"\t Name \x01: \t v \x1F", {{u"Name", u"v"}}},
      {"names keep their case",
       u"upgrade: a\r\nUPGRADE: b",
       {{u"upgrade", u"a"}, {u"UPGRADE", u"b"}}},
      {"no space after the colon", u"Upgrade:websocket", {}},
      {"tab after the colon", u"Upgrade:\twebsocket", {}},
      {"bare LF does not end a line", u"A: 1\nB: 2", {{u"A", u"1\nB"}}},
      {"empty value", u"Sec-WebSocket-Key: ", {{u"Sec-WebSocket-Key", u""}}},
      {"empty message", u"", {}},
  };
  for (const auto& c : cases) {
    // All cases share one EXPECT line, so the trace labels any failure with the case name.
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(HeadersParse(c.Message), c.Expected);
  }
}

// Runs the sample key through the whole step: the reply must match byte for byte, the Tag must
// become 1, and the request must be taken fully out of the input buffer.
TEST(Handshake, SampleKeyGivesTheExactResponse) {
  TPendingConnection connection;
  EXPECT_TRUE(connection.Step(kSampleRequest));
  EXPECT_EQ(Text(connection.Handler.Written()), kSampleResponse);
  EXPECT_EQ(connection.Handler.Tag, 1);
  EXPECT_TRUE(connection.Handler.InputBufferIsEmpty());
}

TEST(Handshake, AcceptedRequests) {
  // Each request must upgrade and give the listed accept value. The request line is optional, only
  // the last Upgrade and the last key count, the key is trimmed like any value, and invalid UTF-8
  // outside the key does not stop parsing. The NUL case passes its length, 70, because a C string
  // would end at the leading NUL. Its literal is split after \x01 so the escape does not take in
  // the key's first letter, which is a hex digit.
  const struct {
    const char* Name;
    std::string Request;
    std::string Accept;
  } cases[] = {
      {"only the two needed headers",
       "GET / HTTP/1.1\r\nUpgrade: websocket\r\nSec-WebSocket-Key: "
       "dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n",
       "s3pPLMBiTxaQ9kYGzzhZRbK+xOo="},
      {"second of two keys counts",
       "GET / HTTP/1.1\r\nSec-WebSocket-Key: first\r\nUpgrade: websocket\r\n"
       "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n",
       "s3pPLMBiTxaQ9kYGzzhZRbK+xOo="},
      {"key trimmed", "Upgrade: websocket\r\nSec-WebSocket-Key:   dGhlIHNhbXBsZSBub25jZQ== \t\r\n",
       "s3pPLMBiTxaQ9kYGzzhZRbK+xOo="},
      {"non-ASCII key character hashed as ?",
       "Upgrade: websocket\r\nSec-WebSocket-Key: k\xC3\xA9y\r\n\r\n",
       "yriN9h3PfyDHaitoH3FQ6olgf64="},
      {"empty key", "Upgrade: websocket\r\nSec-WebSocket-Key: \r\n\r\n",
       "Kfh9QIsMVZcl6xEPYxPHzW8SZ8w="},
      {"request line cut short, as after a read took its first byte",
       "ET /chat HTTP/1.1\r\nUpgrade: websocket\r\nSec-WebSocket-Key: "
       "dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n",
       "s3pPLMBiTxaQ9kYGzzhZRbK+xOo="},
      {"malformed UTF-8 elsewhere",
       "\xFF\xFE\x80\r\nUpgrade: websocket\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n",
       "s3pPLMBiTxaQ9kYGzzhZRbK+xOo="},
      {"last Upgrade counts", "Upgrade: h2c\r\nUpgrade: websocket\r\nSec-WebSocket-Key: \r\n",
       "Kfh9QIsMVZcl6xEPYxPHzW8SZ8w="},
      {"second of two keys counts, beside non-ASCII text",
       "X: \xC3\xA9\r\nSec-WebSocket-Key: first\r\nUpgrade: websocket\r\n"
       "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n",
       "s3pPLMBiTxaQ9kYGzzhZRbK+xOo="},
      {"NUL and control bytes around the key",
       std::string("\0\r\nUpgrade: websocket\r\nSec-WebSocket-Key: \x01"
                   "dGhlIHNhbXBsZSBub25jZQ==\x1F\r\n",
                   70),
       "s3pPLMBiTxaQ9kYGzzhZRbK+xOo="},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // Each case gets a fresh connection, so no state from an earlier request carries over.
    TPendingConnection connection;
    EXPECT_TRUE(connection.Step(c.Request));
    EXPECT_EQ(Text(connection.Handler.Written()), ResponseFor(c.Accept));
    EXPECT_EQ(connection.Handler.Tag, 1);
  }
}

// Each refused attempt answers nothing, keeps the connection pending and drops what it examined;
// a correct request on the same connection is then accepted.
TEST(Handshake, RefusedRequestsLeaveTheConnectionPending) {
  // Each request fails on one detail. The Upgrade value must be exactly lower-case websocket,
  // names must keep their exact case, the separator must be a colon and a space, lines must end in
  // CRLF, and the last Upgrade must be websocket. A bare LF joins the key's line into the Upgrade
  // value, which is then no longer websocket, and no Sec-WebSocket-Key name remains.
  const struct {
    const char* Name;
    std::string Request;
  } cases[] = {
      {"capital S WebSocket",
       "GET / HTTP/1.1\r\nUpgrade: WebSocket\r\nSec-WebSocket-Key: "
       "dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n"},
      {"lower-case names",
       "GET / HTTP/1.1\r\nupgrade: websocket\r\nsec-websocket-key: "
       "dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n"},
      {"no space after colon",
       "GET / HTTP/1.1\r\nUpgrade:websocket\r\nSec-WebSocket-Key: "
       "dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n"},
      {"tab after colon",
       "GET / HTTP/1.1\r\nUpgrade:\twebsocket\r\nSec-WebSocket-Key: "
       "dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n"},
      {"no key", "GET / HTTP/1.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n\r\n"},
      {"plain HTTP request", "GET /index.html HTTP/1.1\r\nHost: localhost\r\n\r\n"},
      {"last Upgrade is not websocket",
       "Upgrade: websocket\r\nUpgrade: h2c\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n"},
      {"non-ASCII after websocket",
       "Upgrade: websocket\xC3\xA9\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n"},
      {"key only on a line cut by a bare LF",
       "Upgrade: websocket\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n"},
      {"LF line endings",
       "GET / HTTP/1.1\nUpgrade: websocket\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\n\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TPendingConnection connection;
    EXPECT_FALSE(connection.Step(c.Request));
    EXPECT_TRUE(connection.Handler.Written().empty());
    EXPECT_EQ(connection.Handler.Tag, -1);
    // Even when refused, the step drains the buffer, so the next step starts from new input only.
    EXPECT_TRUE(connection.Handler.InputBufferIsEmpty());
    // The same connection then accepts the sample request, showing the refusal left no state
    // behind.
    EXPECT_TRUE(connection.Step(kSampleRequest));
    EXPECT_EQ(Text(connection.Handler.Written()), kSampleResponse);
    EXPECT_EQ(connection.Handler.Tag, 1);
  }
}

// Each header line in AHeaders must end in CRLF; the CRLF appended here is the blank line that
// closes the request.
std::string RequestWithHeaders(const std::string& AHeaders) {
  return "GET / HTTP/1.1\r\nUpgrade: websocket\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n" +
         AHeaders + "\r\n";
}

// With allowed origins only a request whose Origin is listed, exactly, is answered; the others
// are refused like any refused request. Without, every Origin and none is answered. The Origin
// is reported either way.
TEST(Handshake, AllowedOrigins) {
  const TAllowedOrigins allowed{"https://app.example", "http://localhost:8080"};
  const struct {
    const char* Name;
    TAllowedOrigins Allowed;
    std::string Headers;
    bool Upgraded;
    // Origin is the trimmed reported value, or nullopt when no line is named exactly "Origin"; a
    // lower-case "origin" is not one.
    std::optional<std::u16string> Origin;
  } cases[] = {
      {"no list, no Origin", {}, "", true, std::nullopt},
      {"no list, any Origin",
       {},
       "Origin: https://evil.example\r\n",
       true,
       u"https://evil.example"},
      {"listed", allowed, "Origin: https://app.example\r\n", true, u"https://app.example"},
      {"second listed", allowed, "Origin: http://localhost:8080\r\n", true,
       u"http://localhost:8080"},
      {"value trimmed like every value", allowed, "Origin:  https://app.example \t\r\n", true,
       u"https://app.example"},
      {"last Origin counts", allowed,
       "Origin: https://evil.example\r\nOrigin: https://app.example\r\n", true,
       u"https://app.example"},
      {"listed, with non-ASCII text elsewhere", allowed,
       "X: \xC3\xA9\r\nOrigin: https://app.example\r\n", true, u"https://app.example"},
      {"not listed", allowed, "Origin: https://evil.example\r\n", false, u"https://evil.example"},
      {"no Origin", allowed, "", false, std::nullopt},
      {"name in another case", allowed, "origin: https://app.example\r\n", false, std::nullopt},
      {"host in another case", allowed, "Origin: https://APP.example\r\n", false,
       u"https://APP.example"},
      {"trailing slash", allowed, "Origin: https://app.example/\r\n", false,
       u"https://app.example/"},
      {"listed one as a prefix", allowed, "Origin: https://app.example.evil.example\r\n", false,
       u"https://app.example.evil.example"},
      {"other port", allowed, "Origin: http://localhost:8081\r\n", false, u"http://localhost:8081"},
      {"opaque origin", allowed, "Origin: null\r\n", false, u"null"},
      {"non-ASCII", allowed, "Origin: https://app.exampl\xC3\xA9\r\n", false,
       u"https://app.exampl\u00E9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TIdIOHandlerMemory handler;
    handler.Tag = -1;
    handler.Feed(RequestWithHeaders(c.Headers));
    const auto request = WebSocketReadUpgradeRequest(handler, TIdHashSHA1(), c.Allowed);
    ASSERT_TRUE(request.has_value());
    EXPECT_EQ(request->Origin, c.Origin);
    // A request is returned even when its origin is refused, with only Response empty. When
    // accepted, Response equals kSampleResponse because every case uses the sample key.
    EXPECT_EQ(request->Response, c.Upgraded ? std::optional(kSampleResponse) : std::nullopt);

    // The step on the same request: a refused one leaves the connection pending, and an allowed
    // request after it is answered.
    TPendingConnection connection;
    connection.Handler.Feed(RequestWithHeaders(c.Headers));
    // The step's result must match the same Upgraded column that decided Response above.
    EXPECT_EQ(WebSocketHandshakeStep(connection.Handler, connection.Hash, c.Allowed), c.Upgraded);
    EXPECT_EQ(connection.Handler.Tag, c.Upgraded ? 1 : -1);
    if (!c.Upgraded) {
      EXPECT_TRUE(connection.Handler.Written().empty());
      EXPECT_TRUE(connection.Handler.InputBufferIsEmpty());
      // A listed Origin on the still-pending connection now upgrades it, so the final check sees
      // kSampleResponse in both branches.
      connection.Handler.Feed(RequestWithHeaders("Origin: https://app.example\r\n"));
      EXPECT_TRUE(WebSocketHandshakeStep(connection.Handler, connection.Hash, c.Allowed));
    }
    EXPECT_EQ(Text(connection.Handler.Written()), kSampleResponse);
  }
}

// The request is cut just before "WebSocket-Key". The first piece then has no key, and the second
// has no Upgrade line and starts with a name lacking "Sec-". Each step looks only at what it
// received, so neither one upgrades.
TEST(Handshake, PiecesAreNeverJoined) {
  TPendingConnection connection;
  const size_t cut = kSampleRequest.find("WebSocket-Key");
  EXPECT_FALSE(connection.Step(kSampleRequest.substr(0, cut)));
  EXPECT_FALSE(connection.Step(kSampleRequest.substr(cut)));
  EXPECT_TRUE(connection.Handler.Written().empty());
  EXPECT_EQ(connection.Handler.Tag, -1);
}

// A step with empty input returns false without touching Tag, and the connection still upgrades on
// the next request.
TEST(Handshake, NothingArrivedIsNoAttempt) {
  TPendingConnection connection;
  EXPECT_FALSE(WebSocketHandshakeStep(connection.Handler, connection.Hash));
  EXPECT_EQ(connection.Handler.Tag, -1);
  EXPECT_TRUE(connection.Step(kSampleRequest));
}

// The frame arrives in the same input as the request. The step drains the whole buffer, so after
// end of stream the frame reader finds nothing and returns an empty string.
TEST(Handshake, FrameSentWithTheRequestIsLost) {
  TPendingConnection connection;
  const std::string frame =
      "\x81\x85\x01\x02\x03\x04"
      "i`olo";
  EXPECT_TRUE(connection.Step(kSampleRequest + frame));
  EXPECT_TRUE(connection.Handler.InputBufferIsEmpty());
  connection.Handler.FeedEndOfStream();
  EXPECT_EQ(TWebSocketIOHandlerHelper(connection.Handler).ReadString(), u"");
}

// Whichever transport call fails, the step raises nothing; a failed write of the response still
// marks the connection upgraded.
TEST(Handshake, TransportFailuresAreSwallowed) {
  // FailAtCall gets a different call number on each run, 1 to 8. Whatever fails, Tag must agree
  // with the return value, and at least one run must end upgraded with nothing written.
  bool sawFailedWrite = false;
  for (int call = 1; call <= 8; ++call) {
    SCOPED_TRACE(call);
    TPendingConnection connection;
    connection.Handler.FailAtCall(call);
    bool upgraded = false;
    EXPECT_NO_THROW(upgraded = connection.Step(kSampleRequest));
    EXPECT_EQ(connection.Handler.Tag, upgraded ? 1 : -1);
    if (upgraded && connection.Handler.Written().empty()) sawFailedWrite = true;
  }
  EXPECT_TRUE(sawFailedWrite);
}

// After end of stream, a step returns false, a second step on the closed handler does the same,
// and Tag stays -1.
TEST(Handshake, ClosedPeerIsNoAttempt) {
  TPendingConnection connection;
  connection.Handler.FeedEndOfStream();
  EXPECT_FALSE(WebSocketHandshakeStep(connection.Handler, connection.Hash));
  EXPECT_FALSE(WebSocketHandshakeStep(connection.Handler, connection.Hash));
  EXPECT_EQ(connection.Handler.Tag, -1);
}

}  // namespace
