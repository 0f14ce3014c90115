// The device interface library: initialisation counting, the order in which the last uninitialise stops
// the context, the decrypter hook and the socket layer, the quit value, two libraries in two slots (as two
// engine contexts keep them) side by side, and the device-interface object's property table.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "Engine/EngineContext.h"
#include "NAL/NALResults.h"
#include "NAL/NetMgr.h"
#include "NAL/NetMgrImpl.h"
#include "TBIL/Session/TBDevice.h"
#include "TBIL/Stream/DecrypterEx.h"
#include "TBTestSupport.h"
#include "UAL/Settings.h"

using namespace SE_TBTest;

namespace {

// What the wrapped layer hooks saw, in order; each stop step also notes whether the context had quit.
std::vector<std::string> gJournal;
MessageLog* gWatcher = nullptr;

std::string QuitSeen() { return gWatcher && gWatcher->Count(SE_SMMsg::kQuit) ? "+quit" : "-quit"; }

const CSE_TBIL_Library::SLayerHooks kRecordingHooks{
    [](SE_NAL::SE_NetMgrSlot& net) {
      gJournal.push_back("net-init");
      return SE_NAL::ISE_NAL_NetMgr::SE_Init(net);
    },
    [](SE_NAL::SE_NetMgrSlot& net) {
      gJournal.push_back("net-cleanup" + QuitSeen());
      SE_NAL::ISE_NAL_NetMgr::SE_Cleanup(net);
    },
    [] {
      gJournal.push_back("decrypter-init");
      return ISE_DecrypterEx::Init();
    },
    [] {
      gJournal.push_back("decrypter-deinit" + QuitSeen());
      ISE_DecrypterEx::DeInit();
    },
    []() -> CSMExecContext* { return CSMExecContext::SE_CreateExecContext(); },
};

// The recording hooks with a start of the socket layer that fails (and starts nothing).
const CSE_TBIL_Library::SLayerHooks kFailingNetHooks{
    [](SE_NAL::SE_NetMgrSlot&) {
      gJournal.push_back("net-init-failed");
      return SE_NAL::SE_NAL_FAIL;
    },
    kRecordingHooks.netCleanup, kRecordingHooks.decrypterInit, kRecordingHooks.decrypterDeInit,
    kRecordingHooks.createContext};

// The recording hooks with an execution context that cannot be made.
const CSE_TBIL_Library::SLayerHooks kFailingContextHooks{
    kRecordingHooks.netInit, kRecordingHooks.netCleanup, kRecordingHooks.decrypterInit,
    kRecordingHooks.decrypterDeInit, []() -> CSMExecContext* {
      gJournal.push_back("context-failed");
      return nullptr;
    }};

class TBILLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gJournal.clear();
    // The default context's library and the slots of the test's own each take the recording hooks.
    CSE_TBIL_Library::DefaultSlot().layerHooks = &kRecordingHooks;
    // The test's slots are two libraries of one engine: they share the test's own socket manager slot.
    for (SE::SE_DeviceLibrarySlot& slot : m_slots) {
      slot.layerHooks = &kRecordingHooks;
      slot.net = &m_net;
    }
  }
  void TearDown() override {
    while (ISE_TBIL_Library::SE_TBILUninitialize(0) == SE::SE_TB_OK) {
    }
    for (SE::SE_DeviceLibrarySlot& slot : m_slots)
      while (ISE_TBIL_Library::SE_TBILUninitialize(slot, 0) == SE::SE_TB_OK) {
      }
    CSE_TBIL_Library::DefaultSlot().layerHooks = nullptr;  // the default context outlives the test
    gWatcher = nullptr;
  }
  // A receiver registered on the library's current context.
  SE_Ref<MessageLog> Watch() {
    SE_Ref<ISE_SMExecContext> context = SE_Ref<ISE_SMExecContext>::Adopt(CSE_TBIL_Library::SE_GetCurrentContext());
    EXPECT_TRUE(context);
    if (!context) return {};
    SE_Ref<MessageLog> log(new MessageLog(context.Get()));
    EXPECT_EQ(context->SE_AddNotify(log.Get()), SE::SE_TB_OK);
    return log;
  }
  // Whether the current context still delivers: a posted message reaches log.
  static bool Delivers(MessageLog* log) {
    SE_Ref<ISE_SMExecContext> context = SE_Ref<ISE_SMExecContext>::Adopt(CSE_TBIL_Library::SE_GetCurrentContext());
    return Delivers(context.Get(), log);
  }
  // Whether context delivers: a message posted to it reaches log.
  static bool Delivers(ISE_SMExecContext* context, MessageLog* log) {
    if (!context) return false;
    ISE_SMNotify::SParams p;
    p.messageId = 7777;
    const size_t before = log->Count(7777);
    if (context->SE_PostMessage(log, p) != SE::SE_TB_OK) return false;
    Message m;
    size_t from = 0;
    for (size_t i = 0; i <= before; ++i)
      if (!log->WaitFor(7777, m, &from)) return false;
    return true;
  }
  _SE_ConfigData m_config;
  // The socket manager slot both of m_slots start the socket layer in (declared first: it outlives them),
  // so the tests see how the libraries count their uses of one socket layer.
  SE_NAL::SE_NetMgrSlot m_net;
  // Two places for libraries of their own, as two engine contexts keep them.
  SE::SE_DeviceLibrarySlot m_slots[2];
};

