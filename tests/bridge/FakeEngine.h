#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "NqFPEngXControl_TLB.h"
#include "Utf8Text.h"

// A scripted engine: properties and results are set by the test, and every method call is
// recorded by name (with its arguments where they matter).
class TFakeEngine : public TNqFPEngX {
 public:
  int32_t InitEngine() override { return Record("InitEngine"), InitResult; }
  void EndEngine() override { Record("EndEngine"); }
  void BeginEnroll() override {
    Record("BeginEnroll");
    Register = true;
    Index = Count.load();
  }
  void CancelEnroll() override {
    Record("CancelEnroll");
    Register = false;
  }
  void BeginCapture() override { Record("BeginCapture"); }
  int32_t CreateFPCacheDB() override { return Record("CreateFPCacheDB"), CreateCache(); }
  int32_t CreateFPCacheDBEx() override { return Record("CreateFPCacheDBEx"), CreateCache(); }
  void FreeFPCacheDB(int32_t AHandle) override {
    Record("FreeFPCacheDB " + std::to_string(AHandle));
    std::lock_guard lock(FLock);
    FCaches.erase(AHandle);
  }
  // Raises for a cache that was never created or is released, as the engines do.
  int32_t AddRegTemplateStrToFPCacheDBEx(int32_t AHandle, int32_t AId, const std::u16string& A9,
                                         const std::u16string& A10) override {
    Record("Add " + std::to_string(AHandle) + " " + std::to_string(AId) + " " + ToUtf8(A9) + " " +
           ToUtf8(A10));
    if (OnAdd) OnAdd();
    std::lock_guard lock(FLock);
    const auto cache = FCaches.find(AHandle);
    if (cache == FCaches.end())
      throw EOleException("Unknown fingerprint cache handle " + std::to_string(AHandle));
    if (AddResult == 0) ++cache->second;
    return AddResult;
  }
  // Takes the templates PrepareTemplate made; AddResult other than 0 stands for a cache of another
  // engine.
  TCacheAddResult AddPreparedToFPCacheDB(int32_t AHandle, int32_t AFirstId,
                                         TPreparedCacheTemplates& ATemplates,
                                         int32_t AMaxHeld) override {
    std::string call = "AddPrepared " + std::to_string(AHandle) + " " + std::to_string(AFirstId);
    for (const auto& prepared : ATemplates)
      call += " " + ToUtf8(static_cast<const TPrepared&>(*prepared).Text);
    Record(call);
    if (OnAdd) OnAdd();
    std::lock_guard lock(FLock);
    const auto cache = FCaches.find(AHandle);
    if (cache == FCaches.end()) return {TCacheAddResult::UnknownCache, 0};
    int32_t& held = cache->second;
    if (AddResult != 0) return {TCacheAddResult::OtherEngine, held};
    if (held + static_cast<int32_t>(ATemplates.size()) > AMaxHeld)
      return {TCacheAddResult::CacheFull, held};
    held += static_cast<int32_t>(ATemplates.size());
    ATemplates.clear();
    return {TCacheAddResult::Added, held};
  }
  std::u16string GetTemplateAsString() override { return Record("GetTemplateAsString"), Captured; }
  std::u16string GetTemplateAsStringEx(const std::u16string& AVersion) override {
    Record("GetTemplateAsStringEx " + ToUtf8(AVersion));
    return AVersion == u"9" ? Template9 : Template10;
  }
  bool VerFingerFromStr(std::u16string& ARegistered, const std::u16string& AVerify, bool,
                        bool& AChanged) override {
    Record("VerFingerFromStr " + ToUtf8(ARegistered) + " " + ToUtf8(AVerify));
    ARegistered = u"overwritten by the engine";
    AChanged = true;
    return VerifyResult;
  }
  int32_t IdentificationInFPCacheDB(int32_t AHandle, const OleVariant& ATemplate, int32_t& AScore,
                                    int32_t& AProcessed) override {
    Record("Identify " + std::to_string(AHandle) + " " + ToUtf8(ATemplate) + " score-in " +
           std::to_string(AScore));
    AScore = IdentifyScore;
    AProcessed = IdentifyProcessed;
    return IdentifyId;
  }
  bool IsRegister() override { return Register; }
  int32_t EnrollCount() override { return Count; }
  void SetEnrollCount(int32_t AValue) override {
    Record("EnrollCount=" + std::to_string(AValue));
    Count = AValue;
  }
  int32_t EnrollIndex() override { return Index; }
  int32_t LastQuality() override { return Quality; }
  int32_t SensorCount() override { return 1; }
  int32_t SensorIndex() override { return 0; }
  std::u16string SensorSN() override { return u"SN-1"; }
  std::u16string FPEngineVersion() override { return Version; }
  void SetFPEngineVersion(const std::u16string& AValue) override {
    Record("FPEngineVersion=" + ToUtf8(AValue));
    Version = AValue;
  }

