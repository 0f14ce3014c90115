// The local server's media reader over the controller and a real folder library (photos and a video made
// by the ffmpeg program, JPEG through libjpeg): media paths to items, the playlist gate, lengths and reads
// of the three byte sources, the four-entry cache of re-encodings and concurrent connections.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/ScopedTimeZone.h"
#include "C2P2/C2P2MediaObject.h"
#include "C2P2/C2P2Results.h"
#include "C2P2/C2P2TestSupport.h"
#include "Engine/EngineContext.h"
#include "HttpServer/HttpServer.h"
#include "Json/KeyValueSet.h"
#include "ViVavid/C2P2FileReader.h"
#include "ViVavid/CopyToPlayToController.h"
#include "app/ViVavid/FileReaderFixture.h"
#include "photos/PhotoFixtures.h"
#include "platform/photos/AssetsLibrary.h"
#include "platform/photos/MediaDecode.h"
#include "ui/UiFixture.h"

namespace {

using namespace std::chrono_literals;
using Photo_Test::LibraryFolder;
using Photo_Test::Media;
using Photo_Test::ReadBytes;

constexpr SE::SE_Result kUnknown = SE_C2P2::SE_C2P2_BAD_ARG;  // 0x80190001
const std::string kSecret = "TOP-SECRET-BESIDE-THE-LIBRARY";

class C2P2FileReaderTest : public NUI_Test::FileReaderTest {
 protected:
  void SetUp() override {
    PL_Test::UiTest::SetUp();
    ASSERT_TRUE(Media::Get().ok) << "the ffmpeg program could not make the test media";
    // Five photos and a video in the saved-photos album; one photo in another album, never listed.
    for (const char* name : {"a.jpg", "b.jpg", "c.png", "d.jpg", "e.jpg"})
      m_folder.Put("saved", "Camera Roll", name, std::string(name).find(".png") != std::string::npos ? Media::Get().png : Media::Get().jpg);
    m_folder.Put("saved", "Camera Roll", "v.mp4", Media::Get().video5);
    m_folder.Put("albums", "Other", "x.jpg", Media::Get().jpg);
    // Secrets beside the library's albums and beside its root.
    Photo_Test::WriteBytes(m_folder.Root() + "/secret.txt", std::vector<uint8_t>(kSecret.begin(), kSecret.end()));
    Photo_Test::WriteBytes(m_folder.Root() + "/saved/secret.txt", std::vector<uint8_t>(kSecret.begin(), kSecret.end()));
    OpenLibrary(2, 5, 1);
    if (HasFatalFailure()) return;
    // Every item of the saved-photos album is on the playlist; the other album's photo is not.
    m_other = m_controller->mMediaAssetsModel()->GetMediaAssetsForAssetGroup(m_groups[1].Get(), 0).value_or(MediaAssetList());
    ASSERT_EQ(m_other.size(), 1u);
  }

  uint64_t Length(const std::string& path) { return m_reader->SE_GetFileLength(CSE_UAL_Desc8(path.c_str())); }
  SE::SE_Result Read(const std::string& path, uint64_t offset, uint64_t& length, uint8_t* buffer) {
    return m_reader->SE_ReadFileData(CSE_UAL_Desc8(path.c_str()), offset, length, buffer);
  }
  // Length first, then chunks of 1000 bytes, as the server does; stops at the first failed read.
  std::vector<uint8_t> Fetch(const std::string& path) { return FetchInChunks(path, 1000); }
  std::string FileOf(const PL::Ref<MediaAssetMetaData>& item) { return item->mMediaAsset->File().path; }
  std::vector<int32_t> CacheKeys() {
    PL::MonitorGuard g(m_controller->Lock());
    std::vector<int32_t> keys;
    for (const auto& [k, v] : m_controller->mAssetBufferDic) keys.push_back(k);
    return keys;
  }

