// The device session's analytics object on its own: its narrow side of the session is a small double, its
// field set the recording one, and the stream statistics run on the manual clock.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "DeviceSessionSupport.h"
#include "OSAL/Clock.h"
#include "TBIL/Session/MsgHeader.h"
#include "TBIL/Session/TBDeviceAnalytics.h"
#include "UAL/ByteReader.h"

namespace {

using SE_TBTest::RecordingFields;

// The session's side: counts what the object asks of it. When the measurement completes it reads the object
// back, which would hang if the object still held its lock while calling out.
class AnalyticsHostDouble final : public ISE_TBDeviceAnalyticsHost {
 public:
  void PingForRoundTrip() override { ++pings; }
  void OnRoundTripMeasured() override {
    ++measured;
    if (analytics) {
      averageAtEvent = analytics->RoundTripAverage();
      measuringAtEvent = analytics->IsMeasuringRoundTrip();
    }
  }

  CSE_TBDeviceAnalytics* analytics = nullptr;
  std::atomic<int> pings{0};
  std::atomic<int> measured{0};
  uint32_t averageAtEvent = 0;
  bool measuringAtEvent = true;
};

class DeviceAnalyticsTest : public ::testing::Test {
 protected:
  DeviceAnalyticsTest() : m_analytics(m_host) { m_host.analytics = &m_analytics; }

  // Gives the object a recording field set with logging on or off.
  RecordingFields& Fields(uint8_t enabled = 1) {
    m_fields = SE_Ref<RecordingFields>(new RecordingFields);
    m_fields->enabled = enabled;
    m_analytics.SetFieldSet(m_fields.Get());
    return *m_fields;
  }