  // Texts beginning with "bad" are refused, with the rest of the text as the reason.
  std::u16string TemplateFault(const std::u16string& ATemplate) override {
    Record("TemplateFault " + ToUtf8(ATemplate));
    return ATemplate.starts_with(u"bad") ? u"refused:" + ATemplate.substr(3) : u"";
  }
  // Refuses as TemplateFault does; a prepared template is its text.
  std::unique_ptr<TPreparedCacheTemplate> PrepareTemplate(const std::u16string& ATemplate,
                                                          std::u16string& AFault) override {
    Record("Prepare " + ToUtf8(ATemplate));
    if (ATemplate.starts_with(u"bad")) {
      AFault = u"refused:" + ATemplate.substr(3);
      return nullptr;
    }
    auto prepared = std::make_unique<TPrepared>();
    prepared->Text = ATemplate;
    return prepared;
  }

  void SetClientCount(int32_t ACount) override {
    std::lock_guard lock(FLock);
    FClientCounts.push_back(ACount);
  }
  // Kept apart from the calls: connections come and go around the commands under test.
  std::vector<int32_t> ClientCounts() {
    std::lock_guard lock(FLock);
    return FClientCounts;
  }

  bool CacheExists(int32_t AHandle) {
    std::lock_guard lock(FLock);
    return FCaches.contains(AHandle);
  }

  std::vector<std::string> TakeCalls() {
    std::lock_guard lock(FLock);
    std::vector<std::string> calls;
    calls.swap(FCalls);
    return calls;
  }

  // Set by the test before the bridge runs, or between steps on the test's thread.
  std::atomic<int32_t> InitResult{0};
  std::atomic<bool> Register{false};
  std::atomic<int32_t> Count{3};
  std::atomic<int32_t> Index{0};
  int32_t Quality = 80;
  std::atomic<int32_t> NextCache{11};
  std::u16string Template9 = u"T9", Template10 = u"T10", Captured = u"CAP", Version = u"9";
  bool VerifyResult = true;
  std::atomic<int32_t> AddResult{0};
  // Called by every add, on the adding thread; set before the bridge runs.
  std::function<void()> OnAdd;
  int32_t IdentifyId = -1, IdentifyScore = 0, IdentifyProcessed = 0;
  // A call whose record starts with this text raises.
  void SetFailOn(const std::string& ACall) {
    std::lock_guard lock(FLock);
    FFailOn = ACall;
  }

 private:
  struct TPrepared : TPreparedCacheTemplate {
    std::u16string Text;
  };
  int32_t CreateCache() {
    const int32_t handle = NextCache++;
    std::lock_guard lock(FLock);
    FCaches.emplace(handle, 0);
    return handle;
  }
  int Record(const std::string& ACall) {
    std::lock_guard lock(FLock);
    FCalls.push_back(ACall);
    if (!FFailOn.empty() && ACall.rfind(FFailOn, 0) == 0) throw EOleException("engine failure");
    return 0;
  }
  std::mutex FLock;
  std::string FFailOn;
  std::vector<std::string> FCalls;
  std::vector<int32_t> FClientCounts;
  std::map<int32_t, int32_t> FCaches;  // the templates each holds
};