  MediaAssetList m_other;
};

bool ContainsSecret(const std::vector<uint8_t>& bytes) {
  return std::search(bytes.begin(), bytes.end(), kSecret.begin(), kSecret.end()) != bytes.end();
}

// Malformed or mismatched media paths name nothing: length 0 and 0x80190001 on read, with nothing copied.
TEST_F(C2P2FileReaderTest, BadPathsAreUnknown) {
  const std::string a = m_photos[0]->mMediaAssetURL;  // "<id>/0/photo/0/a.jpg"
  ASSERT_EQ(a, std::to_string(m_photos[0]->mMediaAssetIndex) + "/0/photo/0/a.jpg");
  const std::string id = std::to_string(m_photos[0]->mMediaAssetIndex);
  const std::vector<std::string> bad = {
      "",
      id + "/0/photo/0",                     // four parts
      id + "/0/photo/0/a.jpg/thumbnail/x",   // seven parts
      id + "/0/photo/0/a.jpg/other",         // a sixth part that is not "thumbnail"
      "+" + id + "/0/photo/0/a.jpg",         // signed
      id + "/-0/photo/0/a.jpg",
      id + "/0/photo/-1/a.jpg",
      id + "x/0/photo/0/a.jpg",              // junk
      " " + id + "/0/photo/0/a.jpg",
      id + "/0x0/photo/0/a.jpg",
      id + "/0/photo/4294967296/a.jpg",      // huge numbers
      "99999999999999999999/0/photo/0/a.jpg",
      id + "/0/photo/2147483648/a.jpg",
      id + "/99/photo/0/a.jpg",              // place past the album's end
      std::to_string(m_photos[1]->mMediaAssetIndex) + "/0/photo/0/a.jpg",  // file id not at that place
      id + "/0/video/0/a.jpg",               // the video list
      id + "/0/unknown/0/a.jpg",
      id + "/0/photo/2/a.jpg",               // no such album
      m_other[0]->mMediaAssetURL,            // a library item not on the playlist
      m_other[0]->mMediaAssetURL + "/thumbnail",
      id + "/0/photo/0/../../../secret.txt",  // traversal in the name part splits into more parts
      "../secret.txt",
  };
  for (const std::string& path : bad) {
    SCOPED_TRACE(path);
    EXPECT_EQ(Length(path), 0u);
    uint8_t buffer[64] = {};
    uint64_t n = sizeof buffer;
    EXPECT_EQ(Read(path, 0, n, buffer), kUnknown);
    EXPECT_EQ(n, 0u);
    bool thumbnail = true;
    EXPECT_FALSE(m_reader->mediaAssetForURL(path, &thumbnail));
    EXPECT_FALSE(thumbnail);
    ISE_KeyValueSet* info = reinterpret_cast<ISE_KeyValueSet*>(1);
    EXPECT_EQ(m_reader->SE_ReadFileInfo(CSE_UAL_Desc8(path.c_str()), info), kUnknown);
    EXPECT_EQ(info, nullptr);
  }
  // The name part is never used: encoded dots or a different name still give the item's own bytes, never
  // a file beside the library.
  const std::vector<uint8_t> own = ReadBytes(FileOf(m_photos[0]));
  for (const char* name : {"..%2F..%2Fsecret.txt", "%2E%2E%2Fsecret.txt", "secret.txt", "..", ""}) {
    const std::string path = id + "/0/photo/0/" + name;
    SCOPED_TRACE(path);
    const std::vector<uint8_t> got = Fetch(path);
    EXPECT_EQ(got, own);
    EXPECT_FALSE(ContainsSecret(got));
  }
}

// Items of the playlist are served as their own bytes with bounded reads; the thumbnail flag takes any
// case; once the playlist is emptied (the session closed) nothing is served.
TEST_F(C2P2FileReaderTest, PlaylistItemsAndBoundedReads) {
  m_controller->setMCurrentMediaSessionType(EMediaSessionCopyTo);
  for (const auto& item : {m_photos[0], m_photos[2], m_videos[0]}) {
    SCOPED_TRACE(item->mMediaAssetURL);
    const std::vector<uint8_t> own = ReadBytes(FileOf(item));
    ASSERT_FALSE(own.empty());
    EXPECT_EQ(Length(item->mMediaAssetURL), own.size());
    EXPECT_EQ(Fetch(item->mMediaAssetURL), own);
    EXPECT_FALSE(m_controller->mIsDownsizeAvailable);
  }
  const PL::Ref<MediaAssetMetaData> item = m_photos[3];
  const std::vector<uint8_t> own = ReadBytes(FileOf(item));
  const std::string path = item->mMediaAssetURL;
  std::vector<uint8_t> buffer(own.size() + 100);

  // A read that would pass the end is cut there; one at or past the end fails and copies nothing.
  struct Case {
    uint64_t offset, length;
    SE::SE_Result result;
    uint64_t copied;
  };
  const uint64_t size = own.size();
  const Case cases[] = {
      {0, 10, SE_C2P2::SE_C2P2_OK, 10},
      {size - 10, 100, SE_C2P2::SE_C2P2_OK, 10},
      {size - 1, 1, SE_C2P2::SE_C2P2_OK, 1},
      {size, 10, SE_C2P2::SE_C2P2_FAIL, 0},
      {size + 1000, 10, SE_C2P2::SE_C2P2_FAIL, 0},
      {UINT64_MAX, 10, SE_C2P2::SE_C2P2_FAIL, 0},
      {0, 0, SE_C2P2::SE_C2P2_FAIL, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.offset) + "+" + std::to_string(c.length));
    uint64_t n = c.length;
    EXPECT_EQ(Read(path, c.offset, n, buffer.data()), c.result);
    EXPECT_EQ(n, c.copied);
    if (c.copied) {
      EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + n, own.begin() + c.offset));
    }
  }
  // A read at a non-zero offset records the item's place for the viewer.
  EXPECT_EQ(m_controller->mLastFetchedAssetIndex, item->mMediaAssetRelativeIndex);

  // The whole item's information: its date in properties 2 and 3.
  ISE_KeyValueSet* info = nullptr;
  EXPECT_TRUE(SE::SE_Succeeded(m_reader->SE_ReadFileInfo(CSE_UAL_Desc8(path.c_str()), info)));
  ASSERT_TRUE(info);
  SE_Ref<ISE_KeyValueSet> held = SE_Ref<ISE_KeyValueSet>::Adopt(info);
  for (uint32_t key : {2u, 3u}) {
    CSE_UAL_Desc8 date;
    EXPECT_TRUE(SE::SE_Succeeded(info->GetKeyValue(key, date)));
    EXPECT_EQ(std::string(date.Data(), date.Length()), CUIC2P2FileReader::FormatAssetDate(item->mMediaAssetDate));
  }

  // Thumbnail, in any case: a JPEG of at most 150 points a side, the same each time.
  const std::vector<uint8_t> thumb = Fetch(path + "/thumbnail");
  ASSERT_FALSE(thumb.empty());
  EXPECT_EQ(Fetch(path + "/THUMBNAIL"), thumb);
  PL::DecodedImage picture;
  ASSERT_TRUE(PL::DecodeJpeg(thumb.data(), thumb.size(), &picture));
  EXPECT_LE(std::max(picture.width, picture.height), PL::Asset::kAspectThumbnailSide);
  info = reinterpret_cast<ISE_KeyValueSet*>(1);
  EXPECT_EQ(m_reader->SE_ReadFileInfo(CSE_UAL_Desc8((path + "/thumbnail").c_str()), info), SE_C2P2::SE_C2P2_FAIL);
  EXPECT_EQ(info, nullptr);

  // A file removed between the length request and a read: the read fails (the transfer ends).
  EXPECT_EQ(Length(m_photos[4]->mMediaAssetURL), ReadBytes(FileOf(m_photos[4])).size());
  m_folder.Remove("saved", "Camera Roll", "e.jpg");
  uint64_t n = 100;
  EXPECT_EQ(Read(m_photos[4]->mMediaAssetURL, 0, n, buffer.data()), SE_C2P2::SE_C2P2_FAIL);
  EXPECT_EQ(n, 0u);

  // The session closed: its playlist is gone and so is every item.
  {
    PL::MonitorGuard g(m_controller->Lock());
    m_controller->mSelectedAssetPlaylist.clear();
  }
  EXPECT_EQ(Length(path), 0u);
  n = 10;
  EXPECT_EQ(Read(path, 0, n, buffer.data()), kUnknown);
  EXPECT_EQ(Length(path + "/thumbnail"), 0u);
}