  AnalyticsHostDouble m_host;
  CSE_TBDeviceAnalytics m_analytics;
  SE_Ref<RecordingFields> m_fields;
};

// A device event 29 as the session hands it on: header and payload, the payload's length in the header.
std::vector<uint8_t> Event29(uint32_t resolution, uint16_t rate, uint32_t payload = 8) {
  std::vector<uint8_t> bytes(_tsSMTL_MsgHeader::kSize + payload, 0);
  _tsSMTL_MsgHeader h;
  h.kind = _tsSMTL_MsgHeader::kKindShort;
  h.type = 101;
  h.status = 29;
  h.lengthWord = payload;
  SE_WriteMsgHeader(h, bytes.data());
  if (payload >= 4) SE_StoreLE32(bytes.data() + _tsSMTL_MsgHeader::kSize, resolution);
  if (payload >= 6) SE_StoreLE16(bytes.data() + _tsSMTL_MsgHeader::kSize + 4, rate);
  return bytes;
}

using FieldValue = RecordingFields::Value;
using FieldMap = std::map<int32_t, FieldValue>;

TEST_F(DeviceAnalyticsTest, RoundTripMeasurement) {
  // Start and Stop are the measurement's own calls; any other entry is one ping's outcome (0: it failed).
  constexpr int64_t kStart = -1, kStop = -2;
  struct Case {
    const char* name;
    std::vector<int64_t> steps;
    uint32_t average;
    int measured;
    bool measuring;
  };
  const Case cases[] = {
      {"three answers", {kStart, 40, 60, 80}, 60, 1, false},
      {"a failed ping counts as 0 ms", {kStart, 90, 0, 30}, 40, 1, false},
      {"running average truncates", {kStart, 10, 0, 0}, 3, 1, false},
      {"two of three", {kStart, 40, 60}, 50, 0, true},
      {"samples after the third are not counted", {kStart, 40, 60, 80, 1000, 1000}, 60, 1, false},
      {"no measurement: samples ignored", {50, 60, 70}, 0, 0, false},
      {"a stop ends it without an event", {kStart, 40, kStop, 60, 80}, 40, 0, false},
      {"a new start begins again from 0", {kStart, 10, 20, kStart, 100, 100, 100}, 100, 1, false},
      {"two measurements, two events (truncating: 7, 7, 7)", {kStart, 1, 2, 3, kStart, 7, 8, 9}, 7, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AnalyticsHostDouble host;
    CSE_TBDeviceAnalytics analytics(host);
    host.analytics = &analytics;
    int starts = 0;
    for (int64_t step : c.steps) {
      if (step == kStart) {
        analytics.StartRoundTrip();
        ++starts;
        // Each start asks for one ping and reads 0 until samples come.
        EXPECT_EQ(analytics.RoundTripAverage(), 0u);
        EXPECT_TRUE(analytics.IsMeasuringRoundTrip());
      } else if (step == kStop) {
        analytics.StopRoundTrip();
      } else {
        analytics.OnRoundTripSample(static_cast<uint32_t>(step));
      }
    }
    EXPECT_EQ(host.pings.load(), starts);
    EXPECT_EQ(host.measured.load(), c.measured);
    EXPECT_EQ(analytics.RoundTripAverage(), c.average);
    EXPECT_EQ(analytics.IsMeasuringRoundTrip(), c.measuring);
    if (c.measured > 0) {
      // The event comes once the average is final and the measurement is over.
      EXPECT_EQ(host.averageAtEvent, c.average);
      EXPECT_FALSE(host.measuringAtEvent);
    }
  }
}

TEST_F(DeviceAnalyticsTest, FieldSetAndEncryptionScheme) {
  // Without a field set nothing is written and nothing fails.
  m_analytics.LogEncrScheme(0);
  m_analytics.LogField(5608, CSE_SMValue(1u));
  EXPECT_FALSE(m_analytics.Enabled());
  EXPECT_FALSE(m_analytics.FieldSet());

  struct Case {
    const char* name;
    uint8_t enabled;
    uint32_t scheme;
    const char* text;
  };
  const Case cases[] = {
      {"none", 1, 0, "STRM_ENCR_ASF_DISABLE"},
      {"tea frame", 1, 1, "STRM_ENCR_ASF_TAVRA_TEA_FRAME_IFRAME"},
      {"gap in the table", 1, 3, "unknown"},
      {"aes", 1, 4, "STRM_ENCR_ASF_TAVRA_AES128ECB_ASF_PAYLOAD"},
      {"last named", 1, 11, "STRM_ENCR_ASF_MAX"},
      {"past the table", 1, 12, "unknown"},
      {"largest code", 1, 0xFFFFFFFFu, "unknown"},
      // The scheme is written whenever there is a field set, logging on or not.
      {"logging off", 0, 4, "STRM_ENCR_ASF_TAVRA_AES128ECB_ASF_PAYLOAD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingFields& f = Fields(c.enabled);
    EXPECT_EQ(m_analytics.Enabled(), c.enabled != 0);
    m_analytics.LogEncrScheme(c.scheme);
    EXPECT_EQ(f.writes, 1);
    EXPECT_EQ(std::get<std::string>(f.Fields().at(5617)), c.text);
  }
  // A null field set keeps the one held.
  RecordingFields& kept = Fields();
  m_analytics.SetFieldSet(nullptr);
  EXPECT_EQ(m_analytics.FieldSet().Get(), static_cast<ISE_LogAnalytics*>(&kept));
}

TEST_F(DeviceAnalyticsTest, EncodeParamsOnlyWhileLoggingIsOn) {
  struct Case {
    const char* name;
    uint8_t enabled;
    _tsSE_AnalyticsEncParams params;
    int writes;
    const char* resolution;
  };
  const Case cases[] = {
      {"on", 1, {1, 32, 34, 12, 7}, 4, "1280x720"},
      {"highest named code", 1, {1, 32, 34, 17, 7}, 4, "360x270"},
      {"code 18 is not asked for", 1, {1, 32, 34, 18, 7}, 4, "unknown"},
      {"video off", 1, {0, 16, 16, 0, 2}, 4, "video_disable"},
      {"off", 0, {1, 32, 34, 12, 7}, 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingFields& f = Fields(c.enabled);
    m_analytics.LogEncodeParams(c.params);
    EXPECT_EQ(f.writes, c.writes);
    if (c.resolution) EXPECT_EQ(std::get<std::string>(f.Fields().at(5582)), c.resolution);
  }
  m_analytics.SetRequestedResolution(12);
  EXPECT_EQ(m_analytics.RequestedResolution(), 12u);
}

TEST_F(DeviceAnalyticsTest, StreamStatisticsOnTheManualClock) {
  // Each step moves the engine clock by `seconds`, then does its action; the fields it wrote are checked
  // whole. Rates are as the device reports them; field 5596 is the accumulated rate-seconds / 8.
  enum Action { kSample, kReset, kRestart };
  struct Step {
    const char* name;
    uint32_t seconds;
    Action action;
    uint32_t resolution;
    uint16_t rate;
    FieldMap expected;
  };
  const std::string r720 = "1280x720", r416 = "720x416";
  const Step steps[] = {
      {"a reset without a sample writes nothing", 0, kReset, 0, 0, {}},
      {"the first sample", 0, kSample, 18, 1200,
       {{5606, 1200u}, {5601, 1200u}, {5596, 0u}, {5604, r416}, {5607, r416}}},
      {"two seconds later", 2, kSample, 12, 800, {{5606, 800u}, {5601, 1200u}, {5596, 300u}, {5607, r720}}},
      {"a code without a name", 3, kSample, 99, 400, {{5606, 400u}, {5601, 960u}, {5596, 600u}}},
      {"the closing record", 5, kReset, 0, 0, {{5595, 10u}, {5601, 680u}, {5596, 850u}}},
      {"nothing left to close", 4, kReset, 0, 0, {}},
      {"a new stream's first sample", 7, kSample, 1, 500,
       {{5606, 500u}, {5601, 500u}, {5596, 0u}, {5604, std::string("320x240")}, {5607, std::string("320x240")}}},
      {"an open restarts the statistics", 1, kRestart, 0, 0, {}},
      // The previous stream's 500 for two seconds must not count in the new one.
      {"the next first sample starts from nothing", 1, kSample, 2, 100,
       {{5606, 100u}, {5601, 100u}, {5596, 0u}, {5604, std::string("160x120")}, {5607, std::string("160x120")}}},
      {"its closing record", 4, kReset, 0, 0, {{5595, 4u}, {5601, 100u}, {5596, 50u}}},
  };
  RecordingFields& f = Fields();
  SE_OSAL::SE_ManualClock clock;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    f.Clear();
    clock.Advance(std::chrono::seconds(s.seconds));
    if (s.action == kSample) {
      const std::vector<uint8_t> event = Event29(s.resolution, s.rate);
      m_analytics.LogHTTPStreamDetails(event.data(), static_cast<uint32_t>(event.size()));
    } else if (s.action == kReset) {
      m_analytics.ResetHTTPStreamData();
    } else {
      m_analytics.RestartStreamStatistics();
    }
    EXPECT_EQ(f.Fields(), s.expected);
  }
}

TEST_F(DeviceAnalyticsTest, ShortOrBrokenEventsAreNotSamples) {
  struct Case {
    const char* name;
    uint32_t payload;    // the length the header announces and the bytes that follow it
    uint32_t available;  // how many of the bytes are handed over (0: all)
    bool sample;
  };
  const Case cases[] = {
      {"whole", 8, 0, true},
      {"rate is the last field", 6, 0, true},
      {"no rate", 5, 0, false},
      {"header announces more than arrived", 8, 32 + 5, false},
      {"header only", 0, 0, false},
      {"less than a header", 8, 31, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingFields& f = Fields();
    const std::vector<uint8_t> event = Event29(12, 640, c.payload);
    m_analytics.LogHTTPStreamDetails(event.data(), c.available ? c.available : static_cast<uint32_t>(event.size()));
    EXPECT_EQ(f.Fields().count(5606), c.sample ? 1u : 0u);
    if (c.sample) EXPECT_EQ(std::get<uint32_t>(f.Fields().at(5606)), 640u);
    m_analytics.ResetHTTPStreamData();
  }
  RecordingFields& f = Fields();
  m_analytics.LogHTTPStreamDetails(nullptr, 40);
  EXPECT_EQ(f.writes, 0);
}

TEST_F(DeviceAnalyticsTest, SamplesResetsAndMeasurementsFromSeveralThreads) {
  // The device's context adds samples and answers pings while the engine's thread stops the stream and
  // the player starts measurements and swaps the field set: bounded rounds, each thread at full pace.
  constexpr int kRounds = 400;
  RecordingFields& first = Fields();
  SE_Ref<RecordingFields> second(new RecordingFields);
  const std::vector<uint8_t> event = Event29(12, 900);
  std::vector<std::thread> threads;
  threads.emplace_back([&] {
    for (int i = 0; i < kRounds; ++i) m_analytics.LogHTTPStreamDetails(event.data(), static_cast<uint32_t>(event.size()));
  });
  threads.emplace_back([&] {
    for (int i = 0; i < kRounds; ++i) m_analytics.ResetHTTPStreamData();
  });
  threads.emplace_back([&] {
    for (int i = 0; i < kRounds; ++i) {
      if (i % 4 == 0) m_analytics.StartRoundTrip();
      m_analytics.OnRoundTripSample(static_cast<uint32_t>(i));
    }
  });
  threads.emplace_back([&] {
    for (int i = 0; i < kRounds; ++i) {
      m_analytics.SetFieldSet(i % 2 ? static_cast<ISE_LogAnalytics*>(second.Get()) : &first);
      m_analytics.LogEncrScheme(0);
    }
  });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(m_host.pings.load(), kRounds / 4);
  // Every start was followed by four samples: each measurement ended with its third.
  EXPECT_EQ(m_host.measured.load(), kRounds / 4);
  EXPECT_FALSE(m_analytics.IsMeasuringRoundTrip());
  EXPECT_GT(first.writes + second->writes, 0);
}

}  // namespace
