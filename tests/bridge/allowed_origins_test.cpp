#include <algorithm>

#include "BridgeFixture.h"

namespace {

using namespace std::chrono_literals;

const std::string kUpgradeResponse =
    "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
    "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n";

// The upgrade request a browser's page sends, with AOrigin as its Origin line, or none.
std::string RequestFrom(const std::optional<std::string>& AOrigin) {
  return "GET / HTTP/1.1\r\nHost: 127.0.0.1:9090\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
         "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n" +
         (AOrigin ? "Origin: " + *AOrigin + "\r\n" : "") + "\r\n";
}

// A page, connected, that asks for the upgrade.
struct TPage {
  TPage(std::unique_ptr<TWsTestClient> AClient, const std::optional<std::string>& AOrigin)
      : Client(std::move(AClient)) {
    Client->SendRaw(RequestFrom(AOrigin));
  }
  // Whether the upgrade was answered.
  bool Upgraded() {
    return Client->Socket().ReceiveExactly(kUpgradeResponse.size()) == kUpgradeResponse;
  }
  std::unique_ptr<TWsTestClient> Client;
};

class AllowedOriginsTest : public BridgeTest {
 protected:
  AllowedOriginsTest() { AllowedOrigins = {"https://app.example", "http://localhost:8080"}; }
};

// A page of an allowed origin is served; one of another origin, or without an Origin, gets no
// answer (as any refused request), no message either, and keeps its connection; the messages it
// sends are not acted on.
TEST_F(AllowedOriginsTest, OnlyPagesOfAnAllowedOriginAreServed) {
  TPage app(Connect(false), "https://app.example");
  ASSERT_TRUE(app.Upgraded());
  // One refusal logged before the next page connects: the two connections' threads would log
  // in either order.
  const auto refusalsLogged = [&](long ACount) {
    return Queue.RunUntil([&] {
      const auto messages = Messages();
      return std::count_if(messages.begin(), messages.end(), [](const std::string& AMessage) {
               return AMessage.find(" refused (PeerIP=") != std::string::npos;
             }) == ACount;
    });
  };
  TPage other(Connect(false), "https://evil.example");
  ASSERT_TRUE(refusalsLogged(1));
  TPage missing(Connect(false), std::nullopt);
  ASSERT_TRUE(refusalsLogged(2));
  TPage local(Connect(false), "http://localhost:8080");
  ASSERT_TRUE(local.Upgraded());

  app.Client->SendText(R"({"act":"verify","state":"mine"})");
  const auto reply = app.Client->ReceiveText();
  ASSERT_TRUE(reply);
  EXPECT_NE(reply->find(R"("state":"mine")"), std::string::npos);
  EXPECT_TRUE(local.Client->ReceiveText());
  EXPECT_TRUE(other.Client->NothingWithin(50ms));
  EXPECT_TRUE(missing.Client->NothingWithin(0ms));

  // A refused connection stays pending, as any other: an allowed request on it is answered
  // later. What it sent before is read, and not acted on.
  for (TPage* page : {&other, &missing}) {
    page->Client->SendText(R"({"act":"identify","state":"before the upgrade"})");
    page->Client->SendRaw(RequestFrom("https://app.example"));
    ASSERT_TRUE(page->Upgraded());
    page->Client->SendText(R"({"act":"verify","state":"upgraded now"})");
    const auto upgradedReply = page->Client->ReceiveText();
    ASSERT_TRUE(upgradedReply);
    EXPECT_NE(upgradedReply->find(R"("state":"upgraded now")"), std::string::npos);
  }
  Queue.ProcessPending();
  const auto originLines = [&] {
    std::vector<std::string> lines;
    for (const std::string& message : Messages())
      if (message.starts_with("[SERVER] Origin="))
        lines.push_back(message.substr(0, message.find(" (PeerIP=")));
    return lines;
  };
  EXPECT_EQ(originLines(), (std::vector<std::string>{
                               R"([SERVER] Origin="https://app.example")",
                               R"([SERVER] Origin="https://evil.example" refused)",
                               "[SERVER] Origin=none refused",
                               R"([SERVER] Origin="http://localhost:8080")",
                               R"([SERVER] Origin="https://app.example")",
                               R"([SERVER] Origin="https://app.example")",
                           }));
  EXPECT_EQ(CountLines("Identify Mode success"), 0u);
}

// Without allowed origins every page is served, whatever its Origin; the log names it, quoted
// so that the page's text cannot pass for log lines of its own.
TEST_F(BridgeTest, WithoutAllowedOriginsEveryPageIsServedAndItsOriginLogged) {
  TPage any(Connect(false), "https://evil.example");
  ASSERT_TRUE(any.Upgraded());
  TPage missing(Connect(false), std::nullopt);
  ASSERT_TRUE(missing.Upgraded());
  TPage odd(Connect(false), "x\"\\\x01\n[SERVER] forged");
  ASSERT_TRUE(odd.Upgraded());
  any.Client->SendText(R"({"act":"verify","state":"all"})");
  EXPECT_TRUE(any.Client->ReceiveText());
  EXPECT_TRUE(missing.Client->ReceiveText());
  ASSERT_TRUE(Queue.RunUntil([&] { return CountLines("Verify Mode success") == 1; }));
  EXPECT_EQ(CountLines("Allowed origins: "), 0u);
  size_t seen = 0;
  for (const std::string& message : Messages()) {
    if (!message.starts_with("[SERVER] Origin=")) continue;
    const std::string origin = message.substr(0, message.find(" (PeerIP="));
    EXPECT_EQ(origin, std::vector<std::string>(
                          {R"([SERVER] Origin="https://evil.example")", "[SERVER] Origin=none",
                           R"([SERVER] Origin="x\"\\\u0001\n[SERVER] forged")"})
                          .at(seen++));
  }
  EXPECT_EQ(seen, 3u);
}

// The start-up log says which pages the bridge serves, after where it listens.
TEST(BridgeAllowedOriginsLine, FollowsTheListeningLine) {
  TLoopMainThreadQueue queue;
  TRecordingLog log;
  TWebSocketServerForm bridge(queue, std::make_unique<TFakeEngine>());
  bridge.SetMessagesLog(&log);
  bridge.edPort = u"0";
  bridge.AllowedOrigins = {"https://app.example", "http://localhost:8080"};
  bridge.FormCreate();
  ASSERT_EQ(log.Lines.size(), 2u);
  EXPECT_NE(log.Lines[0].find(" listening on "), std::string::npos);
  EXPECT_TRUE(
      log.Lines[1].ends_with(": : Allowed origins: https://app.example, http://localhost:8080"))
      << log.Lines[1];
  bridge.FormClose();
}

}  // namespace
