// The response cache: names and hashes, admission and eviction order, and cacheable GETs end to end
// (stored, served again from the file without traffic, refetched when stale, bounded).

#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "HTTP/HttpCache.h"
#include "HttpTestSupport.h"
#include "support/FileLimit.h"
#include "support/ProgramHttpSlot.h"

namespace SE_HttpTest {
namespace {

// A descriptor without data gives an empty string, since building a std::string from a null
// pointer is undefined. The length is passed along, so the text is not cut at an embedded zero
// byte.
std::string Text(const CSE_UAL_Desc8& d) { return d.Data() ? std::string(d.Data(), d.Length()) : std::string(); }

// Reads in binary so that the bytes compare exactly. A file that cannot be opened gives an empty
// string, the same as an empty file, so a check that a file is gone has to ask the file system
// instead.
std::string FileContent(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Gives the time in UTC in the form HTTP uses for dates, counted in minutes from now; a negative
// count gives a past date. The text is 29 characters, so the 64-byte buffer leaves room to spare.
std::string HttpDatePlus(int minutes) {
  time_t t = time(nullptr) + minutes * 60;
  struct tm g;
  gmtime_r(&t, &g);
  char buf[64];
  strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S GMT", &g);
  return buf;
}

TEST(HttpCacheItem, HashesAndFileNames) {
  uint32_t h1, h2;
  // Both hashes start from 5381, so an empty key leaves them at that seed. A key of one character
  // then shows the two multipliers, 33 and 65599.
  CSE_CacheItem::Hashes(CSE_UAL_Desc8(""), h1, h2);
  EXPECT_EQ(h1, 5381u);
  EXPECT_EQ(h2, 5381u);
  CSE_CacheItem::Hashes(CSE_UAL_Desc8("a"), h1, h2);
  EXPECT_EQ(h1, 177670u);     // 5381 * 33 + 'a'
  EXPECT_EQ(h2, 352988316u);  // 5381 * 65599 + 'a'

  // The extension is what follows the last dot of the last path segment. In "file.tar.gz" that is
  // "gz", while the dot in "a.b/c" belongs to a directory and does not count. An ending that is
  // empty, too long or holds a character such as '%' falls back to "cache", so text from the URL
  // cannot bring a separator into the file name.
  const struct {
    const char* key;
    const char* ext;
  } cases[] = {
      {"http://h/list.json", "json"},     {"http://h/file.tar.gz", "gz"},  {"http://h/a.b/c", "cache"},
      {"http://h/p?q=../../x", "cache"},  {"http://h/x.", "cache"},        {"http://h/x.toolongext", "cache"},
      {"http://h/x", "cache"},            {".hidden", "cache"},            {"http://h/x.a%2f", "cache"},
  };
  for (const auto& c : cases) {
    CSE_CacheItem item;
    ASSERT_EQ(item.Init(CSE_UAL_Desc8(c.key)), SE_HTTP_OK) << c.key;
    EXPECT_EQ(Text(item.FileExtension()), c.ext) << c.key;
    CSE_UAL_Desc8 name;
    ASSERT_TRUE(item.GetCachedFilePath(name));
    std::string n = Text(name);
    // The name is twenty digits, a dot and the extension, so "json" gives 21 + 4 = 25 characters.
    // A 32-bit number needs at most ten decimal digits, so twenty hold two of them at a fixed
    // width.
    EXPECT_EQ(n.size(), 21u + std::strlen(c.ext)) << n;
    EXPECT_EQ(n.find_first_not_of("0123456789"), 20u) << n;
    EXPECT_EQ(n.substr(20), std::string(".") + c.ext);
  }
  // An item needs a key, although the hash function itself accepts an empty text.
  CSE_CacheItem empty;
  EXPECT_EQ(empty.Init(CSE_UAL_Desc8("")), SE_HTTP_FAIL);
}

// A response stored over an older file of the same name: a write that fails half-way (a file-size limit
// in a child process) is reported and keeps the older file; without the limit the new body replaces it.
TEST(HttpCacheItem, FailedSaveKeepsTheOlderFile) {
  SE_Test::TempDir dir;
  const std::string path = dir.File("00000000010000000002.json");
  std::ofstream(path, std::ios::binary) << "older";
  // 9000 bytes are more than the 4096 the child may write, so the write there starts and then
  // fails part of the way through.
  const std::string body(9000, 'n');
  // Builds a new item on each call, so the run in the child and the later one in this process do
  // the same work from the same start. SaveAs takes the target path, which need not match the
  // item's key.
  auto save = [&] {
    CSE_CacheItem item;
    if (item.Init(CSE_UAL_Desc8("http://h/x.json")) != SE_HTTP_OK ||
        !item.AppendData(reinterpret_cast<const uint8_t*>(body.data()), static_cast<uint32_t>(body.size())))
      return SE_HTTP_FAIL;
    return item.SaveAs(CSE_UAL_Desc8(path.c_str()));
  };
  // The child shares the file system with this process but not its memory, so the outcome of the
  // save comes back as an exit code: 0 for saved, 1 for refused. 120 is kept apart as the sign
  // that the limit could not be set up.
  int code = SE_Test::RunWithFileSizeLimit(4096, [&] { return save() == SE_HTTP_OK ? 0 : 1; });
  if (code == 120) GTEST_SKIP() << "the file-size limit cannot be set here";
  EXPECT_EQ(code, 1);
  std::ifstream older(path, std::ios::binary);
  // The whole content is compared, so a truncated file or a mix of old and new bytes would fail
  // here as well.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(older), {}), "older");
  EXPECT_EQ(save(), SE_HTTP_OK);
  std::ifstream now(path, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(now), {}), body);
}

TEST(HttpCacheManager, EvictsLeastRecentlyUsedFirst) {
  SE_Test::TempDir dir;
  // With a bound of 100 and bodies of 40 bytes two entries fit (80) and a third would make 120, so
  // each further entry pushes out exactly one.
  CSE_CacheManager cache(CSE_UAL_Desc8(dir.Path().c_str()), 100);
  ASSERT_EQ(cache.Init(), SE_HTTP_OK);
  std::map<std::string, std::string> paths;
  // Stores a 40-byte body made of the key's last character, so a file's content tells which entry
  // it belongs to. The path is remembered here because an evicted entry can no longer be asked for
  // it.
  auto add = [&](const std::string& key) {
    auto item = std::make_unique<CSE_CacheItem>();
    EXPECT_EQ(item->Init(CSE_UAL_Desc8(key.c_str())), SE_HTTP_OK);
    item->SetContentFields(CSE_UAL_Desc8(" text/plain"), CSE_UAL_Desc8(""), NowPlus(60), 40);
    std::string body(40, key.back());
    item->AppendData(reinterpret_cast<const uint8_t*>(body.data()), 40);
    CSE_UAL_Desc8 path;
    EXPECT_EQ(cache.AddCacheItem(item, &path), SE_HTTP_OK);
    // The cache has taken the item over, so the caller's pointer is empty after a successful add.
    EXPECT_EQ(item, nullptr);
    paths[key] = Text(path);
  };
  // This look-up is not a passive question: a hit also makes the entry the most recently used one.
  // The order of the calls below therefore decides what is evicted.
  auto has = [&](const std::string& key) {
    CSE_CacheItem copy;
    return cache.GetCachedItem(CSE_UAL_Desc8(key.c_str()), copy);
  };
  add("http://h/a");
  add("http://h/b");
  EXPECT_EQ(cache.TotalSize(), 80u);
  EXPECT_EQ(FileContent(paths["http://h/a"]), std::string(40, 'a'));
  ASSERT_TRUE(has("http://h/a"));  // a is now the most recently used
  add("http://h/c");                // evicts b
  EXPECT_FALSE(has("http://h/b"));
  // Eviction removes the file together with the entry, or the directory would outgrow the bound.
  EXPECT_FALSE(std::filesystem::exists(paths["http://h/b"]));
  EXPECT_TRUE(has("http://h/a"));
  EXPECT_TRUE(has("http://h/c"));
  EXPECT_EQ(cache.Count(), 2u);
  EXPECT_EQ(cache.TotalSize(), 80u);

  CSE_CacheItem copy;
  ASSERT_TRUE(cache.GetCachedItem(CSE_UAL_Desc8("http://h/c"), copy));
  // The value is kept as it was given, with its leading blank.
  EXPECT_EQ(Text(copy.ContentType()), " text/plain");
  EXPECT_EQ(copy.Size(), 40u);
  // Entries are removed by their pair of hashes, which the copy still carries. Of the 80 bytes,
  // the 40 of "a" remain.
  EXPECT_EQ(cache.RemoveCacheItem(copy.Hash1(), copy.Hash2()), SE_HTTP_OK);
  EXPECT_FALSE(std::filesystem::exists(paths["http://h/c"]));
  EXPECT_EQ(cache.TotalSize(), 40u);
}

// ---- end to end -------------------------------------------------------------------------------------------

class HttpCacheTest : public HttpFixture {
 protected:
  // Sends a cacheable GET and waits for it; returns what the listener saw.
  Seen Get(ISE_HttpConnection* c, const std::string& path, const _SSE_Time* expiry) {
    // The listener's count runs on through the whole test, so the completion waited for is the one
    // after those already seen.
    int before = m_listener.Total();
    m_keep.push_back(ReqRef::Adopt(Send(c, path, SE_HTTP_GET, 20000, 1, expiry)));
    EXPECT_TRUE(m_listener.WaitCompletions(before + 1));
    return m_listener.Get(m_keep.back().Get());
  }
  // Holds the requests until the test ends. The listener is asked by request pointer, and an
  // address freed and used again could be taken for an earlier request.
  std::vector<ReqRef> m_keep;
};

TEST_F(HttpCacheTest, FreshEntriesAreServedFromTheFileWithoutTraffic) {
  Route("/doc.json", R"({"body":"{\"cached\":true}","content_type":"application/json"})");
  ConnHolder conn(Connect(Base()));
  _SSE_Time expiry = NowPlus(60);
  Seen first = Get(conn.conn, "doc.json", &expiry);
  // A body that has just been fetched and stored is also reported as coming from the cache. The
  // result alone does not tell a hit from a fetch; the peer's request count does.
  EXPECT_EQ(first.result, SE_HTTP_FROM_CACHE);
  EXPECT_EQ(first.order, "RC");  // the body went to the file, not to the listener
  Seen second = Get(conn.conn, "doc.json", &expiry);
  EXPECT_EQ(second.order, "RC");
  EXPECT_EQ(second.result, SE_HTTP_FROM_CACHE);
  EXPECT_EQ(second.cachePathResult, SE_HTTP_FROM_CACHE);
  EXPECT_EQ(second.cachePath.substr(second.cachePath.size() - 5), ".json");
  EXPECT_EQ(FileContent(second.cachePath), R"({"cached":true})");
  EXPECT_EQ(RequestCount("/doc.json"), 1);
}

TEST_F(HttpCacheTest, GzipBodiesAreStoredAsReceived) {
  Route("/z.txt", R"({"gzip":true,"body":"zipped text"})");
  ConnHolder conn(Connect(Base()));
  _SSE_Time expiry = NowPlus(60);
  Seen first = Get(conn.conn, "z.txt", &expiry);
  EXPECT_EQ(first.result, SE_HTTP_FROM_CACHE);
  Seen second = Get(conn.conn, "z.txt", &expiry);
  EXPECT_EQ(second.result, SE_HTTP_FROM_CACHE);
  EXPECT_EQ(second.contentEncoding, " gzip");
  // These are the two bytes every gzip stream starts with: the file holds the compressed form, and
  // whoever reads it has to inflate it, going by the content encoding.
  EXPECT_EQ(FileContent(second.cachePath).substr(0, 2), "\x1f\x8b");
  EXPECT_EQ(RequestCount("/z.txt"), 1);
}

TEST_F(HttpCacheTest, ServerExpiryStaleEntriesAndEntriesWithoutExpiry) {
  // The raw string is closed and opened again around the date, which puts a time 120 minutes ahead
  // into the scripted "Expires" header.
  Route("/expires", R"({"body":"e","headers":{"Expires":")" + HttpDatePlus(120) + R"("}})");
  Route("/stale", R"({"body":"s"})");
  Route("/noexpiry", R"({"body":"n"})");
  ConnHolder conn(Connect(Base()));
  // The server's "Expires" keeps it fresh.
  EXPECT_EQ(Get(conn.conn, "expires", nullptr).result, SE_HTTP_FROM_CACHE);
  EXPECT_EQ(Get(conn.conn, "expires", nullptr).result, SE_HTTP_FROM_CACHE);
  EXPECT_EQ(RequestCount("/expires"), 1);
  // Expired two minutes ago: removed at the next look-up and fetched again.
  _SSE_Time past = NowPlus(-2);
  // An expiry in the past does not stop the body from being stored; it makes the entry useless for
  // the next look-up.
  EXPECT_EQ(Get(conn.conn, "stale", &past).result, SE_HTTP_FROM_CACHE);
  EXPECT_EQ(Get(conn.conn, "stale", &past).result, SE_HTTP_FROM_CACHE);
  EXPECT_EQ(RequestCount("/stale"), 2);
  // No expiry known at all: never served from the cache.
  EXPECT_EQ(Get(conn.conn, "noexpiry", nullptr).result, SE_HTTP_FROM_CACHE);
  EXPECT_EQ(Get(conn.conn, "noexpiry", nullptr).result, SE_HTTP_FROM_CACHE);
  EXPECT_EQ(RequestCount("/noexpiry"), 2);
}

TEST_F(HttpCacheTest, OnlySuccessfulBodiesAreStored) {
  Route("/nf", R"({"status":404,"body":"missing"})");
  Route("/empty", R"({"status":204})");
  ConnHolder conn(Connect(Base()));
  _SSE_Time expiry = NowPlus(60);
  // With the cacheable flag set, a 404 ends as a failure and its body does not reach the listener.
  // The same reply to a plain GET completes with SE_HTTP_OK.
  Seen nf = Get(conn.conn, "nf", &expiry);
  EXPECT_EQ(nf.result, SE_HTTP_FAIL);
  EXPECT_EQ(nf.body, "");
  // 204 is a success status but has no body, so there is nothing to store and the cacheable
  // request fails.
  EXPECT_EQ(Get(conn.conn, "empty", &expiry).result, SE_HTTP_FAIL);
  // A POST is never cacheable, and never answered from the cache.
  Route("/p", R"({"body":"posted"})");
  // Puts an entry for the same name into the cache first, so that the POST below has something it
  // could wrongly be answered from.
  EXPECT_EQ(Get(conn.conn, "p", &expiry).result, SE_HTTP_FROM_CACHE);
  int before = m_listener.Total();
  CSE_UAL_Desc8 name("p");
  // The POST asks for caching and passes an expiry, so it is the method that keeps it out of the
  // cache.
  ReqRef post = ReqRef::Adopt(conn->SE_HttpCreateRequest(&name, SE_HTTP_POST, 1, &expiry));
  ASSERT_EQ(post->SE_HttpSetBody("x", 1), SE_HTTP_OK);
  ASSERT_EQ(conn->SE_HttpSendRequest(post.Get(), 20000, 10000), SE_HTTP_OK);
  ASSERT_TRUE(m_listener.WaitCompletions(before + 1));
  EXPECT_EQ(m_listener.Get(post.Get()).result, SE_HTTP_OK);
  EXPECT_EQ(m_listener.Get(post.Get()).body, "posted");
  EXPECT_EQ(RequestCount("/p"), 2);
}

TEST_F(HttpCacheTest, BoundLimitsWhatIsStoredAndEvictsInUseOrder) {
  // The layer keeps the settings of its first start while it is running, so it has to end before
  // the bound of 100 can take effect.
  ISE_HttpManager::SE_HttpUninitialize(SE_Test::ProgramHttpSlot());
  StartLayer(100);
  const std::string body40(40, 'x');
  for (const char* p : {"/a", "/b", "/c"}) Route(p, R"({"body":")" + body40 + R"("})");
  Route("/large", R"({"body":")" + std::string(150, 'y') + R"("})");
  ConnHolder conn(Connect(Base()));
  _SSE_Time expiry = NowPlus(60);
  // Larger than the bound: delivered to the listener, not stored.
  Seen big = Get(conn.conn, "large", &expiry);
  EXPECT_EQ(big.result, SE_HTTP_OK);
  EXPECT_EQ(big.body.size(), 150u);
  Get(conn.conn, "a", &expiry);
  Get(conn.conn, "b", &expiry);
  EXPECT_EQ(Get(conn.conn, "a", &expiry).order, "RC");  // hit: a is the most recently used
  Get(conn.conn, "c", &expiry);                         // evicts b
  Get(conn.conn, "a", &expiry);
  // This fetch brings b back and pushes out c, since a was used after c. The counts follow: a is
  // fetched once, b twice and c once, as c is not asked for again.
  Get(conn.conn, "b", &expiry);
  EXPECT_EQ(RequestCount("/a"), 1);
  EXPECT_EQ(RequestCount("/b"), 2);
  EXPECT_EQ(RequestCount("/c"), 1);
  EXPECT_EQ(RequestCount("/large"), 1);
}

}  // namespace
}  // namespace SE_HttpTest
