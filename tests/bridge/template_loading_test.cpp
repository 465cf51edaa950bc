#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "BridgeFixture.h"

namespace {

const std::string kStandard =
    R"("state":"L","sensor_count":1,"sensor_index":0,"sensor_SN":"SN-1","mode":"init"})";
const std::string kNothingLoaded =
    R"({"event":"Load Templates","status":"fail","message":"Nothing loaded: \"templates\" must be a non-empty array of template texts","ids":[],"reasons":[],)" +
    kStandard;

struct TLoadCase {
  const char* Name;
  std::string Templates;  // the command's "templates" member, or nothing
  std::string Reply;
  std::vector<std::string> Calls;
};

class LoadTemplatesTest : public BridgeTest, public ::testing::WithParamInterface<TLoadCase> {};

// The fake engine refuses texts beginning with "bad", giving the rest as the reason.
TEST_P(LoadTemplatesTest, EveryClientLearnsTheIdOrTheReasonOfEachText) {
  const TLoadCase& c = GetParam();
  const auto reply = ReplyToEveryClient(R"({"act":"load","state":"L")" + c.Templates + "}");
  ASSERT_TRUE(reply);
  EXPECT_EQ(*reply, c.Reply);
  EXPECT_EQ(Engine->TakeCalls(), c.Calls);
}

INSTANTIATE_TEST_SUITE_P(
    Requests, LoadTemplatesTest,
    ::testing::Values(
        TLoadCase{
            "AllLoaded",
            R"(,"templates":["t1","t2"])",
            R"({"event":"Load Templates","status":"success","message":"Loaded 2 of 2 templates","ids":[1,2],"reasons":["",""],)" +
                kStandard,
            {"Prepare t1", "Prepare t2", "AddPrepared 11 1 t1 t2"}},
        TLoadCase{
            "RefusedTextsGetNoId",
            R"(,"templates":["bad one","t1","bad two"])",
            R"({"event":"Load Templates","status":"fail","message":"Loaded 1 of 3 templates","ids":[-1,1,-1],"reasons":["refused: one","","refused: two"],)" +
                kStandard,
            {"Prepare bad one", "Prepare t1", "Prepare bad two", "AddPrepared 11 1 t1"}},
        TLoadCase{
            "EntriesThatAreNoText",
            R"(,"templates":[5,null,{"t":"t1"},["t1"],true,"t1"])",
            R"({"event":"Load Templates","status":"fail","message":"Loaded 1 of 6 templates","ids":[-1,-1,-1,-1,-1,1],"reasons":["not a text","not a text","not a text","not a text","not a text",""],)" +
                kStandard,
            {"Prepare t1", "AddPrepared 11 1 t1"}},
        TLoadCase{"EmptyArray", R"(,"templates":[])", kNothingLoaded, {}},
        TLoadCase{"MemberMissing", "", kNothingLoaded, {}},
        TLoadCase{"AText", R"(,"templates":"t1")", kNothingLoaded, {}},
        TLoadCase{"AnObject", R"(,"templates":{"a":"t1"})", kNothingLoaded, {}},
        TLoadCase{"Null", R"(,"templates":null)", kNothingLoaded, {}},
        TLoadCase{"ANumber", R"(,"templates":7)", kNothingLoaded, {}}),
    [](const auto& AInfo) { return std::string(AInfo.param.Name); });

// Ids continue from enrolments and earlier loads, and after a re-init as well.
TEST_F(BridgeTest, LoadedTemplatesTakeTheNextIdsInTheCurrentCache) {
  auto client = Connect();
  client->SendText(R"({"act":"load","templates":["a","b"]})");
  ASSERT_TRUE(client->ReceiveText());
  client->SendText(R"({"act":"init"})");
  ASSERT_TRUE(client->ReceiveText());
  Engine->TakeCalls();
  client->SendText(R"({"act":"load","templates":["c"]})");
  const auto reply = client->ReceiveText();
  ASSERT_TRUE(reply);
  EXPECT_NE(reply->find(R"("ids":[3],)"), std::string::npos) << *reply;
  EXPECT_EQ(Engine->TakeCalls(), (std::vector<std::string>{"Prepare c", "AddPrepared 12 3 c"}));
  EXPECT_EQ(Bridge->NextFingerprintId(), 4);
}