TEST_F(TBILLibraryTest, NestedInitialisationsKeepTheLibraryRunningUntilTheLast) {
  ASSERT_EQ(ISE_TBIL_Library::SE_TBILInitialize(m_config), SE::SE_TB_OK);
  ASSERT_EQ(ISE_TBIL_Library::SE_TBILInitialize(m_config), SE::SE_TB_OK);
  EXPECT_EQ(gJournal, (std::vector<std::string>{"net-init", "decrypter-init"}));  // only the first starts them
  SE_Ref<MessageLog> log = Watch();
  gWatcher = log.Get();

  ASSERT_EQ(ISE_TBIL_Library::SE_TBILUninitialize(10000), SE::SE_TB_OK);
  EXPECT_TRUE(Delivers(log.Get()));
  EXPECT_EQ(log->Count(SE_SMMsg::kQuit), 0u);
  ISE_TBIL* tbil = nullptr;
  ASSERT_EQ(ISE_TBIL_Library::SE_TBILGetInstance(&tbil), SE::SE_TB_OK);
  tbil->ReleaseRef();

  ASSERT_EQ(ISE_TBIL_Library::SE_TBILUninitialize(10000), SE::SE_TB_OK);
  // The context has quit before the decrypter hook, which comes before the socket layer.
  EXPECT_EQ(gJournal, (std::vector<std::string>{"net-init", "decrypter-init", "decrypter-deinit+quit",
                                                "net-cleanup+quit"}));
  EXPECT_EQ(SE::CSE_EngineContext::Default().NetMgrSlot().Peek(), nullptr);
  EXPECT_EQ(CSE_TBIL_Library::SE_GetCurrent(), nullptr);
  EXPECT_EQ(ISE_TBIL_Library::SE_TBILGetInstance(&tbil), SE::SE_TB_FAIL);
  EXPECT_EQ(ISE_TBIL_Library::SE_TBILUninitialize(10000), SE::SE_TB_FAIL);
}

TEST_F(TBILLibraryTest, TheTimeOutBecomesTheQuitValue) {
  struct Case {
    uint32_t ms;
    uint32_t quitValue;
  };
  const Case cases[] = {{0, 0xFFFFFFFFu}, {10000, 10000}, {1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ms);
    ASSERT_EQ(ISE_TBIL_Library::SE_TBILInitialize(m_config), SE::SE_TB_OK);
    SE_Ref<MessageLog> log = Watch();
    ASSERT_EQ(ISE_TBIL_Library::SE_TBILUninitialize(c.ms), SE::SE_TB_OK);
    Message quit;
    ASSERT_TRUE(log->WaitFor(SE_SMMsg::kQuit, quit, nullptr, 0ms));  // delivered before the stop returned
    EXPECT_EQ(quit.value, c.quitValue);
    EXPECT_TRUE(quit.onContext);
  }
}

