// CPU time to decode an H.264 + AAC-LC stream through the decoder components, beside the ffmpeg program
// decoding the same file with one thread (`ffmpeg -threads 1 -i FILE -f null -`).
//
//   decoders_vs_ffmpeg [FILE.asf]
//
// Without a file, the 720p fixture of tests/data/make_fixtures.sh (h264_aac_720p, 20 s) is made in a
// temporary directory. The stream's frames are read out by tests/fakes/asfframes.py first (not timed);
// then each component decodes every frame of its stream (pictures to 32-bit BGRA, sound to 16-bit PCM, as
// the renderers take them) and the process's CPU time is measured around that. The ffmpeg figure is the
// child's CPU time (demultiplexing included, no pixel conversion). Each side runs three times and its
// smallest figure counts. Prints one line: both figures and the ratio ours / ffmpeg's.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "MediaEngine/BasePorts.h"
#include "MediaEngine/Codecs/AACDecoder.h"
#include "MediaEngine/Codecs/H264Decoder.h"
#include "MediaEngine/MediaFormats.h"

extern char** environ;

namespace {

bool Run(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid;
  if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double ChildCpuSeconds() {
  rusage ru{};
  getrusage(RUSAGE_CHILDREN, &ru);
  return ru.ru_utime.tv_sec + ru.ru_stime.tv_sec + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

double ProcessCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

struct Stream {
  uint8_t number = 0, kind = 0;
  std::vector<uint8_t> typeData;
};
struct Frame {
  uint8_t stream = 0;
  uint32_t pts = 0;
  std::vector<uint8_t> data;
};

bool LoadFrames(const std::string& path, std::vector<Stream>& streams, std::vector<Frame>& frames) {
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), {});
  size_t pos = 4;
  auto u32 = [&] {
    uint32_t v = 0;
    if (pos + 4 <= b.size()) std::memcpy(&v, b.data() + pos, 4);
    pos += 4;
    return v;
  };
  if (b.size() < 8 || std::memcmp(b.data(), "SEFR", 4) != 0) return false;
  for (uint32_t n = u32(); n; --n) {
    Stream s;
    s.number = b[pos];
    s.kind = b[pos + 1];
    pos += 2;
    const uint32_t len = u32();
    if (pos + len > b.size()) return false;
    s.typeData.assign(b.begin() + pos, b.begin() + pos + len);
    pos += len;
    streams.push_back(s);
  }
  for (uint32_t n = u32(); n; --n) {
    Frame f;
    if (pos + 10 > b.size()) return false;
    f.stream = b[pos];
    pos += 2;
    f.pts = u32();
    const uint32_t len = u32();
    if (pos + len > b.size()) return false;
    f.data.assign(b.begin() + pos, b.begin() + pos + len);
    pos += len;
    frames.push_back(std::move(f));
  }
  return true;
}

// The renderer's side of the link: counts what arrives and hands it straight back.
class CountingSink final : public SE_BaseInputPort {
 public:
  CountingSink() : SE_BaseInputPort(nullptr) {}
  SE::SE_Result EmptyThisBuffer(ISE_MediaSample* s) override {
    const bool eos = s->IsEndOfStream();
    PassEmptyBuffer(s);
    if (eos) {
      std::lock_guard<std::mutex> g(m_lock);
      m_done = true;
      m_cond.notify_all();
    }
    return 0;
  }
  bool WaitDone(std::chrono::seconds bound) {
    std::unique_lock<std::mutex> g(m_lock);
    return m_cond.wait_for(g, bound, [&] { return m_done; });
  }