// Play-to sends photos as their re-encoding: the length is the cached JPEG's, every read comes from the
// cache, and a fifth distinct photo makes room by the rule (moving forward drops the smallest key, moving
// backward the largest).
TEST_F(C2P2FileReaderTest, PlayToReencodingsAndTheirCache) {
  m_controller->setMCurrentMediaSessionType(EMediaSessionPlayTo);
  const PL::Ref<MediaAssetMetaData> first = m_photos[0];
  const uint64_t length = Length(first->mMediaAssetURL);
  EXPECT_TRUE(m_controller->mIsDownsizeAvailable);
  const std::vector<uint8_t> cached = Cached(first->mMediaAssetIndex);
  ASSERT_EQ(length, cached.size());
  EXPECT_NE(cached, ReadBytes(FileOf(first)));
  PL::DecodedImage picture;
  EXPECT_TRUE(PL::DecodeJpeg(cached.data(), cached.size(), &picture));
  EXPECT_EQ(Fetch(first->mMediaAssetURL), cached);
  // Reads come from the cache even when the file went away.
  m_folder.Remove("saved", "Camera Roll", "a.jpg");
  EXPECT_EQ(Fetch(first->mMediaAssetURL), cached);
  std::vector<uint8_t> buffer(64);
  uint64_t n = 64;
  EXPECT_EQ(Read(first->mMediaAssetURL, length - 5, n, buffer.data()), SE_C2P2::SE_C2P2_OK);
  EXPECT_EQ(n, 5u);
  n = 64;
  EXPECT_EQ(Read(first->mMediaAssetURL, length, n, buffer.data()), SE_C2P2::SE_C2P2_FAIL);
  EXPECT_EQ(n, 0u);

  std::vector<int32_t> ids;
  for (const auto& p : m_photos) ids.push_back(p->mMediaAssetIndex);
  for (int i = 1; i < 4; ++i) EXPECT_GT(Length(m_photos[i]->mMediaAssetURL), 0u);
  EXPECT_EQ(CacheKeys(), (std::vector<int32_t>{ids[0], ids[1], ids[2], ids[3]}));
  EXPECT_GT(Length(m_photos[4]->mMediaAssetURL), 0u);  // forward: the smallest goes
  EXPECT_EQ(CacheKeys(), (std::vector<int32_t>{ids[1], ids[2], ids[3], ids[4]}));
  // Backward: the largest goes. (The first file is gone, so photo 1 stands in below the smallest key.)
  {
    PL::MonitorGuard g(m_controller->Lock());
    m_controller->mAssetBufferDic.erase(ids[1]);
    m_controller->mAssetBufferDic[ids[4] + 100] = {1, 2, 3};
  }
  EXPECT_GT(Length(m_photos[1]->mMediaAssetURL), 0u);
  EXPECT_EQ(CacheKeys(), (std::vector<int32_t>{ids[1], ids[2], ids[3], ids[4]}));
  // Copy-to serves the photo's own bytes.
  m_controller->setMCurrentMediaSessionType(EMediaSessionCopyTo);
  EXPECT_EQ(Length(m_photos[2]->mMediaAssetURL), ReadBytes(FileOf(m_photos[2])).size());
  EXPECT_FALSE(m_controller->mIsDownsizeAvailable);
}