TEST_F(TBILLibraryTest, WithoutALibraryNothingIsHandedOut) {
  ISE_TBIL* tbil = nullptr;
  EXPECT_EQ(ISE_TBIL_Library::SE_TBILGetInstance(&tbil), SE::SE_TB_FAIL);
  EXPECT_EQ(tbil, nullptr);
  EXPECT_EQ(ISE_TBIL_Library::SE_TBILUninitialize(0), SE::SE_TB_FAIL);
  EXPECT_EQ(CSE_TBIL_Library::SE_GetCurrentContext(), nullptr);
  EXPECT_TRUE(gJournal.empty());

  // An object made while the library ran creates nothing once it has stopped.
  ASSERT_EQ(ISE_TBIL_Library::SE_TBILInitialize(m_config), SE::SE_TB_OK);
  ASSERT_EQ(ISE_TBIL_Library::SE_TBILGetInstance(&tbil), SE::SE_TB_OK);
  SE_Ref<ISE_TBIL> held = SE_Ref<ISE_TBIL>::Adopt(tbil);
  ASSERT_EQ(ISE_TBIL_Library::SE_TBILUninitialize(0), SE::SE_TB_OK);
  ISE_TBDevice* device = nullptr;
  ISE_TBStream* stream = nullptr;
  ISE_SMRequest* discovery = nullptr;
  EXPECT_EQ(held->SE_CreateDevice(&device), SE::SE_TB_FAIL);
  EXPECT_EQ(held->SE_CreateStream(&stream), SE::SE_TB_FAIL);
  EXPECT_EQ(held->SE_DiscoverLocal(nullptr, 1000, nullptr, &discovery, 0, 0), SE::SE_TB_FAIL);
  EXPECT_EQ(device, nullptr);
  EXPECT_EQ(stream, nullptr);
  EXPECT_EQ(discovery, nullptr);
}

TEST_F(TBILLibraryTest, LaterInitialisationsRefreshTheConfigurationCopy) {
  m_config.m_flags = 1;
  m_config.m_proxy.m_host = CSE_UAL_Desc16("10.0.0.1");
  ASSERT_EQ(ISE_TBIL_Library::SE_TBILInitialize(m_config), SE::SE_TB_OK);
  m_config.m_flags = 2;
  m_config.m_proxy.m_host = CSE_UAL_Desc16("10.0.0.2");
  ASSERT_EQ(ISE_TBIL_Library::SE_TBILInitialize(m_config), SE::SE_TB_OK);
  SE_Ref<CSE_TBIL_Library> lib = SE_Ref<CSE_TBIL_Library>::Adopt(CSE_TBIL_Library::SE_GetCurrent());
  ASSERT_TRUE(lib);
  EXPECT_EQ(lib->SE_GetInitCount(), 2);
  _SE_ConfigData copy = lib->SE_GetConfigData();
  EXPECT_EQ(copy.m_flags, 2u);
  EXPECT_EQ(CSE_UAL_Desc8(copy.m_proxy.m_host.Data()), "10.0.0.2");
  EXPECT_EQ(gJournal.size(), 2u);
}

