// JSON reading and writing throughput on a generated corpus shaped like the service replies: a
// configuration document (~16 KB), an account device list (~5 KB) and a guide-like reply with one long
// array (~2 MB). The corpus comes from tests/data/make_json_corpus.py: from the directory named by
// SE_JSON_CORPUS, or made once into a temporary directory.
//
// Ours: whole-document parse, chunked feeding (1460-byte and 1-byte chunks), batch reading (10 items),
// the compact writer, and filling key-value sets on top of a parse. Beside it, when their headers are
// installed (scripts/bench installs them): RapidJSON (DOM and in-situ; our reader keeps strings undecoded,
// so in-situ is the fairer match), nlohmann::json, and simdjson (DOM). Every benchmark is bounded by
// Google Benchmark's own time limit.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <malloc.h>

#include <map>
#include <random>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Json/JsonBaseParser.h"
#include "Json/JsonValue.h"
#include "Json/KeyValueSet.h"
#include "OSAL/Memory.h"

#if __has_include(<rapidjson/document.h>)
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#define SE_BENCH_RAPIDJSON 1
#endif
#if __has_include(<nlohmann/json.hpp>)
#include <nlohmann/json.hpp>
#define SE_BENCH_NLOHMANN 1
#endif
#if defined(SE_HAVE_SIMDJSON) && __has_include(<simdjson.h>)
#include <simdjson.h>
#define SE_BENCH_SIMDJSON 1
#endif

namespace {

namespace fs = std::filesystem;
using namespace SE_Json;

const char* const kDocs[] = {"config.json", "account.json", "guide.json"};

// The corpus, loaded once.
const std::map<std::string, std::string>& Corpus() {
  static const std::map<std::string, std::string> corpus = [] {
    std::map<std::string, std::string> m;
    std::string dir;
    if (const char* env = std::getenv("SE_JSON_CORPUS")) {
      dir = env;
    } else {
#ifdef SE_SOURCE_DIR_DEFAULT
      const fs::path source = SE_SOURCE_DIR_DEFAULT;
#else
      const fs::path source = fs::path(__FILE__).parent_path().parent_path();
#endif
      const fs::path script = source / "tests/data/make_json_corpus.py";
      dir = (fs::temp_directory_path() / "se-json-corpus").string();
      const std::string cmd = "python3 '" + script.string() + "' '" + dir + "' >/dev/null";
      if (!fs::exists(fs::path(dir) / "guide-list.json") && std::system(cmd.c_str()) != 0) return m;
    }
    for (const char* name : {"config.json", "account.json", "guide.json", "guide-list.json"}) {
      std::ifstream in(fs::path(dir) / name, std::ios::binary);
      std::stringstream ss;
      ss << in.rdbuf();
      if (in) m[name] = ss.str();
    }
    return m;
  }();
  return corpus;
}

const std::string* Doc(benchmark::State& state, const char* name) {
  auto it = Corpus().find(name);
  if (it == Corpus().end() || it->second.empty()) {
    state.SkipWithError("corpus missing (set SE_JSON_CORPUS or install python3)");
    return nullptr;
  }
  return &it->second;
}

void Bytes(benchmark::State& state, const std::string& doc) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(doc.size()));
}

// ---- ours --------------------------------------------------------------------------------------------

void BM_Engine_ParseWhole(benchmark::State& state, const char* name) {
  const std::string* doc = Doc(state, name);
  if (!doc) return;
  for (auto _ : state) {
    _JSON_Node* root = nullptr;
    if (SE_Parse_JSON_Complete(&root, doc->data(), static_cast<uint32_t>(doc->size())) != JSON_RESULT_SUCCESS) {
      state.SkipWithError("parse failed");
      break;
    }
    SE_DeleteJSONTree(root);
  }
  Bytes(state, *doc);
}

// Chunked feeding through the value layer, as an HTTP body arrives.
void BM_Engine_ParseChunked(benchmark::State& state, const char* name, uint32_t chunk, uint32_t maxItems) {
  const std::string* doc = Doc(state, name);
  if (!doc) return;
  SE_JSON_Parser parser;
  for (auto _ : state) {
    void* ctx = nullptr;
    SE_Value* value = nullptr;
    SE::SE_Result r = SE_JSON_INCOMPLETE;
    for (size_t pos = 0; pos < doc->size(); pos += chunk) {
      const uint32_t n = static_cast<uint32_t>(std::min<size_t>(chunk, doc->size() - pos));
      r = parser.SE_ParseFragment(doc->data() + pos, n, &ctx, &value, maxItems);
      if (r == SE_JSON_MALFORMED || r == SE_JSON_STOPPED) break;
    }
    if (r != SE_JSON_OK) {
      state.SkipWithError("chunked parse failed");
      break;
    }
    const bool ownsTree = !value->GetNode()->parent;
    delete value;
    parser.SE_FreeParseContext(ctx, ownsTree ? 1 : 0);
  }
  Bytes(state, *doc);
}