 private:
  std::mutex m_lock;
  std::condition_variable m_cond;
  bool m_done = false;
};

// Feeds every frame of one stream through a component (header first, end of stream on the last frame).
bool DecodeStream(ISE_Component* c, const void* record, uint32_t recordSize, const std::vector<const Frame*>& frames) {
  SE_BaseOutputPort source(nullptr, SE_ME_BufferReqts{4, 4096, 0, 0, 0});
  CountingSink sink;
  ISE_Port* in = nullptr;
  ISE_Port* out = nullptr;
  c->GetPort(0, &in);
  c->GetPort(1, &out);
  source.Connect(in);
  in->Connect(&source);
  out->Connect(&sink);
  sink.Connect(out);
  bool ok = SE::SE_Succeeded(source.AllocateBuffer()) && SE::SE_Succeeded(out->AllocateBuffer());
  source.Start();
  sink.Start();
  c->HandleCommand(SE_CMD_PREPARE);
  c->HandleCommand(SE_CMD_RUN);
  auto push = [&](const uint8_t* data, uint32_t n, uint32_t t, bool header, bool eos) {
    ISE_MediaSample* s = source.GetFreeBuffer();
    if (!s) return false;
    if (n > s->GetSize() && !s->ReallocateBuffer(n)) return false;
    uint8_t* p = nullptr;
    s->GetPointer(&p);
    if (n) std::memcpy(p, data, n);
    s->SetActualDataLength(static_cast<int32_t>(n));
    s->SetTime(&t, &t);
    if (header) {
      s->SetHeader(static_cast<const uint8_t*>(record), recordSize);
      s->SetHeaderChanged();
    }
    if (eos) s->SetEndOfStream();
    source.PassFilledBuffer(s);
    return true;
  };
  ok = ok && push(nullptr, 0, 0, true, false);
  for (size_t i = 0; ok && i < frames.size(); ++i)
    ok = push(frames[i]->data.data(), static_cast<uint32_t>(frames[i]->data.size()), frames[i]->pts, false,
              i + 1 == frames.size());
  ok = ok && sink.WaitDone(std::chrono::seconds(600));
  c->HandleCommand(SE_CMD_STOP);
  out->Disconnect();
  in->Disconnect();
  source.Disconnect();
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string src = std::getenv("SE_SOURCE_DIR") ? std::getenv("SE_SOURCE_DIR") : SE_SOURCE_DIR_DEFAULT;
  std::string file;
  std::filesystem::path tmp;
  if (argc > 1) {
    file = argv[1];
  } else {
    tmp = std::filesystem::temp_directory_path() / ("se-bench-decoders-" + std::to_string(getpid()));
    std::filesystem::create_directories(tmp);
    if (!Run({"sh", src + "/tests/data/make_fixtures.sh", tmp.string(), "h264_aac_720p"})) {
      std::fprintf(stderr, "could not make the fixture\n");
      return 1;
    }
    file = (tmp / "h264_aac_720p.asf").string();
  }
  const std::string dump = file + ".bench-frames";
  std::vector<Stream> streams;
  std::vector<Frame> frames;
  if (!Run({"python3", src + "/tests/fakes/asfframes.py", file, dump}) || !LoadFrames(dump, streams, frames)) {
    std::fprintf(stderr, "could not read the frames of %s\n", file.c_str());
    return 1;
  }
  std::filesystem::remove(dump);

  SE_ME_VideoStreamRecord video;
  SE_ME_AudioStreamRecord audio;
  std::vector<const Frame*> videoFrames, audioFrames;
  for (const Stream& s : streams) {
    const uint8_t* t = s.typeData.data();
    if (s.kind == 1 && s.typeData.size() >= 51) {
      uint16_t fmt;
      std::memcpy(&fmt, t + 9, 2);
      video.kind = 1;
      std::memcpy(&video.width, t + 15, 4);
      std::memcpy(&video.height, t + 19, 4);
      video.codec = 2;
      video.extraDataSize = fmt > 40 ? fmt - 40u : 0;
      std::memcpy(video.extraData, t + 51, std::min<size_t>({s.typeData.size() - 51, video.extraDataSize, 128}));
      for (const Frame& f : frames)
        if (f.stream == s.number) videoFrames.push_back(&f);
    } else if (s.kind == 2 && s.typeData.size() >= 18) {
      uint16_t cb;
      std::memcpy(&audio.channels, t + 2, 2);
      std::memcpy(&audio.samplesPerSec, t + 4, 4);
      std::memcpy(&cb, t + 16, 2);
      audio.codec = 4;
      audio.bitsPerSample = 16;
      audio.extraDataSize = std::min<uint16_t>(cb, 128);
      std::memcpy(audio.extraData, t + 18, std::min<size_t>(s.typeData.size() - 18, audio.extraDataSize));
      for (const Frame& f : frames)
        if (f.stream == s.number) audioFrames.push_back(&f);
    }
  }

  // Each side runs kRounds times; the smallest CPU time of each counts (the machine may be shared).
  constexpr int kRounds = 3;
  double ours = 1e30, theirs = 1e30;
  for (int round = 0; round < kRounds; ++round) {
    // Ours: both components at once, as in a chain (each on its own thread).
    ISE_Component* h264 = SE_TatvikH264Decoder::CreateComponent(nullptr);
    ISE_Component* aac = SE_TatvikAACDecoder::CreateComponent(nullptr);
    if (!h264 || !aac) return 1;
    const double t0 = ProcessCpuSeconds();
    std::atomic<bool> ok{true};
    std::thread tv([&] { ok = DecodeStream(h264, &video, sizeof(video), videoFrames) && ok; });
    std::thread ta([&] { ok = DecodeStream(aac, &audio, sizeof(audio), audioFrames) && ok; });
    tv.join();
    ta.join();
    ours = std::min(ours, ProcessCpuSeconds() - t0);
    h264->ReleaseRef();
    aac->ReleaseRef();
    if (!ok) {
      std::fprintf(stderr, "decoding through the components failed\n");
      return 1;
    }
    const double c0 = ChildCpuSeconds();
    if (!Run({"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-threads", "1", "-i", file, "-f", "null", "-"})) {
      std::fprintf(stderr, "ffmpeg failed\n");
      return 1;
    }
    theirs = std::min(theirs, ChildCpuSeconds() - c0);
  }
  if (!tmp.empty()) std::filesystem::remove_all(tmp);
  std::printf("decode %zu video + %zu audio frames: decoder components %.3f s CPU, ffmpeg -threads 1 %.3f s CPU, ratio %.3f\n",
              videoFrames.size(), audioFrames.size(), ours, theirs, theirs > 0 ? ours / theirs : 0.0);
  return 0;
}