// Many threads initialising at once share one library: the layers start once, every initialisation is
// counted, and the library holds exactly one reference of its own. A holder of the library keeps it alive
// across the last uninitialise, but it is out of reach at once and the next initialisation makes another.
TEST_F(TBILLibraryTest, InitialisationsAtOnceShareOneLibrary) {
  constexpr int kThreads = 8;
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    gJournal.clear();
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::vector<SE::SE_Result> results(kThreads, SE::SE_TB_FAIL);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
      threads.emplace_back([&, i] {
        ready++;
        while (!go.load()) std::this_thread::yield();
        results[i] = ISE_TBIL_Library::SE_TBILInitialize(m_config);
      });
    while (ready.load() < kThreads) std::this_thread::yield();
    go = true;
    for (std::thread& t : threads) t.join();
    for (SE::SE_Result r : results) EXPECT_EQ(r, SE::SE_TB_OK);
    EXPECT_EQ(gJournal, (std::vector<std::string>{"net-init", "decrypter-init"}));
    SE_Ref<CSE_TBIL_Library> lib = SE_Ref<CSE_TBIL_Library>::Adopt(CSE_TBIL_Library::SE_GetCurrent());
    ASSERT_TRUE(lib);
    EXPECT_EQ(lib->SE_GetInitCount(), kThreads);
    EXPECT_EQ(lib->SE_RefCount(), 2);  // its own and ours
    for (int i = 0; i < kThreads; ++i) ASSERT_EQ(ISE_TBIL_Library::SE_TBILUninitialize(0), SE::SE_TB_OK);
    EXPECT_EQ(lib->SE_RefCount(), 1);  // only ours: the last uninitialise gave its own back
    EXPECT_EQ(CSE_TBIL_Library::SE_GetCurrent(), nullptr);
    ISE_TBIL* tbil = nullptr;
    EXPECT_EQ(ISE_TBIL_Library::SE_TBILGetInstance(&tbil), SE::SE_TB_FAIL);
    ASSERT_EQ(ISE_TBIL_Library::SE_TBILInitialize(m_config), SE::SE_TB_OK);
    SE_Ref<CSE_TBIL_Library> next = SE_Ref<CSE_TBIL_Library>::Adopt(CSE_TBIL_Library::SE_GetCurrent());
    EXPECT_NE(next.Get(), lib.Get());
    EXPECT_EQ(lib->SE_GetInitCount(), 0);
    ASSERT_EQ(ISE_TBIL_Library::SE_TBILUninitialize(0), SE::SE_TB_OK);
  }
}

// Two libraries side by side, one per slot: each starts the layers' hooks and an execution context of its own,
// whose thread is not the other's; the objects each hands out make their sessions on that context; stopping
// one (in its written order) leaves the other delivering and the socket layer running until the last stop.
TEST_F(TBILLibraryTest, TwoSlotsHoldTwoLibrariesEachWithItsOwnContext) {
  for (SE::SE_DeviceLibrarySlot& slot : m_slots)
    ASSERT_EQ(ISE_TBIL_Library::SE_TBILInitialize(slot, m_config), SE::SE_TB_OK);
  EXPECT_EQ(gJournal, (std::vector<std::string>{"net-init", "decrypter-init", "net-init", "decrypter-init"}));
  EXPECT_EQ(CSE_TBIL_Library::SE_GetCurrent(), nullptr) << "the default context's library is neither of them";

  SE_Ref<ISE_SMExecContext> contexts[2];
  SE_Ref<MessageLog> logs[2];
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    contexts[i] = SE_Ref<ISE_SMExecContext>::Adopt(CSE_TBIL_Library::SE_GetCurrentContext(m_slots[i]));
    ASSERT_TRUE(contexts[i]);
    logs[i] = SE_Ref<MessageLog>(new MessageLog(contexts[i].Get()));
    ASSERT_EQ(contexts[i]->SE_AddNotify(logs[i].Get()), SE::SE_TB_OK);
    // A device session of this slot's object runs on this slot's context.
    ISE_TBIL* tbil = nullptr;
    ASSERT_EQ(ISE_TBIL_Library::SE_TBILGetInstance(m_slots[i], &tbil), SE::SE_TB_OK);
    SE_Ref<ISE_TBIL> held = SE_Ref<ISE_TBIL>::Adopt(tbil);
    ISE_TBDevice* device = nullptr;
    ASSERT_EQ(held->SE_CreateDevice(&device), SE::SE_TB_OK);
    SE_Ref<ISE_TBDevice> session = SE_Ref<ISE_TBDevice>::Adopt(device);
    auto* impl = dynamic_cast<CSE_TBDevice*>(device);
    ASSERT_NE(impl, nullptr);
    EXPECT_EQ(impl->SE_GetExecContext(), contexts[i].Get());
  }
  EXPECT_NE(contexts[0].Get(), contexts[1].Get());
  // A receiver that asks the second context whether it is current, delivered on the first one's thread.
  SE_Ref<MessageLog> asking(new MessageLog(contexts[1].Get()));
  ASSERT_EQ(contexts[0]->SE_AddNotify(asking.Get()), SE::SE_TB_OK);
  ISE_SMNotify::SParams p;
  p.messageId = 7778;
  ASSERT_EQ(contexts[0]->SE_PostMessage(asking.Get(), p), SE::SE_TB_OK);
  Message seen;
  ASSERT_TRUE(asking->WaitFor(7778, seen));
  EXPECT_FALSE(seen.onContext);
  contexts[0]->SE_RemoveNotify(asking.Get());

  gJournal.clear();
  gWatcher = logs[1].Get();
  ASSERT_EQ(ISE_TBIL_Library::SE_TBILUninitialize(m_slots[1], 10000), SE::SE_TB_OK);
  EXPECT_EQ(gJournal, (std::vector<std::string>{"decrypter-deinit+quit", "net-cleanup+quit"}));
  EXPECT_FALSE(SE_Ref<CSE_TBIL_Library>::Adopt(CSE_TBIL_Library::SE_GetCurrent(m_slots[1])));
  EXPECT_EQ(logs[0]->Count(SE_SMMsg::kQuit), 0u);
  EXPECT_TRUE(Delivers(contexts[0].Get(), logs[0].Get()));
  EXPECT_NE(m_net.Peek(), nullptr) << "the socket layer stays for the other library";

  gJournal.clear();
  gWatcher = logs[0].Get();
  ASSERT_EQ(ISE_TBIL_Library::SE_TBILUninitialize(m_slots[0], 10000), SE::SE_TB_OK);
  EXPECT_EQ(gJournal, (std::vector<std::string>{"decrypter-deinit+quit", "net-cleanup+quit"}));
  EXPECT_EQ(m_net.Peek(), nullptr);
}

