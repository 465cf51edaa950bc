// The bridge's peak memory when one page sends many large "load" messages. Each message holds as
// many templates as one load takes (by default 100) and each template is the largest reader
// template (10 samples) that lets them all fit in a 1 MiB message. The bridge runs in this process
// with the reader engine, whose caches work without a reader, and a log that keeps each line as
// the window does (cut at 4096 UTF-16 units); the client side costs a few MiB. Prints the peak
// RSS (VmHWM) before the first load and after the last, with what the loads added.
// Usage: load_bounds_rss [messages, default 100] [templates per message, default 100]

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "FprintFPEngX.h"
#include "MainThreadQueue.h"
#include "MinutiaeTemplate.h"
#include "Utf8Text.h"
#include "WebSocketServer.h"
#include "WsTestClient.h"
#include "uWSS.h"

namespace {

constexpr size_t kMessageLimit = 1 << 20;
constexpr size_t kSamples = 10;

class TCutLog : public ILogView {
 public:
  void AppendLine(const std::u16string& ALine) override {
    Lines.push_back(ToUtf8(ALine.substr(0, 4096)));
  }
  std::vector<std::string> Lines;
};

long PeakRssKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

std::string TemplateText(size_t AMinutiae, std::mt19937& ARandom) {
  std::vector<TMinutiaeTemplate> samples;
  for (size_t s = 0; s < kSamples; ++s) {
    TMinutiaeTemplate sample{400, 500, 80, {}};
    for (size_t i = 0; i < AMinutiae; ++i) {
      TMinutia minutia{};
      minutia.X = float(ARandom() % 400);
      minutia.Y = float(ARandom() % 500);
      minutia.Direction = float(ARandom() % 628) / 100.f;
      sample.Minutiae.push_back(minutia);
    }
    samples.push_back(std::move(sample));
  }
  return ToUtf8(EncodeTemplateSamples(samples, 10));
}

// The load of ACount templates of AMinutiae minutiae per sample.
std::string LoadMessage(size_t ACount, size_t AMinutiae, int ASeed) {
  std::mt19937 random(ASeed);
  std::string message = R"({"act":"load","state":"b","templates":[)";
  for (size_t i = 0; i < ACount; ++i)
    message.append(i ? ",\"" : "\"").append(TemplateText(AMinutiae, random)).append("\"");
  return message.append("]}");
}

}  // namespace

int main(int argc, char* argv[]) {
  const int messages = argc > 1 ? std::atoi(argv[1]) : 100;
  const size_t perMessage = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 100;
  size_t minutiae = kMaxTemplateMinutiae;
  while (minutiae > 1 && LoadMessage(perMessage, minutiae, 0).size() > kMessageLimit) --minutiae;
  const std::string message = LoadMessage(perMessage, minutiae, 1);

  TLoopMainThreadQueue queue;
  TCutLog log;
  TWebSocketServerForm bridge(queue, std::make_unique<TFprintFPEngX>(queue));
  bridge.edPort = std::u16string(u"0");  // GCC 12 warns about the literal
  bridge.FormCreate();
  bridge.SetMessagesLog(&log);
  const uint16_t port = bridge.Server()->Bindings()[0].Port;
  queue.ProcessPending();
  const long before = PeakRssKiB();

  std::atomic<bool> done{false};
  int replies = 0, successes = 0;
  std::string last;
  std::thread page([&] {
    TWsTestClient client(port);
    for (int i = 0; i < messages; ++i) {
      client.SendText(message);
      const auto reply = client.ReceiveText(std::chrono::minutes(5));
      if (!reply) break;
      ++replies;
      if (reply->find(R"("status":"success")") != std::string::npos) ++successes;
      last = reply->substr(0, std::min<size_t>(reply->find(R"(,"ids")"), 200));
    }
    done = true;
  });
  while (!queue.RunUntil([&] { return done.load(); }, std::chrono::seconds(1))) {
  }
  page.join();
  queue.ProcessPending();
  const long after = PeakRssKiB();
  bridge.FormClose();
  queue.ProcessPending();

  std::printf(
      "load_bounds_rss: %d messages of %zu templates (%zu samples x %zu minutiae), %zu bytes "
      "each\n",
      messages, perMessage, kSamples, minutiae, message.size());
  std::printf("replies %d, all loaded %d; last reply: %s\n", replies, successes, last.c_str());
  std::printf("peak RSS before the first load %.1f MiB, after the last %.1f MiB\n",
              double(before) / 1024, double(after) / 1024);
  return replies == messages ? 0 : 1;
}