// After an init that failed, the engine in use may not be the one whose cache the bridge holds:
// a text that engine takes can still be refused by the cache, and its id is used up.
TEST_F(BridgeTest, ATemplateTheCacheRefusesIsReportedAsNotAdded) {
  Engine->AddResult = -1;
  auto client = Connect();
  client->SendText(R"({"act":"load","state":"L","templates":["t1"]})");
  const auto reply = client->ReceiveText();
  ASSERT_TRUE(reply);
  EXPECT_EQ(
      *reply,
      R"({"event":"Load Templates","status":"fail","message":"Loaded 0 of 1 templates","ids":[-1],"reasons":["not added: the fingerprint cache belongs to the engine used before; send init, then load again"],)" +
          kStandard);
  EXPECT_EQ(Bridge->NextFingerprintId(), 2);
}

// A JSON array of ACount texts "t0", "t1", ... as a load's "templates" member.
std::string Templates(int ACount) {
  std::string member = R"(,"templates":[)";
  for (int i = 0; i < ACount; ++i) member += (i ? ",\"t" : "\"t") + std::to_string(i) + "\"";
  return member + "]";
}

std::string Refused(const std::string& AMessage) {
  return R"({"event":"Load Templates","status":"fail","message":")" + AMessage +
         R"(","ids":[],"reasons":[],)" + kStandard;
}

// A load over a bound is refused whole: nothing is read or added, and no id is used up.
TEST_F(BridgeTest, ALoadOfMoreTemplatesThanOneLoadTakesAddsNone) {
  static_assert(TWebSocketServerForm::kMaxTemplatesPerLoad == 100);
  auto client = Connect();
  client->SendText(R"({"act":"load","state":"L")" + Templates(101) + "}");
  const auto refused = client->ReceiveText();
  ASSERT_TRUE(refused);
  EXPECT_EQ(*refused,
            Refused("Nothing loaded: at most 100 templates per load, and this one has 101"));
  EXPECT_TRUE(Engine->TakeCalls().empty());
  EXPECT_EQ(Bridge->NextFingerprintId(), 1);

  client->SendText(R"({"act":"load","state":"L")" + Templates(100) + "}");
  const auto loaded = client->ReceiveText();
  ASSERT_TRUE(loaded);
  EXPECT_NE(loaded->find(R"("status":"success","message":"Loaded 100 of 100 templates")"),
            std::string::npos);
  EXPECT_EQ(Bridge->NextFingerprintId(), 101);
}

// The cache fills up to its bound exactly; a load that would pass it adds none of its
// templates, and those a load could not read do not count.
TEST_F(BridgeTest, ALoadThatWouldOverfillTheCacheAddsNone) {
  static_assert(TWebSocketServerForm::kMaxCachedTemplates == 1000);
  auto client = Connect();
  const auto load = [&](const std::string& ATemplates) {
    client->SendText(R"({"act":"load","state":"L")" + ATemplates + "}");
    return client->ReceiveText().value_or("no reply");
  };
  for (int i = 0; i < 9; ++i) ASSERT_NE(load(Templates(100)).find("success"), std::string::npos);
  ASSERT_NE(load(Templates(95)).find("success"), std::string::npos);
  Engine->TakeCalls();

  EXPECT_EQ(load(Templates(6)), Refused("Nothing loaded: the fingerprint cache holds at most 1000 "
                                        "templates; it holds 995, and this load would add 6"));
  EXPECT_EQ(Engine->TakeCalls().back(), "AddPrepared 11 996 t0 t1 t2 t3 t4 t5");
  EXPECT_EQ(Bridge->NextFingerprintId(), 996);

  EXPECT_EQ(
      load(R"(,"templates":["t0","bad","t1","t2","t3","t4"])"),
      R"({"event":"Load Templates","status":"fail","message":"Loaded 5 of 6 templates","ids":[996,-1,997,998,999,1000],"reasons":["","refused:","","","",""],)" +
          kStandard);
  EXPECT_EQ(load(R"(,"templates":["t0"])"),
            Refused("Nothing loaded: the fingerprint cache holds at most 1000 templates; it holds "
                    "1000, and this load would add 1"));
  EXPECT_EQ(Bridge->NextFingerprintId(), 1001);
}