// A library whose start of the socket layer failed takes nothing back at its end: the socket layer that
// another library started stays up under that one. (Each stop used to give one start back whether its
// own had succeeded or not, which stopped the other library's socket layer.)
TEST_F(TBILLibraryTest, ALibraryWhoseSocketStartFailedLeavesAnothersSocketLayer) {
  ASSERT_EQ(ISE_TBIL_Library::SE_TBILInitialize(m_slots[0], m_config), SE::SE_TB_OK);
  ASSERT_NE(m_net.Peek(), nullptr);
  m_slots[1].layerHooks = &kFailingNetHooks;
  ASSERT_EQ(ISE_TBIL_Library::SE_TBILInitialize(m_slots[1], m_config), SE::SE_TB_OK);
  ASSERT_EQ(ISE_TBIL_Library::SE_TBILUninitialize(m_slots[1], 0), SE::SE_TB_OK);
  EXPECT_EQ(gJournal, (std::vector<std::string>{"net-init", "decrypter-init", "net-init-failed", "decrypter-init",
                                                "decrypter-deinit-quit"}));
  EXPECT_NE(m_net.Peek(), nullptr);

  ASSERT_EQ(ISE_TBIL_Library::SE_TBILUninitialize(m_slots[0], 0), SE::SE_TB_OK);
  EXPECT_EQ(gJournal.back(), "net-cleanup-quit");
  EXPECT_EQ(m_net.Peek(), nullptr);
}