void BM_Engine_Write(benchmark::State& state, const char* name) {
  const std::string* doc = Doc(state, name);
  if (!doc) return;
  _JSON_Node* root = nullptr;
  SE_Parse_JSON_Complete(&root, doc->data(), static_cast<uint32_t>(doc->size()));
  size_t written = 0;
  for (auto _ : state) {
    char* text = nullptr;
    uint32_t len = 0;
    SE_ConvertTreeToString(root, &text, &len);
    written = len;
    SE_OSAL::ISE_OSAL_Memory::SE_Free(text);
  }
  SE_DeleteJSONTree(root);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * written));
}

// Parse and turn the document into key-value sets, as every service reply is read.
void BM_Engine_ParseAndFillKeyValueSets(benchmark::State& state, const char* name) {
  const std::string* doc = Doc(state, name);
  if (!doc) return;
  SE_JSON_Parser parser;
  const CSE_UAL_Desc8 text(doc->data(), static_cast<uint32_t>(doc->size()));
  for (auto _ : state) {
    SE_Value* v = nullptr;
    parser.SE_Parse(text, &v);
    CSE_KeyValueSet* set = CSE_KeyValueSet::GetInstance(v, 0, 0);
    if (set) set->ReleaseRef();
    delete v;
  }
  Bytes(state, *doc);
}

// A long array of small numbers (the worst shape: one node per few bytes), of at least bytes bytes.
std::string MakeNumbers(size_t bytes) {
  std::mt19937 rng(11);
  std::string d = "[";
  while (d.size() < bytes) {
    if (d.size() > 1) d += ',';
    d += std::to_string(rng() % 100000);
  }
  return d + "]";
}

// Heap held by a parsed document, per byte of text, for 8 MB of numbers. The counter heap_x is bytes in
// use after the parse (tree alive) less before, over the document's size.
const std::string& Numbers() {
  static const std::string doc = MakeNumbers(8u << 20);
  return doc;
}

// The 1.5 MB array of numbers whose parse time is paired with RapidJSON's.
const std::string& NumbersToParse() {
  static const std::string doc = MakeNumbers(1536u << 10);
  return doc;
}

void BM_Engine_ParseNumbers(benchmark::State& state) {
  const std::string& doc = NumbersToParse();
  for (auto _ : state) {
    _JSON_Node* root = nullptr;
    if (SE_Parse_JSON_Complete(&root, doc.data(), static_cast<uint32_t>(doc.size())) != JSON_RESULT_SUCCESS) {
      state.SkipWithError("parse failed");
      break;
    }
    SE_DeleteJSONTree(root);
  }
  Bytes(state, doc);
}

// Bytes the allocator has handed out: from the heap and as blocks mapped one by one.
size_t HeapInUse() {
  const struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
}

void BM_Engine_MemoryNumbers(benchmark::State& state) {
  const std::string& doc = Numbers();
  double ratio = 0;
  for (auto _ : state) {
    const size_t before = HeapInUse();
    _JSON_Node* root = nullptr;
    if (SE_Parse_JSON_Complete(&root, doc.data(), static_cast<uint32_t>(doc.size())) != JSON_RESULT_SUCCESS) {
      state.SkipWithError("parse failed");
      break;
    }
    ratio = static_cast<double>(HeapInUse() - before) / static_cast<double>(doc.size());
    SE_DeleteJSONTree(root);
  }
  state.counters["heap_x"] = ratio;
  Bytes(state, doc);
}

// ---- beside it ---------------------------------------------------------------------------------------

#ifdef SE_BENCH_RAPIDJSON
void BM_RapidJSON_Dom(benchmark::State& state, const char* name) {
  const std::string* doc = Doc(state, name);
  if (!doc) return;
  for (auto _ : state) {
    rapidjson::Document d;
    d.Parse(doc->data(), doc->size());
    benchmark::DoNotOptimize(d.HasParseError());
  }
  Bytes(state, *doc);
}
// In-situ parsing decodes strings in place; the copy of the text it needs is part of each round.
void BM_RapidJSON_Insitu(benchmark::State& state, const char* name) {
  const std::string* doc = Doc(state, name);
  if (!doc) return;
  std::vector<char> buf(doc->size() + 1);
  for (auto _ : state) {
    std::copy(doc->begin(), doc->end(), buf.begin());
    buf.back() = 0;
    rapidjson::Document d;
    d.ParseInsitu(buf.data());
    benchmark::DoNotOptimize(d.HasParseError());
  }
  Bytes(state, *doc);
}
void BM_RapidJSON_Write(benchmark::State& state, const char* name) {
  const std::string* doc = Doc(state, name);
  if (!doc) return;
  rapidjson::Document d;
  d.Parse(doc->data(), doc->size());
  size_t written = 0;
  for (auto _ : state) {
    rapidjson::StringBuffer sb;
    rapidjson::Writer<rapidjson::StringBuffer> w(sb);
    d.Accept(w);
    written = sb.GetSize();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * written));
}