// The window's log says what a load did, not what it sent: its texts can fill a megabyte. Other
// commands are logged whole, as always.
TEST_F(BridgeTest, ALoadIsLoggedByWhatItLoaded) {
  const std::string large(4000, 'a');
  const std::pair<std::string, std::string> cases[] = {
      {R"({"act":"load","state":"L","templates":["bad","t1",")" + large + R"("]})",
       "[] load: Loaded 2 of 3 templates, ids 1-2 in fingerprint cache 11"},
      {R"({"act":"load","state":"L","templates":["bad"]})", "[] load: Loaded 0 of 1 templates"},
      {R"({"act":"load","state":"L")" + Templates(101) + "}",
       "[] load: Nothing loaded: at most 100 templates per load, and this one has 101"},
      {R"({"act":"load","state":"L"})",
       R"([] load: Nothing loaded: "templates" must be a non-empty array of template texts)"},
      {R"({"act":"verify","state":"V"})", R"([] {"act":"verify","state":"V"})"},
  };
  auto client = Connect();
  for (const auto& [command, line] : cases) {
    Queue.ProcessPending();
    Log.Lines.clear();
    client->SendText(command);
    ASSERT_TRUE(client->ReceiveText());
    ASSERT_TRUE(Queue.RunUntil([&] { return Log.Lines.size() >= 3; }));
    const auto messages = Messages();
    EXPECT_EQ(messages.front(), line);
    EXPECT_EQ(messages.size(), 3u) << command;
  }
}

// An enrolment (main thread) that comes while a load (connection thread) is adding a template
// takes the id after it, not the same one. The load's add waits a moment for an add on the main
// thread, which can only come when nothing keeps the two apart.
TEST_F(BridgeTest, AnEnrolmentDuringALoadTakesTheNextId) {
  std::mutex lock;
  std::condition_variable changed;
  bool loadAdding = false;
  int enrolmentAdds = 0;
  const auto mainThread = std::this_thread::get_id();
  Engine->OnAdd = [&] {
    std::unique_lock guard(lock);
    if (std::this_thread::get_id() == mainThread) {
      ++enrolmentAdds;
    } else {
      loadAdding = true;
    }
    changed.notify_all();
    if (std::this_thread::get_id() != mainThread) {
      changed.wait_for(guard, std::chrono::milliseconds(200), [&] { return enrolmentAdds > 0; });
    }
  };
  auto client = Connect();
  client->SendText(R"({"act":"load","templates":["t1"]})");
  {
    std::unique_lock guard(lock);
    ASSERT_TRUE(changed.wait_for(guard, std::chrono::seconds(20), [&] { return loadAdding; }));
  }
  Bridge->NqFPEngX1Enroll(nullptr, true, u"");
  for (int frame = 0; frame < 2; ++frame) ASSERT_TRUE(client->ReceiveText());
  std::set<std::string> adds;
  for (const std::string& call : Engine->TakeCalls()) {
    if (call.starts_with("Add")) adds.insert(call);
  }
  EXPECT_EQ(adds, (std::set<std::string>{"AddPrepared 11 1 t1", "Add 11 2 T9 T10"}));
  EXPECT_EQ(Bridge->NextFingerprintId(), 3);
}

}  // namespace

// A load that has read the cache handle when another client's init replaces the cache finds that
// cache released. The load's add waits in the engine until the main thread has released it.
TEST_F(BridgeTest, ALoadWhoseCacheAnInitReleasedMeanwhileGoesToTheNewCache) {
  std::mutex lock;
  std::condition_variable changed;
  bool loadAdding = false, released = false;
  const auto mainThread = std::this_thread::get_id();
  Engine->OnAdd = [&] {
    if (std::this_thread::get_id() == mainThread) return;
    std::unique_lock guard(lock);
    if (loadAdding) return;
    loadAdding = true;
    changed.notify_all();
    changed.wait_for(guard, std::chrono::seconds(20), [&] { return released; });
  };
  auto loader = Connect();
  auto initiator = Connect();
  loader->SendText(R"({"act":"load","state":"L","templates":["t1"]})");
  {
    std::unique_lock guard(lock);
    ASSERT_TRUE(changed.wait_for(guard, std::chrono::seconds(20), [&] { return loadAdding; }));
  }
  initiator->SendText(R"({"act":"init","state":"I"})");
  const bool freed = Queue.RunUntil([&] { return !Engine->CacheExists(11); });
  {
    std::lock_guard guard(lock);
    released = true;
  }
  changed.notify_all();
  ASSERT_TRUE(freed);

  // The init's reply and the load's come in either order.
  std::optional<std::string> loadReply;
  for (int frame = 0; frame < 2; ++frame) {
    const auto reply = loader->ReceiveText();
    ASSERT_TRUE(reply) << "the loading client was dropped";
    if (reply->find(R"("event":"Load Templates")") != std::string::npos) loadReply = reply;
  }
  ASSERT_TRUE(loadReply);
  EXPECT_TRUE(loadReply->starts_with(
      R"({"event":"Load Templates","status":"success","message":"Loaded 1 of 1 templates","ids":[1],"reasons":[""],)"))
      << *loadReply;
  const auto calls = Engine->TakeCalls();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "AddPrepared 12 1 t1"), calls.end());
}