// The layer hooks are each engine context's (its library slot's): two libraries alive at once, one whose
// socket start fails and one whose does not, each start and stop the layers with their own hooks only.
TEST_F(TBILLibraryTest, EachSlotsLibraryStartsAndStopsTheLayersWithItsOwnHooks) {
  m_slots[0].layerHooks = &kFailingNetHooks;
  ASSERT_EQ(ISE_TBIL_Library::SE_TBILInitialize(m_slots[0], m_config), SE::SE_TB_OK);
  EXPECT_EQ(gJournal, (std::vector<std::string>{"net-init-failed", "decrypter-init"}));
  EXPECT_EQ(m_net.Peek(), nullptr);
  ASSERT_EQ(ISE_TBIL_Library::SE_TBILInitialize(m_slots[1], m_config), SE::SE_TB_OK);
  EXPECT_EQ(gJournal,
            (std::vector<std::string>{"net-init-failed", "decrypter-init", "net-init", "decrypter-init"}));
  EXPECT_NE(m_net.Peek(), nullptr);

  gJournal.clear();
  ASSERT_EQ(ISE_TBIL_Library::SE_TBILUninitialize(m_slots[0], 0), SE::SE_TB_OK);
  EXPECT_EQ(gJournal, (std::vector<std::string>{"decrypter-deinit-quit"}));
  EXPECT_NE(m_net.Peek(), nullptr);
  ASSERT_EQ(ISE_TBIL_Library::SE_TBILUninitialize(m_slots[1], 0), SE::SE_TB_OK);
  EXPECT_EQ(gJournal, (std::vector<std::string>{"decrypter-deinit-quit", "decrypter-deinit-quit",
                                                "net-cleanup-quit"}));
  EXPECT_EQ(m_net.Peek(), nullptr);
  // The default context's library was not touched and keeps its own hooks.
  EXPECT_EQ(CSE_TBIL_Library::DefaultSlot().layerHooks.load(), &kRecordingHooks);
}

// A first initialisation whose execution context cannot be made fails and leaves nothing behind: what it
// started is stopped again, there is no library to uninitialise, and the next initialisation starts the
// library afresh and pairs with one uninitialise. (The count used to stay raised, so no later initialisation
// made a context again.)
TEST_F(TBILLibraryTest, AFailedContextLeavesNothingAndTheNextInitialisationStartsAfresh) {
  m_slots[0].layerHooks = &kFailingContextHooks;
  EXPECT_EQ(ISE_TBIL_Library::SE_TBILInitialize(m_slots[0], m_config), SE::SE_TB_FAIL);
  EXPECT_EQ(gJournal, (std::vector<std::string>{"net-init", "decrypter-init", "context-failed",
                                                "decrypter-deinit-quit", "net-cleanup-quit"}));
  EXPECT_EQ(m_net.Peek(), nullptr);
  EXPECT_EQ(CSE_TBIL_Library::SE_GetCurrent(m_slots[0]), nullptr);
  EXPECT_EQ(CSE_TBIL_Library::SE_GetCurrentContext(m_slots[0]), nullptr);
  EXPECT_EQ(ISE_TBIL_Library::SE_TBILUninitialize(m_slots[0], 0), SE::SE_TB_FAIL);

  gJournal.clear();
  m_slots[0].layerHooks = &kRecordingHooks;
  ASSERT_EQ(ISE_TBIL_Library::SE_TBILInitialize(m_slots[0], m_config), SE::SE_TB_OK);
  EXPECT_EQ(gJournal, (std::vector<std::string>{"net-init", "decrypter-init"}));
  SE_Ref<CSE_TBIL_Library> lib = SE_Ref<CSE_TBIL_Library>::Adopt(CSE_TBIL_Library::SE_GetCurrent(m_slots[0]));
  ASSERT_TRUE(lib);
  EXPECT_EQ(lib->SE_GetInitCount(), 1);
  SE_Ref<ISE_SMExecContext> context =
      SE_Ref<ISE_SMExecContext>::Adopt(CSE_TBIL_Library::SE_GetCurrentContext(m_slots[0]));
  ASSERT_TRUE(context);
  SE_Ref<MessageLog> log(new MessageLog(context.Get()));
  ASSERT_EQ(context->SE_AddNotify(log.Get()), SE::SE_TB_OK);
  EXPECT_TRUE(Delivers(context.Get(), log.Get()));
  gWatcher = log.Get();
  lib.Reset();
  context.Reset();

  // One uninitialise pairs with that initialisation: the library stops and leaves its slot.
  ASSERT_EQ(ISE_TBIL_Library::SE_TBILUninitialize(m_slots[0], 0), SE::SE_TB_OK);
  EXPECT_EQ(gJournal, (std::vector<std::string>{"net-init", "decrypter-init", "decrypter-deinit+quit",
                                                "net-cleanup+quit"}));
  EXPECT_EQ(CSE_TBIL_Library::SE_GetCurrent(m_slots[0]), nullptr);
  EXPECT_EQ(m_net.Peek(), nullptr);
  EXPECT_EQ(ISE_TBIL_Library::SE_TBILUninitialize(m_slots[0], 0), SE::SE_TB_FAIL);
}