using SE_Test::ScopedTimeZone;

// The information answer gives the item's date in the local time zone, with the zone's short name.
TEST_F(C2P2FileReaderTest, InformationDateIsLocalTime) {
  m_controller->setMCurrentMediaSessionType(EMediaSessionCopyTo);
  const PL::Ref<MediaAssetMetaData> item = m_photos[1];
  const std::string path = item->mMediaAssetURL;
  const struct {
    const char* tz;
    double date;
    const char* text;
  } cases[] = {
      {"UTC0", 1700000000, "Tue, 14 Nov 2023 22:13:20 UTC"},
      {"XST-5:30", 1700000000, "Wed, 15 Nov 2023 03:43:20 XST"},  // east of Greenwich: the next day
      {"YST+8", 1700000000, "Tue, 14 Nov 2023 14:13:20 YST"},
      {"EST5EDT,M3.2.0,M11.1.0", 1690000000, "Sat, 22 Jul 2023 00:26:40 EDT"},  // summer time
      {"EST5EDT,M3.2.0,M11.1.0", 1700000000, "Tue, 14 Nov 2023 17:13:20 EST"},
      {"<+0845>-8:45", 0, "Thu, 01 Jan 1970 08:45:00 +0845"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tz);
    ScopedTimeZone zone(c.tz);
    {
      PL::MonitorGuard g(m_controller->Lock());
      item->mMediaAssetDate = c.date;
    }
    EXPECT_EQ(CUIC2P2FileReader::FormatAssetDate(c.date), c.text);
    ISE_KeyValueSet* info = nullptr;
    ASSERT_TRUE(SE::SE_Succeeded(m_reader->SE_ReadFileInfo(CSE_UAL_Desc8(path.c_str()), info)));
    ASSERT_TRUE(info);
    SE_Ref<ISE_KeyValueSet> held = SE_Ref<ISE_KeyValueSet>::Adopt(info);
    for (uint32_t key : {2u, 3u}) {
      CSE_UAL_Desc8 date;
      EXPECT_TRUE(SE::SE_Succeeded(info->GetKeyValue(key, date)));
      EXPECT_EQ(std::string(date.Data(), date.Length()), c.text);
    }
  }
}

