/*
 * Runs TWebSocketServer over loopback sockets, and once pass by pass on an in-memory connection,
 * to see how the handshake fits around the owner's handlers. The server sets each connection
 * handler's Tag to -1 before OnConnect. It tries the upgrade before OnExecute on each pass while
 * pending, and sets Tag to 1 when it writes the 101 response. OnExecute still runs on every pass.
 * Other tests cover origin filtering seen through OnUpgradeRequest, concurrent handshakes,
 * broadcasts racing the response, the UpgradedHandlers list, and destroying an active server.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ClientFrame.h"
#include "IdIOHandlerMemory.h"
#include "LoopbackClient.h"
#include "WebSocketHandshake.h"
#include "WebSocketIOHandlerHelper.h"
#include "WebSocketServer.h"

namespace {

using namespace std::chrono_literals;

// AUpgrade lets a test send a wrong value such as "WebSocket", which the server refuses; the rest
// is a complete request ending in the blank line.
std::string UpgradeRequest(const std::string& AKey, const std::string& AUpgrade = "websocket") {
  return "GET /chat HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: " + AUpgrade +
         "\r\nConnection: Upgrade\r\nSec-WebSocket-Key: " + AKey +
         "\r\nSec-WebSocket-Version: 13\r\n\r\n";
}

// Computes the expected response with WebSocketAcceptValue. The key is widened char by char, which
// is exact for the ASCII keys used here.
std::string ResponseFor(const std::string& AKey) {
  std::u16string key(AKey.begin(), AKey.end());
  return "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
         "Sec-WebSocket-Accept: " +
         WebSocketAcceptValue(key, TIdHashSHA1()) + "\r\n\r\n";
}

std::string AsString(const TIdBytes& ABytes) {
  return std::string(ABytes.begin(), ABytes.end());
}

// Encodes a payload as the server sends it, by writing through the frame helper into a memory
// handler and taking its output, so tests can compare whole frames.
std::string ServerFrame(const std::string& APayload) {
  TIdIOHandlerMemory handler;
  TWebSocketIOHandlerHelper(handler).WriteBytes(TIdBytes(APayload.begin(), APayload.end()));
  return AsString(handler.Written());
}

// The echo handler a real owner would install: wait briefly, read one message, answer it.
void Echo(TIdContext* AContext) {
  TIdIOHandler& handler = *AContext->Connection()->IOHandler();
  // The short wait lets a frame on its way arrive before the read. ReadString gives an empty
  // string when nothing came, and only a non-empty message is answered.
  handler.CheckForDataOnSource(10);
  TWebSocketIOHandlerHelper codec(handler);
  const std::u16string text = codec.ReadString();
  if (!text.empty()) codec.WriteString(text);
}

class WebSocketServerTest : public ::testing::Test {
 protected:
  // Handlers are installed before activation and left alone while connection threads run.
  void Start() {
    TIdSocketHandle& binding = Server->Bindings().Add();
    binding.IP = u"127.0.0.1";
    // Port 0 leaves the choice of a free port to the system; the chosen port is read back from the
    // binding only after activation.
    binding.Port = 0;
    Server->SetActive(true);
    Port = Server->Bindings()[0].Port;
  }

  // Held by pointer so a test can replace it with one built with allowed origins before Start, or
  // destroy it while active.
  std::unique_ptr<TWebSocketServer> Server = std::make_unique<TWebSocketServer>();
  uint16_t Port = 0;
};

// The handshake state as the owner's handlers see it, pass by pass.
struct TTagLog {
  // Connection threads call Add while the test thread calls Count, so both take the mutex.
  void Add(int32_t ATag) {
    std::lock_guard lock(Lock);
    Tags.push_back(ATag);
  }
  size_t Count(int32_t ATag) {
    std::lock_guard lock(Lock);
    return size_t(std::count(Tags.begin(), Tags.end(), ATag));
  }
  std::mutex Lock;
  std::vector<int32_t> Tags;
};

// The server's own steps driven pass by pass on an in-memory connection, without threads.
class TPassByPassServer : public TWebSocketServer {
 public:
  using TWebSocketServer::DoConnect;
  using TWebSocketServer::DoExecute;
};

// Drives one connection through five passes on one thread, recording per pass the Tag, the bytes
// written so far and what input the handler got. The handler clears the buffer after each record.
// With nothing arrived the record is (-1, 0, 0), and a refused request, already drained, gives the
// same. The accepted request is answered and consumed before the handler runs. The same request
// again is left whole for the handler. At end of stream the handler still runs.
TEST(WebSocketServerPasses, HandshakeFirstThenTheHandlerOnEveryPass) {
  struct TPass {
    int32_t Tag;
    size_t Written;
    int Buffered;
  };
  TPassByPassServer server;
  auto owned = std::make_unique<TIdIOHandlerMemory>();
  TIdIOHandlerMemory& handler = *owned;
  // The connection takes ownership of the handler; the reference taken before the move is used for
  // the rest of the test.
  TIdContext context(std::make_unique<TIdTCPConnection>(std::move(owned)), nullptr, &server);
  int32_t tagOnConnect = 0;
  std::vector<TPass> passes;
  // OnConnect records the Tag, which must already be -1 when the owner's connect handler runs.
  server.OnConnect = [&](TIdContext*) { tagOnConnect = handler.Tag; };
  server.OnExecute = [&](TIdContext*) {
    // A zero-wait check moves any fed bytes into the input buffer before its size is recorded.
    handler.CheckForDataOnSource(0);
    passes.push_back({handler.Tag, handler.Written().size(), handler.InputBuffer().Size()});
    handler.InputBuffer().Clear();
  };
  const std::string request = UpgradeRequest("dGhlIHNhbXBsZSBub25jZQ==");
  const size_t responseSize = ResponseFor("dGhlIHNhbXBsZSBub25jZQ==").size();

  server.DoConnect(&context);
  EXPECT_EQ(tagOnConnect, -1);
  EXPECT_TRUE(server.DoExecute(&context));  // nothing arrived
  handler.Feed(UpgradeRequest("dGhlIHNhbXBsZSBub25jZQ==", "WebSocket"));
  EXPECT_TRUE(server.DoExecute(&context));  // refused
  handler.Feed(request);
  EXPECT_TRUE(server.DoExecute(&context));  // upgraded, handler right after the response
  handler.Feed(request);
  EXPECT_TRUE(server.DoExecute(&context));  // not parsed again: left for the handler
  handler.FeedEndOfStream();
  // End of stream makes DoExecute return false, yet the handler ran on that pass too, which gives
  // five records.
  EXPECT_FALSE(server.DoExecute(&context));

  ASSERT_EQ(passes.size(), 5u);
  const TPass expected[] = {{-1, 0, 0},
                            {-1, 0, 0},
                            {1, responseSize, 0},
                            {1, responseSize, int(request.size())},
                            {1, responseSize, 0}};
  for (size_t i = 0; i < passes.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(passes[i].Tag, expected[i].Tag);
    EXPECT_EQ(passes[i].Written, expected[i].Written);
    EXPECT_EQ(passes[i].Buffered, expected[i].Buffered);
  }
}

TEST_F(WebSocketServerTest, SampleRequestUpgradesAndTheHandlerRunsOnEveryPass) {
  // OnConnect runs on a connection thread, so the Tag it sees is kept in an atomic.
  std::atomic<int32_t> tagOnConnect{0};
  TTagLog passes;
  Server->OnConnect = [&](TIdContext* AContext) {
    tagOnConnect = AContext->Connection()->IOHandler()->Tag.load();
  };
  Server->OnExecute = [&](TIdContext* AContext) {
    passes.Add(AContext->Connection()->IOHandler()->Tag);
    Echo(AContext);
  };
  Start();
  TLoopbackClient client(Port);
  // Waiting for a pass at -1 before sending shows that OnExecute already runs while the handshake
  // is pending.
  ASSERT_TRUE(WaitFor([&] { return passes.Count(-1) > 0; }));
  EXPECT_EQ(tagOnConnect, -1);

  const std::string response =
      "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
      "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n";
  client.Send(UpgradeRequest("dGhlIHNhbXBsZSBub25jZQ=="));
  EXPECT_EQ(client.ReceiveExactly(response.size()), response);

  client.Send(AsString(ClientFrame(0x81, TIdBytes{'H', 'e', 'l', 'l', 'o'})));
  // 7 is the length of ServerFrame("Hello"): five payload bytes and two more.
  EXPECT_EQ(client.ReceiveExactly(7), ServerFrame("Hello"));
  EXPECT_GT(passes.Count(1), 0u);
  Server->SetActive(false);  // the handlers refer to this test's locals
}

TEST_F(WebSocketServerTest, RefusedRequestsThenACorrectOneOnTheSameConnection) {
  std::atomic<int> pendingPasses{0};
  Server->OnExecute = [&](TIdContext* AContext) {
    // Counts passes while the connection is pending; the loop below waits on this counter.
    if (AContext->Connection()->IOHandler()->Tag == -1) ++pendingPasses;
  };
  Start();
  TLoopbackClient client(Port);
  const std::string refused[] = {
      UpgradeRequest("Y2FwaXRhbCBTIGtleSEhIQ==", "WebSocket"),
      "GET / HTTP/1.1\r\nupgrade: websocket\r\nsec-websocket-key: bG93ZXIgY2FzZSBrZXkhIQ==\r\n\r\n",
  };
  for (const std::string& request : refused) {
    client.Send(request);
    // Several passes go by, each taking what has arrived: the request is examined on its own.
    const int seen = pendingPasses;
    ASSERT_TRUE(WaitFor([&] { return pendingPasses >= seen + 3; }));
  }
  client.Send(UpgradeRequest("Y29ycmVjdCBrZXkgaGVyZQ=="));
  const std::string expected = ResponseFor("Y29ycmVjdCBrZXkgaGVyZQ==");
  EXPECT_EQ(client.ReceiveExactly(expected.size()), expected);
  // Neither refused request is answered late; only the correct one gets a response.
  EXPECT_TRUE(client.NothingWithin(100ms));
  Server->SetActive(false);  // the handler refers to this test's locals
}

// The owner's read takes the request's first byte when it comes late; the next pass still finds
// the upgrade in the rest.
TEST_F(WebSocketServerTest, RequestArriving50msAfterTheConnection) {
  Server->OnExecute = Echo;
  Start();
  TLoopbackClient client(Port);
  std::this_thread::sleep_for(50ms);
  client.Send(UpgradeRequest("bGF0ZSByZXF1ZXN0IGtleQ=="));
  const std::string expected = ResponseFor("bGF0ZSByZXF1ZXN0IGtleQ==");
  EXPECT_EQ(client.ReceiveExactly(expected.size()), expected);
  client.Send(AsString(ClientFrame(0x81, TIdBytes{'l', 'a', 't', 'e'})));
  // 6 bytes: four payload bytes plus the same two extra bytes seen with "Hello".
  EXPECT_EQ(client.ReceiveExactly(6), ServerFrame("late"));
}

// After the upgrade, a second upgrade request and a frame arrive together. The handshake is not
// tried again, so only the frame's echo comes back and no second 101 follows.
TEST_F(WebSocketServerTest, SecondRequestAfterTheUpgradeReachesTheFrameReader) {
  Server->OnExecute = Echo;
  Start();
  TLoopbackClient client(Port);
  client.Send(UpgradeRequest("Zmlyc3Qga2V5IGhlcmUhIQ=="));
  const std::string expected = ResponseFor("Zmlyc3Qga2V5IGhlcmUhIQ==");
  ASSERT_EQ(client.ReceiveExactly(expected.size()), expected);
  client.Send(UpgradeRequest("c2Vjb25kIGtleSBoZXJlIQ==") +
              AsString(ClientFrame(0x81, TIdBytes{'a', 'f', 't', 'e', 'r'})));
  EXPECT_EQ(client.ReceiveExactly(7), ServerFrame("after"));
  EXPECT_TRUE(client.NothingWithin(100ms));
}

// What OnUpgradeRequest heard, request by request.
struct TUpgradeRequestLog {
  void Add(const std::optional<std::u16string>& AOrigin, bool AUpgraded) {
    std::lock_guard lock(Lock);
    Requests.push_back((AOrigin ? std::string(AOrigin->begin(), AOrigin->end()) : "none") +
                       (AUpgraded ? " upgraded" : " refused"));
  }
  // Returns a copy under the lock, so the test can poll it while connection threads still add
  // entries.
  std::vector<std::string> Taken() {
    std::lock_guard lock(Lock);
    return Requests;
  }
  std::mutex Lock;
  std::vector<std::string> Requests;
};

// Each client's request is refused silently, as any other refused request, unless its Origin is
// listed; a listed one on the same connection then upgrades it. The owner hears every request.
TEST_F(WebSocketServerTest, AllowedOriginsRefuseOtherAndMissingOrigins) {
  // Replacing the server before Start gives one with an allowed-origins list; the default one is
  // destroyed while still inactive.
  Server = std::make_unique<TWebSocketServer>(TAllowedOrigins{"https://app.example"});
  TUpgradeRequestLog heard;
  Server->OnUpgradeRequest = [&](TIdContext*, const std::optional<std::u16string>& AOrigin,
                                 bool AUpgraded) { heard.Add(AOrigin, AUpgraded); };
  Server->OnExecute = Echo;
  Start();
  const std::string key = "b3JpZ2luIHRlc3Qga2V5IQ==";
  const std::string withoutOrigin = UpgradeRequest(key);
  // Inserts an Origin line: drops the final CRLF of the blank line, appends the Origin line with
  // its CRLF, and closes with a new blank line.
  const auto from = [&](const std::string& AOrigin) {
    return withoutOrigin.substr(0, withoutOrigin.size() - 2) + "Origin: " + AOrigin + "\r\n\r\n";
  };
  TLoopbackClient listed(Port), other(Port), missing(Port);
  listed.Send(from("https://app.example"));
  EXPECT_EQ(listed.ReceiveExactly(ResponseFor(key).size()), ResponseFor(key));
  other.Send(from("https://evil.example"));
  // The three clients are served on separate threads, so each wait fixes the order of the log; a
  // refused client can only be heard, never seen.
  ASSERT_TRUE(WaitFor([&] { return heard.Taken().size() == 2; }));
  missing.Send(withoutOrigin);
  ASSERT_TRUE(WaitFor([&] { return heard.Taken().size() == 3; }));
  EXPECT_TRUE(other.NothingWithin(100ms));
  // missing already had the 100ms spent watching other to answer, so no further wait is needed.
  EXPECT_TRUE(missing.NothingWithin(0ms));

  // The refused connection is still pending, so a listed Origin on it now upgrades it.
  missing.Send(from("https://app.example"));
  EXPECT_EQ(missing.ReceiveExactly(ResponseFor(key).size()), ResponseFor(key));
  missing.Send(AsString(ClientFrame(0x81, TIdBytes{'o', 'k'})));
  // 4 bytes: two payload bytes plus two.
  EXPECT_EQ(missing.ReceiveExactly(4), ServerFrame("ok"));
  EXPECT_EQ(heard.Taken(), (std::vector<std::string>{"https://app.example upgraded",
                                                     "https://evil.example refused", "none refused",
                                                     "https://app.example upgraded"}));
  // Still open, and still pending: refused requests end nothing.
  EXPECT_TRUE(other.NothingWithin(0ms));
  Server->SetActive(false);  // the handler refers to this test's locals
}

// Without allowed origins every request is answered, with whatever Origin or none.
TEST_F(WebSocketServerTest, WithoutAllowedOriginsEveryOriginUpgrades) {
  TUpgradeRequestLog heard;
  Server->OnUpgradeRequest = [&](TIdContext*, const std::optional<std::u16string>& AOrigin,
                                 bool AUpgraded) { heard.Add(AOrigin, AUpgraded); };
  // No OnExecute is set, and connections still upgrade.
  Start();
  const std::string key = "bm8gbGlzdCBrZXkgaGVyZQ==";
  const std::string withoutOrigin = UpgradeRequest(key);
  TLoopbackClient any(Port), missing(Port);
  // "null" is treated like any other Origin value and upgrades when no list is set.
  any.Send(withoutOrigin.substr(0, withoutOrigin.size() - 2) + "Origin: null\r\n\r\n");
  EXPECT_EQ(any.ReceiveExactly(ResponseFor(key).size()), ResponseFor(key));
  missing.Send(withoutOrigin);
  EXPECT_EQ(missing.ReceiveExactly(ResponseFor(key).size()), ResponseFor(key));
  EXPECT_EQ(heard.Taken(), (std::vector<std::string>{"null upgraded", "none upgraded"}));
  Server->SetActive(false);  // the handler refers to this test's locals
}

TEST_F(WebSocketServerTest, ConcurrentHandshakesEachGetTheirOwnAccept) {
  Server->OnExecute = Echo;
  Start();
  constexpr int kClients = 8;
  std::vector<std::string> received(kClients);
  std::vector<std::string> expected(kClients);
  std::vector<std::thread> threads;
  for (int i = 0; i < kClients; ++i) {
    // Each key differs in one character, so a mix-up between connections would show as a wrong
    // accept value.
    const std::string key = "Y2xpZW50IG51bWJlciAw" + std::to_string(i) + "==";
    expected[i] = ResponseFor(key);
    // Each thread writes only its own slot. Both vectors are sized before the threads start and
    // never resized, so the captured references stay valid.
    threads.emplace_back([&, i, key] {
      TLoopbackClient client(Port);
      client.Send(UpgradeRequest(key));
      received[i] = client.ReceiveExactly(expected[i].size());
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int i = 0; i < kClients; ++i) EXPECT_EQ(received[i], expected[i]) << i;
}

// Broadcast frames large enough to need several sends go to a connection while its handshake
// writes the 101 response: the stream must still split into whole frames and one whole response.
TEST_F(WebSocketServerTest, ResponseAndBroadcastFramesNeverInterleave) {
  Start();
  const std::u16string payload(200000, u'b');
  std::atomic<bool> stop{false};
  // Writes one large frame to every listed context, pending or upgraded, while holding the list
  // lock, then repeats every millisecond until stop is set.
  std::thread broadcaster([&] {
    while (!stop) {
      {
        TIdListLock<TIdContext> contexts(Server->Contexts());
        for (TIdContext* context : contexts.Items())
          TWebSocketIOHandlerHelper(*context->Connection()->IOHandler()).WriteString(payload);
      }
      std::this_thread::sleep_for(1ms);
    }
  });

  TLoopbackClient client(Port);
  const std::string frame = ServerFrame(std::string(payload.begin(), payload.end()));
  const std::string response = ResponseFor("YnJvYWRjYXN0IGtleSEhIQ==");
  // The client has not upgraded yet and still receives a whole broadcast frame, so broadcasts
  // reach pending connections.
  ASSERT_EQ(client.ReceiveExactly(frame.size()), frame);
  client.Send(UpgradeRequest("YnJvYWRjYXN0IGtleSEhIQ=="));
  bool sawResponse = false;
  int framesAfterResponse = 0;
  // Reads unit by unit. A unit starting with 'H' must be the whole response, seen once, and any
  // other must be a whole frame. Three whole frames after the response show that writes stayed
  // whole around the handshake.
  while (framesAfterResponse < 3) {
    const std::string first = client.ReceiveExactly(1);
    ASSERT_EQ(first.size(), 1u);
    if (first[0] == 'H') {
      ASSERT_FALSE(sawResponse);
      ASSERT_EQ(first + client.ReceiveExactly(response.size() - 1), response);
      sawResponse = true;
    } else {
      ASSERT_EQ(first + client.ReceiveExactly(frame.size() - 1), frame);
      if (sawResponse) ++framesAfterResponse;
    }
  }
  // stop is atomic because the main thread sets it while the broadcaster reads it.
  stop = true;
  broadcaster.join();
}

// A broadcast's list holds the live upgraded connections only: not one still waiting for its
// handshake, and not one that has gone (its handler is freed with it).
TEST_F(WebSocketServerTest, UpgradedHandlersAreTheLiveUpgradedConnections) {
  Server->OnExecute = Echo;
  Start();
  // pending never sends a request, so it stays at -1; stays and leaves each upgrade with the same
  // key on their own connections.
  TLoopbackClient pending(Port);
  TLoopbackClient stays(Port);
  auto leaves = std::make_unique<TLoopbackClient>(Port);
  for (TLoopbackClient* client : {&stays, leaves.get()}) {
    client->Send(UpgradeRequest("dXBncmFkZWQgbGlzdCEhIQ=="));
    const std::string response = ResponseFor("dXBncmFkZWQgbGlzdCEhIQ==");
    ASSERT_EQ(client->ReceiveExactly(response.size()), response);
  }
  // Closing leaves makes the server drop that connection on its own thread, which the loop below
  // waits for.
  leaves.reset();
  // Until the server holds exactly the waiting connection and the one that stays.
  auto tags = [&] {
    std::vector<int32_t> listed;
    TIdListLock<TIdContext> contexts(Server->Contexts());
    for (TIdContext* context : contexts.Items())
      listed.push_back(context->Connection()->IOHandler()->Tag);
    std::sort(listed.begin(), listed.end());
    return listed;
  };
  // Polls for up to 20 seconds instead of failing at once; the assertions after the loop report it
  // if the list never settles.
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (tags() != std::vector<int32_t>{-1, 1} && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(5ms);
  TIdListLock<TIdContext> contexts(Server->Contexts());
  ASSERT_EQ(contexts.Items().size(), 2u);
  // Exactly one upgraded handler is listed, it has Tag 1, and it belongs to exactly one live
  // context, so neither the pending nor the closed connection is in the list.
  ASSERT_EQ(Server->UpgradedHandlers().size(), 1u);
  const TIdIOHandler* listed = Server->UpgradedHandlers()[0];
  EXPECT_EQ(listed->Tag, 1);
  EXPECT_EQ(std::count_if(contexts.Items().begin(), contexts.Items().end(),
                          [&](TIdContext* AContext) {
                            return AContext->Connection()->IOHandler() == listed;
                          }),
            1);
}

// The owner destroys the server without deactivating it first, while handshakes and reads run.
TEST_F(WebSocketServerTest, DestroyedWhileConnectionsAreBusy) {
  // Echo captures no test locals, so the server can be destroyed while still active.
  Server->OnExecute = Echo;
  Start();
  std::vector<std::unique_ptr<TLoopbackClient>> clients;
  for (int i = 0; i < 4; ++i) {
    clients.push_back(std::make_unique<TLoopbackClient>(Port));
    // Clients 0 and 2 send a request while 1 and 3 stay pending, so destruction meets both kinds.
    if (i % 2 == 0) clients.back()->Send(UpgradeRequest("ZGVzdHJveWVkIGtleSEhIQ=="));
  }
  const std::string expected = ResponseFor("ZGVzdHJveWVkIGtleSEhIQ==");
  // Waiting for client 0's response ensures at least one handshake has finished before
  // destruction.
  ASSERT_EQ(clients[0]->ReceiveExactly(expected.size()), expected);
  Server.reset();
  // Destroying the active server must close every client, upgraded or pending.
  for (auto& client : clients) EXPECT_TRUE(client->WaitForClose());
}

}  // namespace