class TBILPropertiesTest : public ::testing::Test {
 protected:
  void TearDown() override { ISE_TBIL_Library::SE_TBILUninitialize(0); }
  SE_Ref<ISE_TBIL> Instance(const _SE_ConfigData& config) {
    EXPECT_EQ(ISE_TBIL_Library::SE_TBILInitialize(config), SE::SE_TB_OK);
    ISE_TBIL* t = nullptr;
    EXPECT_EQ(ISE_TBIL_Library::SE_TBILGetInstance(&t), SE::SE_TB_OK);
    return SE_Ref<ISE_TBIL>::Adopt(t);
  }
  static uint32_t Number(ISE_TBIL* t, int32_t id) {
    CSE_SMValue v;
    EXPECT_EQ(t->SE_GetProperty(id, v), SE::SE_TB_OK) << id;
    return v;
  }
  static std::string Text(ISE_TBIL* t, int32_t id) {
    CSE_SMValue v;
    EXPECT_EQ(t->SE_GetProperty(id, v), SE::SE_TB_OK) << id;
    const CSE_UAL_Desc16* s = v;
    return s && s->Data() ? std::string(CSE_UAL_Desc8(s->Data()).Data()) : std::string();
  }
};

TEST_F(TBILPropertiesTest, RangesKindsAndReadOnlyIds) {
  _SE_ConfigData config;
  SE_Ref<ISE_TBIL> t = Instance(config);
  ASSERT_TRUE(t);
  struct Case {
    int32_t id;
    CSE_SMValue value;
    SE::SE_Result result;
    uint32_t readBack;  // for numbers
  };
  const Case cases[] = {
      {101, CSE_SMValue(0u), SE::SE_TB_FAIL, 80},
      {101, CSE_SMValue(70000u), SE::SE_TB_FAIL, 80},
      {101, CSE_SMValue(65535u), SE::SE_TB_OK, 65535},
      {101, CSE_SMValue(CSE_UAL_Desc16("80")), SE::SE_TB_FAIL, 65535},  // wrong kind
      {102, CSE_SMValue(9999u), SE::SE_TB_FAIL, 30000},
      {102, CSE_SMValue(360000u), SE::SE_TB_OK, 360000},
      {102, CSE_SMValue(360001u), SE::SE_TB_FAIL, 360000},
      {103, CSE_SMValue(999u), SE::SE_TB_FAIL, 3000},
      {103, CSE_SMValue(16000u), SE::SE_TB_OK, 16000},
      {105, CSE_SMValue(8080u), SE::SE_TB_OK, 8080},
      {109, CSE_SMValue(65536u), SE::SE_TB_FAIL, 0},
      {113, CSE_SMValue(1u), SE::SE_TB_UNKNOWN_PROPERTY, 384},
      {114, CSE_SMValue(1u), SE::SE_TB_UNKNOWN_PROPERTY, 20480},
      {115, CSE_SMValue(1u), SE::SE_TB_UNKNOWN_PROPERTY, 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(t->SE_SetProperty(c.id, c.value), c.result);
    EXPECT_EQ(Number(t.Get(), c.id), c.readBack);
  }
  for (int32_t id : {99, 116, 1000}) {
    SCOPED_TRACE(id);
    CSE_SMValue v;
    EXPECT_EQ(t->SE_GetProperty(id, v), SE::SE_TB_UNKNOWN_PROPERTY);
    EXPECT_EQ(t->SE_SetProperty(id, CSE_SMValue(1u)), SE::SE_TB_UNKNOWN_PROPERTY);
  }
  EXPECT_EQ(t->SE_SetProperty(112, CSE_SMValue(CSE_UAL_Desc16("player one"))), SE::SE_TB_OK);
  EXPECT_EQ(Text(t.Get(), 112), "player one");
  EXPECT_EQ(t->SE_SetProperty(112, CSE_SMValue(5u)), SE::SE_TB_FAIL);
  EXPECT_EQ(Text(t.Get(), 112), "player one");
  EXPECT_EQ(Text(t.Get(), 100), std::string(SE_UAL::SE_Settings::Get(SE_UAL::SE_SettingKey::LookupHost).Data()));
}

TEST_F(TBILPropertiesTest, EnumerationAndInterfaces) {
  _SE_ConfigData config;
  SE_Ref<ISE_TBIL> t = Instance(config);
  for (int32_t pos = 0; pos < 16; ++pos) {
    int32_t id = -1;
    EXPECT_EQ(t->SE_EnumProperties(pos, id), SE::SE_TB_OK);
    EXPECT_EQ(id, 100 + pos);
  }
  for (int32_t pos : {16, -1, 1000}) {
    int32_t id = 42;
    EXPECT_EQ(t->SE_EnumProperties(pos, id), SE::SE_TB_FAIL);
    EXPECT_EQ(id, 42);
  }
  for (uint32_t iid : {0u, 1u, 103u}) {
    void* out = nullptr;
    EXPECT_EQ(t->SE_GetOtherInterface(iid, &out), SE::SE_TB_OK) << iid;
    ASSERT_NE(out, nullptr);
    t->ReleaseRef();  // the reference the query added
  }
  void* out = nullptr;
  EXPECT_EQ(t->SE_GetOtherInterface(102, &out), SE::SE_TB_FAIL);
}

TEST_F(TBILPropertiesTest, ProxiesComeFromTheConfigurationAndAPortOfZeroIsNotTaken) {
  _SE_ConfigData config;
  config.m_proxy.m_host = CSE_UAL_Desc16("127.0.0.9");
  config.m_proxy.m_port = 0;
  config.m_proxy.m_user = CSE_UAL_Desc16("pu");
  config.m_httpData.m_proxy.m_host = CSE_UAL_Desc16("127.0.0.8");
  config.m_httpData.m_proxy.m_port = 3128;
  config.m_httpData.m_proxy.m_password = CSE_UAL_Desc16("hp");
  SE_Ref<ISE_TBIL> t = Instance(config);
  EXPECT_EQ(Text(t.Get(), 104), "127.0.0.9");
  EXPECT_EQ(Number(t.Get(), 105), 0u);
  EXPECT_EQ(Text(t.Get(), 106), "pu");
  EXPECT_EQ(Text(t.Get(), 107), "");
  EXPECT_EQ(Text(t.Get(), 108), "127.0.0.8");
  EXPECT_EQ(Number(t.Get(), 109), 3128u);
  EXPECT_EQ(Text(t.Get(), 111), "hp");
  auto* impl = dynamic_cast<CSE_TBIL*>(t.Get());
  ASSERT_NE(impl, nullptr);
  EXPECT_EQ(impl->SE_GetChangeMask(), 0u);
  EXPECT_EQ(t->SE_SetProperty(101, CSE_SMValue(80u)), SE::SE_TB_OK);  // unchanged value
  EXPECT_EQ(impl->SE_GetChangeMask(), 0u);
  EXPECT_EQ(t->SE_SetProperty(101, CSE_SMValue(81u)), SE::SE_TB_OK);
  EXPECT_EQ(impl->SE_GetChangeMask(), 1u);

  // Two objects are separate, with the same settings.
  ISE_TBIL* other = nullptr;
  ASSERT_EQ(ISE_TBIL_Library::SE_TBILGetInstance(&other), SE::SE_TB_OK);
  SE_Ref<ISE_TBIL> second = SE_Ref<ISE_TBIL>::Adopt(other);
  EXPECT_NE(second.Get(), t.Get());
  EXPECT_EQ(Number(second.Get(), 101), 80u);
  EXPECT_EQ(Text(second.Get(), 104), "127.0.0.9");
}

}  // namespace
