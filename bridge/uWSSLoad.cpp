#include "IntegerText.h"
#include "JsonArray.h"
#include "JsonObject.h"
#include "JsonReplyWriter.h"
#include "uWSS.h"

namespace {

constexpr std::u16string_view kNoTemplates =
    u"Nothing loaded: \"templates\" must be a non-empty array of template texts";
constexpr std::u16string_view kNoCache =
    u"Nothing loaded: there is no fingerprint cache; send init, then load again";
constexpr std::u16string_view kNotAText = u"not a text";
// Only after an init that failed does the engine in use differ from the one of the cache.
constexpr std::u16string_view kCacheOfAnotherEngine =
    u"not added: the fingerprint cache belongs to the engine used before; send init, then load "
    u"again";

const TJsonArray* TemplateTexts(const TJsonObject& ACommand) {
  const int index = ACommand.IndexOf(u"templates");
  if (index < 0 || ACommand.Items(index).Typ() != jdtArray) return nullptr;
  const TJsonArray* texts = ACommand.Items(index).ArrayValue();
  return texts && texts->Count() > 0 ? texts : nullptr;
}

std::u16string TooManyForOneLoad(int ACount) {
  return u"Nothing loaded: at most " + IntToStr(TWebSocketServerForm::kMaxTemplatesPerLoad) +
         u" templates per load, and this one has " + IntToStr(ACount);
}

std::u16string TooManyForTheCache(int32_t AHeld, size_t AAdding) {
  return u"Nothing loaded: the fingerprint cache holds at most " +
         IntToStr(TWebSocketServerForm::kMaxCachedTemplates) + u" templates; it holds " +
         IntToStr(AHeld) + u", and this load would add " + IntToStr(static_cast<int64_t>(AAdding));
}

// The texts of a load that the engine in use reads, prepared, and where they were among those sent;
// why each other entry was not.
struct TPreparedLoad {
  TPreparedCacheTemplates Templates;
  std::vector<int> Positions;
  std::vector<std::u16string> Reasons;  // one per entry, empty for those prepared
};

TPreparedLoad PrepareLoad(TNqFPEngX& AEngine, const TJsonArray& ATexts) {
  TPreparedLoad load;
  load.Reasons.assign(static_cast<size_t>(ATexts.Count()), std::u16string(kNotAText));
  for (int i = 0; i < ATexts.Count(); ++i) {
    const TJsonDataValue& item = ATexts.Items(i);
    if (item.Typ() != jdtString) continue;
    load.Reasons[i].clear();
    if (auto prepared = AEngine.PrepareTemplate(item.AsString(), load.Reasons[i])) {
      load.Templates.push_back(std::move(prepared));
      load.Positions.push_back(i);
    }
  }
  return load;
}

}  // namespace

// The reply lists, for each text in the order sent, the id it got (-1 when refused) and why it
// was refused (empty when loaded): a page pairs them with what it sent by position. A load the
// bounds refuse, or one that finds no cache, adds nothing, uses no id, and has empty lists, as one
// without templates.
void TWebSocketServerForm::morvaneLoadTemplates(const std::u16string& state,
                                                const TJsonObject& command,
                                                std::u16string_view ASender) {
  std::vector<int32_t> ids;
  std::vector<std::u16string> reasons;
  std::u16string message;
  TCachedBatch batch;
  size_t loaded = 0;
  const TJsonArray* texts = TemplateTexts(command);
  const int count = texts ? texts->Count() : 0;
  if (!texts) {
    message = kNoTemplates;
  } else if (count > kMaxTemplatesPerLoad) {
    message = TooManyForOneLoad(count);
  } else {
    // Read and prepared before any lock is taken: the main thread waits on neither for this.
    TPreparedLoad prepared = PrepareLoad(*NqFPEngX1, *texts);
    reasons = std::move(prepared.Reasons);
    const std::vector<int>& positions = prepared.Positions;
    const size_t adding = positions.size();
    if (adding > 0) batch = CacheUnderNextIds(prepared.Templates);
    ids.assign(static_cast<size_t>(count), -1);
    switch (batch.Result.Outcome) {
      case TCacheAddResult::Added:
        loaded = adding;
        for (size_t k = 0; k < adding; ++k) ids[positions[k]] = batch.FirstId + int32_t(k);
        break;
      case TCacheAddResult::OtherEngine:
        for (const int i : positions) reasons[i] = kCacheOfAnotherEngine;
        break;
      case TCacheAddResult::CacheFull:
        message = TooManyForTheCache(batch.Result.Held, adding);
        break;
      case TCacheAddResult::UnknownCache:
        message = kNoCache;
        break;
    }
    if (message.empty()) {
      message = u"Loaded " + IntToStr(static_cast<int64_t>(loaded)) + u" of " + IntToStr(count) +
                u" templates";
    } else {
      ids.clear();
      reasons.clear();
    }
  }
  // What was loaded, not the command: its texts can fill a megabyte.
  std::u16string line = u"load: " + message;
  if (loaded > 0) {
    line += u", ids " + IntToStr(batch.FirstId) + u"-" +
            IntToStr(batch.FirstId + static_cast<int64_t>(loaded) - 1) + u" in fingerprint cache " +
            IntToStr(batch.Handle);
  }
  log(ASender, line);
  const bool all = count > 0 && loaded == static_cast<size_t>(count);
  SendMessage(u"Load Templates", all ? u"success" : u"fail", message, [&](TJsonReplyWriter& json) {
    json.IntArray(u"ids", ids);
    json.StringArray(u"reasons", reasons);
    json.String(u"state", state);
  });
}

TWebSocketServerForm::TCachedBatch TWebSocketServerForm::CacheUnderNextIds(
    TPreparedCacheTemplates& ATemplates) {
  const auto adding = static_cast<int32_t>(ATemplates.size());
  std::lock_guard lock(FIdLock);
  for (;;) {
    TCachedBatch batch{fpcHandle, FPID, {}};
    batch.Result = NqFPEngX1->AddPreparedToFPCacheDB(batch.Handle, batch.FirstId, ATemplates,
                                                     kMaxCachedTemplates);
    // Another client's init replaced the cache after its handle was read, and the replaced one is
    // released: the templates go to the cache in use now, as if the load had come a moment later.
    if (batch.Result.Outcome == TCacheAddResult::UnknownCache && fpcHandle != batch.Handle)
      continue;
    // As for an enrolment, the ids are used up by every add the cache answered.
    if (batch.Result.Outcome == TCacheAddResult::Added ||
        batch.Result.Outcome == TCacheAddResult::OtherEngine)
      FPID += adding;
    return batch;
  }
}

std::pair<int32_t, int32_t> TWebSocketServerForm::CacheUnderNextId(
    const std::u16string& ARegTemplate9, const std::u16string& ARegTemplate10) {
  std::lock_guard lock(FIdLock);
  const int32_t id = FPID;
  const int32_t result =
      NqFPEngX1->AddRegTemplateStrToFPCacheDBEx(fpcHandle, id, ARegTemplate9, ARegTemplate10);
  ++FPID;
  return {id, result};
}