void BM_RapidJSON_ParseNumbers(benchmark::State& state) {
  const std::string& doc = NumbersToParse();
  for (auto _ : state) {
    rapidjson::Document d;
    d.Parse(doc.data(), doc.size());
    benchmark::DoNotOptimize(d.HasParseError());
  }
  Bytes(state, doc);
}

void BM_RapidJSON_MemoryNumbers(benchmark::State& state) {
  const std::string& doc = Numbers();
  double ratio = 0;
  for (auto _ : state) {
    const size_t before = HeapInUse();
    rapidjson::Document d;
    d.Parse(doc.data(), doc.size());
    ratio = static_cast<double>(HeapInUse() - before) / static_cast<double>(doc.size());
    benchmark::DoNotOptimize(d.HasParseError());
  }
  state.counters["heap_x"] = ratio;
  Bytes(state, doc);
}
#endif

#ifdef SE_BENCH_NLOHMANN
void BM_Nlohmann_Parse(benchmark::State& state, const char* name) {
  const std::string* doc = Doc(state, name);
  if (!doc) return;
  for (auto _ : state) {
    auto j = nlohmann::json::parse(*doc, nullptr, false);
    benchmark::DoNotOptimize(j.is_discarded());
  }
  Bytes(state, *doc);
}
void BM_Nlohmann_Write(benchmark::State& state, const char* name) {
  const std::string* doc = Doc(state, name);
  if (!doc) return;
  auto j = nlohmann::json::parse(*doc, nullptr, false);
  size_t written = 0;
  for (auto _ : state) written = j.dump().size();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * written));
}
#endif

#ifdef SE_BENCH_SIMDJSON
void BM_Simdjson_Dom(benchmark::State& state, const char* name) {
  const std::string* doc = Doc(state, name);
  if (!doc) return;
  simdjson::padded_string padded(*doc);
  simdjson::dom::parser parser;
  for (auto _ : state) {
    simdjson::dom::element e;
    benchmark::DoNotOptimize(parser.parse(padded).get(e));
  }
  Bytes(state, *doc);
}
#endif

void Register() {
  for (const char* name : kDocs) {
    const std::string n(name);
    benchmark::RegisterBenchmark(("Engine_ParseWhole/" + n).c_str(), BM_Engine_ParseWhole, name);
    benchmark::RegisterBenchmark(("Engine_ParseChunked1460/" + n).c_str(), BM_Engine_ParseChunked, name, 1460u, 0u);
    if (n != "guide.json") {
      benchmark::RegisterBenchmark(("Engine_ParseChunked1/" + n).c_str(), BM_Engine_ParseChunked, name, 1u, 0u);
    }
    benchmark::RegisterBenchmark(("Engine_Write/" + n).c_str(), BM_Engine_Write, name);
    benchmark::RegisterBenchmark(("Engine_ParseAndFillKeyValueSets/" + n).c_str(), BM_Engine_ParseAndFillKeyValueSets,
                                 name);
#ifdef SE_BENCH_RAPIDJSON
    benchmark::RegisterBenchmark(("RapidJSON_Dom/" + n).c_str(), BM_RapidJSON_Dom, name);
    benchmark::RegisterBenchmark(("RapidJSON_Insitu/" + n).c_str(), BM_RapidJSON_Insitu, name);
    benchmark::RegisterBenchmark(("RapidJSON_Write/" + n).c_str(), BM_RapidJSON_Write, name);
#endif
#ifdef SE_BENCH_NLOHMANN
    benchmark::RegisterBenchmark(("Nlohmann_Parse/" + n).c_str(), BM_Nlohmann_Parse, name);
    benchmark::RegisterBenchmark(("Nlohmann_Write/" + n).c_str(), BM_Nlohmann_Write, name);
#endif
#ifdef SE_BENCH_SIMDJSON
    benchmark::RegisterBenchmark(("Simdjson_Dom/" + n).c_str(), BM_Simdjson_Dom, name);
#endif
  }
  benchmark::RegisterBenchmark("Engine_MemoryNumbers", BM_Engine_MemoryNumbers)->Iterations(3);
  benchmark::RegisterBenchmark("Engine_ParseWhole/numbers", BM_Engine_ParseNumbers);
#ifdef SE_BENCH_RAPIDJSON
  benchmark::RegisterBenchmark("RapidJSON_MemoryNumbers", BM_RapidJSON_MemoryNumbers)->Iterations(3);
  benchmark::RegisterBenchmark("RapidJSON_Dom/numbers", BM_RapidJSON_ParseNumbers);
#endif
  // Batch reading of the bare guide array, ten items a batch, as the request manager would.
  benchmark::RegisterBenchmark("Engine_ParseBatches10/guide-list.json", BM_Engine_ParseChunked, "guide-list.json",
                               1460u, 10u);
}

const bool kRegistered = (Register(), true);

}  // namespace