TEST(C2P2FileReaderEviction, KeyToEvict) {
  struct Case {
    std::vector<int32_t> keys;
    int32_t key, dropped;
  };
  const Case cases[] = {
      {{1, 3, 5, 7}, 9, 1},  // above the largest: the smallest
      {{1, 3, 5, 7}, 0, 7},  // below the smallest: the largest
      {{1, 3, 5, 7}, 4, 1},  // in between: the smallest
      {{1, 3, 5, 7}, 8, 1},
      {{2, 3, 4, 5}, 1, 5},
  };
  for (const Case& c : cases) EXPECT_EQ(CUIC2P2FileReader::KeyToEvict(c.keys, c.key), c.dropped);
}

// A video's thumbnail is its re-encoding (kept in the cache); dropped from the cache after the length was
// given, the shorter thumbnail is served and the read past its end fails.
TEST_F(C2P2FileReaderTest, VideoThumbnail) {
  m_controller->setMCurrentMediaSessionType(EMediaSessionPlayTo);
  const PL::Ref<MediaAssetMetaData> video = m_videos[0];
  const std::string path = video->mMediaAssetURL + "/thumbnail";
  const uint64_t length = Length(path);
  const std::vector<uint8_t> cached = Cached(video->mMediaAssetIndex);
  ASSERT_FALSE(cached.empty());
  EXPECT_EQ(length, cached.size());
  EXPECT_EQ(Fetch(path), cached);
  // Its whole item is its own bytes, even in play-to.
  EXPECT_EQ(Length(video->mMediaAssetURL), ReadBytes(FileOf(video)).size());
  {
    PL::MonitorGuard g(m_controller->Lock());
    m_controller->mAssetBufferDic.clear();
  }
  std::vector<uint8_t> served;
  std::vector<uint8_t> buffer(1000);
  for (;;) {
    uint64_t n = buffer.size();
    if (SE::SE_Failed(Read(path, served.size(), n, buffer.data()))) break;
    ASSERT_GT(n, 0u);
    served.insert(served.end(), buffer.begin(), buffer.begin() + n);
    ASSERT_LE(served.size(), 10u * 1000 * 1000);
  }
  PL::DecodedImage picture;
  EXPECT_TRUE(PL::DecodeJpeg(served.data(), served.size(), &picture));
  EXPECT_LE(std::max(picture.width, picture.height), PL::Asset::kAspectThumbnailSide);
}

// Four connections at once, each fetching its own photo in play-to and in copy-to, repeatedly: every
// answer is whole and right (run under the sanitizers).
TEST_F(C2P2FileReaderTest, ConcurrentConnections) {
  m_controller->setMCurrentMediaSessionType(EMediaSessionPlayTo);
  std::vector<std::vector<uint8_t>> expected;
  for (int i = 0; i < 4; ++i) {
    Length(m_photos[i]->mMediaAssetURL);
    expected.push_back(Cached(m_photos[i]->mMediaAssetIndex));
    ASSERT_FALSE(expected.back().empty());
  }
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 10; ++round) {
        if (Fetch(m_photos[t]->mMediaAssetURL) != expected[t]) ++wrong;
        if (Fetch(m_photos[t]->mMediaAssetURL + "/thumbnail").empty()) ++wrong;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(CacheKeys().size(), 4u);
}

