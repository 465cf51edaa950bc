#include "SelectingFPEngX.h"

#include <limits>

namespace {

// The inner engine whose event this thread is raising, and the selecting engine it raises it
// through: calls a handler makes reach the engine that raised the event, even when an init on
// another thread switches engines meanwhile.
struct TRaising {
  const TSelectingFPEngX* Owner = nullptr;
  TNqFPEngX* Engine = nullptr;
};
thread_local TRaising tRaising;

class TRaisingScope {
 public:
  TRaisingScope(const TSelectingFPEngX& AOwner, TNqFPEngX& AEngine) : FOuter(tRaising) {
    tRaising = {&AOwner, &AEngine};
  }
  ~TRaisingScope() { tRaising = FOuter; }
  TRaisingScope(const TRaisingScope&) = delete;
  TRaisingScope& operator=(const TRaisingScope&) = delete;

 private:
  const TRaising FOuter;
};

}  // namespace

TSelectingFPEngX::TSelectingFPEngX(std::unique_ptr<TNqFPEngX> AReaderEngine,
                                   std::unique_ptr<TNqFPEngX> AFallback,
                                   std::function<void(bool AReaderPicked)> AOnChoice)
    : FReaderEngine(std::move(AReaderEngine)),
      FFallback(std::move(AFallback)),
      FOnChoice(std::move(AOnChoice)),
      FCurrent(FFallback.get()) {
  Forward(*FReaderEngine);
  Forward(*FFallback);
}

TSelectingFPEngX::~TSelectingFPEngX() = default;

TNqFPEngX& TSelectingFPEngX::Current() const {
  if (tRaising.Owner == this) return *tRaising.Engine;
  return *FCurrent.load();
}

// The inner engines raise on the main thread, where the owner also assigned our handlers.
void TSelectingFPEngX::Forward(TNqFPEngX& AInner) {
  AInner.OnFeatureInfo = [this, &AInner](TNqFPEngX*, int32_t AQuality) {
    const TRaisingScope raising(*this, AInner);
    if (auto handler = OnFeatureInfo) handler(this, AQuality);
  };
  AInner.OnEnroll = [this, &AInner](TNqFPEngX*, bool AResult, const OleVariant& ATemplate) {
    const TRaisingScope raising(*this, AInner);
    if (auto handler = OnEnroll) handler(this, AResult, ATemplate);
  };
  AInner.OnCapture = [this, &AInner](TNqFPEngX*, bool AResult, const OleVariant& ATemplate) {
    const TRaisingScope raising(*this, AInner);
    if (auto handler = OnCapture) handler(this, AResult, ATemplate);
  };
  AInner.OnNotice = [this, &AInner](TNqFPEngX*, const std::u16string& AText) {
    const TRaisingScope raising(*this, AInner);
    if (auto handler = OnNotice) handler(this, AText);
  };
}

// Both hear it: the engine chosen at the next init knows already.
void TSelectingFPEngX::SetClientCount(int32_t ACount) {
  FReaderEngine->SetClientCount(ACount);
  FFallback->SetClientCount(ACount);
}

int32_t TSelectingFPEngX::InitEngine() {
  std::lock_guard switching(FSwitchLock);
  const bool readerAttached = FReaderEngine->SensorCount() > 0;
  TNqFPEngX& chosen = readerAttached ? *FReaderEngine : *FFallback;
  TNqFPEngX& other = readerAttached ? *FFallback : *FReaderEngine;
  // Only one engine runs: the other must neither hold the reader nor take touches.
  other.EndEngine();
  if (FOnChoice) FOnChoice(readerAttached);
  // Calls meanwhile still reach the engine that served: the chosen one is not ready yet.
  const int32_t result = chosen.InitEngine();
  FCurrent = &chosen;
  return result;
}

// After any switch under way, so that a "disconnect" racing an "init" ends what the init started.
void TSelectingFPEngX::EndEngine() {
  std::lock_guard switching(FSwitchLock);
  Current().EndEngine();
}
void TSelectingFPEngX::BeginEnroll() { Current().BeginEnroll(); }
void TSelectingFPEngX::CancelEnroll() { Current().CancelEnroll(); }
void TSelectingFPEngX::BeginCapture() { Current().BeginCapture(); }

int32_t TSelectingFPEngX::CreateFPCacheDB() {
  TNqFPEngX& engine = Current();
  return AddCache(engine, engine.CreateFPCacheDB());
}

int32_t TSelectingFPEngX::CreateFPCacheDBEx() {
  TNqFPEngX& engine = Current();
  return AddCache(engine, engine.CreateFPCacheDBEx());
}

int32_t TSelectingFPEngX::AddCache(TNqFPEngX& AEngine, int32_t AInnerHandle) {
  std::lock_guard lock(FCacheLock);
  if (FNextHandle == std::numeric_limits<int32_t>::max()) {
    AEngine.FreeFPCacheDB(AInnerHandle);
    throw EOleException("No fingerprint cache handle left");
  }
  const int32_t handle = FNextHandle++;
  FCaches.emplace(handle, TCacheRoute{&AEngine, AInnerHandle});
  return handle;
}

std::optional<TSelectingFPEngX::TCacheRoute> TSelectingFPEngX::FindRoute(int32_t AHandle) {
  std::lock_guard lock(FCacheLock);
  const auto found = FCaches.find(AHandle);
  if (found == FCaches.end()) return std::nullopt;
  return found->second;
}

TSelectingFPEngX::TCacheRoute TSelectingFPEngX::Route(int32_t AHandle) {
  if (const auto route = FindRoute(AHandle)) return *route;
  throw EOleException("Unknown fingerprint cache handle " + std::to_string(AHandle));
}

void TSelectingFPEngX::FreeFPCacheDB(int32_t fpcHandle) {
  const TCacheRoute route = Route(fpcHandle);
  route.Engine->FreeFPCacheDB(route.Handle);
  std::lock_guard lock(FCacheLock);
  FCaches.erase(fpcHandle);
}

int32_t TSelectingFPEngX::AddRegTemplateStrToFPCacheDBEx(int32_t fpcHandle, int32_t FPID,
                                                         const std::u16string& ARegTemplateStr,
                                                         const std::u16string& ARegTemplate10Str) {
  const TCacheRoute route = Route(fpcHandle);
  return route.Engine->AddRegTemplateStrToFPCacheDBEx(route.Handle, FPID, ARegTemplateStr,
                                                      ARegTemplate10Str);
}

// A cache released meanwhile, here or in the engine that made it, refuses like any unknown one.
TCacheAddResult TSelectingFPEngX::AddPreparedToFPCacheDB(int32_t fpcHandle, int32_t AFirstId,
                                                         TPreparedCacheTemplates& ATemplates,
                                                         int32_t AMaxHeld) {
  const auto route = FindRoute(fpcHandle);
  if (!route) return {TCacheAddResult::UnknownCache, 0};
  return route->Engine->AddPreparedToFPCacheDB(route->Handle, AFirstId, ATemplates, AMaxHeld);
}

int32_t TSelectingFPEngX::IdentificationInFPCacheDB(int32_t fpcHandle,
                                                    const OleVariant& pVerTemplate, int32_t& Score,
                                                    int32_t& ProcessedFPNumber) {
  const TCacheRoute route = Route(fpcHandle);
  return route.Engine->IdentificationInFPCacheDB(route.Handle, pVerTemplate, Score,
                                                 ProcessedFPNumber);
}

std::u16string TSelectingFPEngX::GetTemplateAsString() { return Current().GetTemplateAsString(); }

std::u16string TSelectingFPEngX::GetTemplateAsStringEx(const std::u16string& AFPEngineVersion) {
  return Current().GetTemplateAsStringEx(AFPEngineVersion);
}

bool TSelectingFPEngX::VerFingerFromStr(std::u16string& regTemplateStr,
                                        const std::u16string& verTemplateStr, bool ADoLearning,
                                        bool& ARegFeatureChanged) {
  return Current().VerFingerFromStr(regTemplateStr, verTemplateStr, ADoLearning,
                                    ARegFeatureChanged);
}

bool TSelectingFPEngX::IsRegister() { return Current().IsRegister(); }
int32_t TSelectingFPEngX::EnrollCount() { return Current().EnrollCount(); }
void TSelectingFPEngX::SetEnrollCount(int32_t AValue) { Current().SetEnrollCount(AValue); }
int32_t TSelectingFPEngX::EnrollIndex() { return Current().EnrollIndex(); }
int32_t TSelectingFPEngX::LastQuality() { return Current().LastQuality(); }
int32_t TSelectingFPEngX::SensorCount() { return Current().SensorCount(); }
int32_t TSelectingFPEngX::SensorIndex() { return Current().SensorIndex(); }
std::u16string TSelectingFPEngX::SensorSN() { return Current().SensorSN(); }
std::u16string TSelectingFPEngX::FPEngineVersion() { return Current().FPEngineVersion(); }

void TSelectingFPEngX::SetFPEngineVersion(const std::u16string& AValue) {
  Current().SetFPEngineVersion(AValue);
}

std::u16string TSelectingFPEngX::LastError() { return Current().LastError(); }

std::u16string TSelectingFPEngX::TemplateFault(const std::u16string& ATemplate) {
  TNqFPEngX& inUse = Current();
  return FaultInUse(inUse, ATemplate, inUse.TemplateFault(ATemplate));
}

// The engine the caches are made by now prepares: a cache the other one made refuses the result.
std::unique_ptr<TPreparedCacheTemplate> TSelectingFPEngX::PrepareTemplate(
    const std::u16string& ATemplate, std::u16string& AFault) {
  TNqFPEngX& inUse = Current();
  auto prepared = inUse.PrepareTemplate(ATemplate, AFault);
  if (!prepared) AFault = FaultInUse(inUse, ATemplate, std::move(AFault));
  return prepared;
}

std::u16string TSelectingFPEngX::FaultInUse(TNqFPEngX& AInUse, const std::u16string& ATemplate,
                                            std::u16string AFault) {
  const bool readerInUse = &AInUse == FReaderEngine.get();
  TNqFPEngX& other = readerInUse ? *FFallback : *FReaderEngine;
  if (AFault.empty() || !other.TemplateFault(ATemplate).empty()) return AFault;
  return readerInUse ? u"a template of the simulated sensor, but a fingerprint reader is in use"
                     : u"a template of a fingerprint reader, but the simulated sensor is in use";
}