// Six connections at once through the real local server (subsystem 8's media object on subsystem 2's
// server, over loopback), in play-to: five photos served as their re-encodings (one more than the cache
// holds, so each connection's photo keeps being pushed out by the others') and a movie as its own bytes,
// each asked whole, by HEAD, from byte 100 on and for bytes 0-4000, and each photo's thumbnail. Every
// answer is checked byte for byte (run under the sanitizers).
TEST_F(C2P2FileReaderTest, ConcurrentConnectionsThroughTheLocalServer) {
  m_controller->setMCurrentMediaSessionType(EMediaSessionPlayTo);
  struct Job {
    std::string path;
    std::string bytes;      // what the whole item must be
    std::string thumbnail;  // the photo's thumbnail, or empty
  };
  const auto text = [](const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); };
  std::vector<Job> jobs;
  for (const auto& photo : m_photos) {
    ASSERT_GT(Length(photo->mMediaAssetURL), 0u);
    // The re-encoding, taken while it is in the cache; the same bytes are made each time.
    jobs.push_back({photo->mMediaAssetURL, text(Cached(photo->mMediaAssetIndex)), text(Fetch(photo->mMediaAssetURL + "/thumbnail"))});
    ASSERT_GT(jobs.back().bytes.size(), 100u);
    ASSERT_FALSE(jobs.back().thumbnail.empty());
  }
  jobs.push_back({m_videos[0]->mMediaAssetURL, text(ReadBytes(FileOf(m_videos[0]))), ""});
  ASSERT_GT(jobs.back().bytes.size(), 4001u);

  // The engine holds the local server's manager for its whole life; so does the test.
  SE_Ref<ISE_HttpObjectManager> manager = SE_Ref<ISE_HttpObjectManager>::Adopt(
      ISE_HttpObjectManager::GetHandle(SE::CSE_EngineContext::Default().HttpServerManagerSlot()));
  ASSERT_TRUE(manager);
  SE_Ref<SE_C2P2::CSE_C2P2PeerFilter> peers =
      SE_Ref<SE_C2P2::CSE_C2P2PeerFilter>::Adopt(SE_C2P2::CSE_C2P2PeerFilter::SE_GetInstance());
  ASSERT_TRUE(peers);
  peers->Admit(CSE_UAL_Desc8("127.0.0.1:80"));
  const uint16_t port = SE_C2P2_Test::FreePort();
  ASSERT_NE(port, 0);
  SE_Ref<SE_C2P2::CSE_C2P2MediaObject> object = SE_Ref<SE_C2P2::CSE_C2P2MediaObject>::Adopt(
      SE_C2P2::CSE_C2P2MediaObject::SE_GetInstance(port, CSE_UAL_Desc8("vivavid"), m_readerRef.Get(), peers.Get(),
                                                   SE::CSE_EngineContext::Default().HttpServerManagerSlot()));
  ASSERT_TRUE(object);

  std::mutex lock;
  std::vector<std::string> wrong;
  const auto check = [&](const std::string& what, const SE_C2P2_Test::HttpAnswer& a, const char* status,
                         const std::string& body, bool head) {
    std::string fault;
    if (!a.ok)
      fault = "no whole answer";
    else if (a.statusLine != status)
      fault = a.statusLine;
    else if (!a.headers.count("Content-Length") || a.headers.at("Content-Length") != std::to_string(body.size()))
      fault = "length " + (a.headers.count("Content-Length") ? a.headers.at("Content-Length") : "none");
    else if (!head && a.body != body)
      fault = "other bytes";
    if (fault.empty()) return;
    std::lock_guard<std::mutex> g(lock);
    wrong.push_back(what + ": " + fault);
  };
  constexpr const char* kOk = "HTTP/1.1 200 OK";
  constexpr const char* kPartial = "HTTP/1.1 206 Partial Content";
  std::vector<std::thread> connections;
  for (const Job& job : jobs) {
    connections.emplace_back([&, job] {
      const auto ask = [&](const std::string& path, const std::string& extra, const std::string& method) {
        return SE_C2P2_Test::Exchange(port, method + " /vivavid/" + path + " HTTP/1.1\r\nHost: phone\r\n" + extra + "\r\n",
                                      method == "HEAD");
      };
      for (int round = 0; round < 3; ++round) {
        check(job.path + " GET", ask(job.path, "", "GET"), kOk, job.bytes, false);
        check(job.path + " HEAD", ask(job.path, "", "HEAD"), kOk, job.bytes, true);
        check(job.path + " 100-", ask(job.path, "Range: bytes=100-\r\n", "GET"), kPartial, job.bytes.substr(100), false);
        check(job.path + " 0-4000", ask(job.path, "Range: bytes=0-4000\r\n", "GET"), kPartial, job.bytes.substr(0, 4001),
              false);
        if (!job.thumbnail.empty())
          check(job.path + " thumbnail", ask(job.path + "/thumbnail", "", "GET"), kOk, job.thumbnail, false);
      }
    });
  }
  for (auto& c : connections) c.join();
  object->UnRegister();
  EXPECT_TRUE(wrong.empty()) << wrong.size() << " wrong answers, the first: " << wrong.front();
  EXPECT_LE(CacheKeys().size(), 4u);
}

}  // namespace
