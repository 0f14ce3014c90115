// CPU time to demultiplex and decode an H.264 + AAC-LC stream through the engine's ASF demultiplexer and
// decoder components, beside the ffmpeg program demultiplexing and decoding the same file with one thread
// (`ffmpeg -threads 1 -i FILE -f null -`), its start-up taken out.
//
//   decoders_vs_ffmpeg [FILE.asf]
//
// Without a file, the 720p fixture of tests/data/make_fixtures.sh (h264_aac_720p, 20 s) is made in a
// temporary directory. The file is read into memory first (not timed). Ours: the demultiplexer parses
// every data packet into frames, then each component decodes every frame of its stream (pictures to
// 32-bit BGRA, sound to 16-bit PCM, as the renderers take them, both components at once as in a chain);
// the process's CPU time is measured around both. The ffmpeg figure is the child's CPU time for the whole
// file less its CPU time for the same command with -t 0 (the program and its libraries loaded, the file
// opened and its streams probed, nothing decoded for output): what decoding the stream adds to its
// start-up. ffmpeg converts no pixels. Each run is repeated three times and the smallest figure of each
// counts. Prints one line: both figures and the ratio ours / ffmpeg's; with BENCH_RESULTS set, also
// appends one tab-separated line (frames, our seconds, ffmpeg's seconds, its start-up) to that file for
// bench/report.py.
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
#include "MediaEngine/Components/AsfDemux.h"
#include "MediaEngine/MediaFormats.h"
#include "MediaEngine/MediaSample.h"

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

struct Frame {
  uint32_t pts = 0;
  std::vector<uint8_t> data;
};

// The demultiplexer's observer: one sample at a time, whose frame is copied out when it is complete.
class FrameCollector final : public SE_DEMUX::ISE_AsfDemuxObserver {
 public:
  ISE_MediaSample* GetMediaSample(uint32_t size, SE_DEMUXSTRUCTS::_teStreamType, uint32_t) override {
    if (!m_free.empty()) {
      SE_Ref<CMediaSample> s = std::move(m_free.back());
      m_free.pop_back();
      if (size <= s->GetSize() || s->ReallocateBuffer(size)) {
        m_out.push_back(s);
        return s.Get();
      }
    }
    auto s = SE_Ref<CMediaSample>::Adopt(new CMediaSample(size ? size : 1, 0));
    m_out.push_back(s);
    return s.Get();
  }
  void OnDemuxEvent(SE_DEMUX::_teDemuxEvent, void*) override {}
  void OnDemuxNewSample(ISE_MediaSample* s, SE_DEMUXSTRUCTS::_teStreamType type, uint32_t, uint8_t success) override {
    if (success && (type == SE_DEMUXSTRUCTS::kStreamVideo || type == SE_DEMUXSTRUCTS::kStreamAudio)) {
      Frame f;
      uint8_t* p = nullptr;
      s->GetPointer(&p);
      if (p) f.data.assign(p, p + s->GetActualDataLength());
      s->GetTime(&f.pts, nullptr);
      (type == SE_DEMUXSTRUCTS::kStreamVideo ? video : audio).push_back(std::move(f));
    }
    for (size_t i = 0; i < m_out.size(); ++i) {
      if (m_out[i].Get() != s) continue;
      m_free.push_back(std::move(m_out[i]));
      m_out.erase(m_out.begin() + static_cast<long>(i));
      break;
    }
  }
  std::vector<Frame> video, audio;

 private:
  std::vector<SE_Ref<CMediaSample>> m_out, m_free;
};

struct Demuxed {
  bool ok = false;
  SE_ME_VideoStreamRecord video;
  SE_ME_AudioStreamRecord audio;
  std::vector<Frame> videoFrames, audioFrames;
};

// Parses the whole file, as the demultiplexer component does, into the records it makes and the frames.
Demuxed Demultiplex(std::vector<uint8_t>& wire) {
  Demuxed d;
  uint32_t size = 0, offset = 0;
  if (!SE_DEMUX::ISE_AsfDemux::CheckForHeader(wire.data(), static_cast<uint32_t>(wire.size()), size, offset, 1) ||
      offset != 0 || size > wire.size())
    return d;
  FrameCollector c;
  auto demux = SE_Ref<SE_DEMUX::CAsfDemux>::Adopt(SE_DEMUX::CAsfDemux::Create(&c));
  if (demux->Init(wire.data(), size, 0) != SE::SE_ASF_OK) return d;
  const uint32_t packet = demux->GetDataPacketSize();
  for (size_t at = size; packet && at + packet <= wire.size(); at += packet) demux->DemuxPacket(wire.data() + at, packet);
  SE_DEMUXSTRUCTS::_AsfStreamInfo v, a;
  const int32_t vn = demux->GetStreamNumberFromStreamType(SE_DEMUXSTRUCTS::kStreamVideo);
  const int32_t an = demux->GetStreamNumberFromStreamType(SE_DEMUXSTRUCTS::kStreamAudio);
  d.ok = vn > 0 && an > 0 && demux->GetStreamInfo(&v, static_cast<uint32_t>(vn)) == SE::SE_ASF_OK &&
         demux->GetStreamInfo(&a, static_cast<uint32_t>(an)) == SE::SE_ASF_OK;
  demux->Uninitialize();
  if (!d.ok) return d;
  SE_ME_VideoStreamRecord& r = d.video;
  r.kind = 1;
  r.formatDataSize = v.formatDataSize;
  r.width = v.width;
  r.height = v.height;
  r.planes = v.planes;
  r.bitCount = v.bitCount;
  r.codec = 2;
  r.imageSize = v.imageSize;
  r.extraDataSize = std::min<uint32_t>(v.extraLength, sizeof(r.extraData));
  std::memcpy(r.extraData, v.extra, r.extraDataSize);
  r.videoPresent = 1;
  r.visibleWidth = r.width;
  r.visibleHeight = r.height;
  SE_ME_AudioStreamRecord& ar = d.audio;
  const uint32_t extra = std::min<uint32_t>(a.extraLength, sizeof(ar.extraData));
  ar.extraDataSize = ar.extraDataSize2 = static_cast<uint16_t>(extra);
  ar.codec = 4;
  ar.channels = a.channels;
  ar.samplesPerSec = a.samplesPerSec;
  ar.avgBytesPerSec = a.avgBytesPerSec;
  ar.blockAlign = a.blockAlign;
  ar.bitsPerSample = 16;
  std::memcpy(ar.extraData, a.extra, extra);
  d.videoFrames = std::move(c.video);
  d.audioFrames = std::move(c.audio);
  return d;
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
bool DecodeStream(ISE_Component* c, const void* record, uint32_t recordSize, const std::vector<Frame>& frames) {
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
    ok = push(frames[i].data.data(), static_cast<uint32_t>(frames[i].data.size()), frames[i].pts, false,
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
  std::vector<uint8_t> wire;
  {
    std::ifstream in(file, std::ios::binary);
    wire.assign(std::istreambuf_iterator<char>(in), {});
  }
  if (wire.empty()) {
    std::fprintf(stderr, "could not read %s\n", file.c_str());
    return 1;
  }
  const std::vector<std::string> ffmpeg{"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-threads", "1",
                                        "-i", file};
  auto ffmpegRun = [&](const std::vector<std::string>& more) {
    std::vector<std::string> argv = ffmpeg;
    argv.insert(argv.end(), more.begin(), more.end());
    const double c0 = ChildCpuSeconds();
    const bool ok = Run(argv);
    return ok ? ChildCpuSeconds() - c0 : -1.0;
  };

  // Each run is repeated kRounds times; the smallest CPU time of each counts (the machine may be shared).
  constexpr int kRounds = 3;
  double ours = 1e30, whole = 1e30, startup = 1e30;
  size_t videoFrames = 0, audioFrames = 0;
  for (int round = 0; round < kRounds; ++round) {
    ISE_Component* h264 = SE_TatvikH264Decoder::CreateComponent(nullptr);
    ISE_Component* aac = SE_TatvikAACDecoder::CreateComponent(nullptr);
    if (!h264 || !aac) return 1;
    const double t0 = ProcessCpuSeconds();
    const Demuxed d = Demultiplex(wire);
    if (!d.ok || d.videoFrames.empty() || d.audioFrames.empty()) {
      std::fprintf(stderr, "the demultiplexer found no H.264 and AAC frames in %s\n", file.c_str());
      return 1;
    }
    // Both components at once, as in a chain (each on its own thread).
    std::atomic<bool> ok{true};
    std::thread tv([&] { ok = DecodeStream(h264, &d.video, sizeof(d.video), d.videoFrames) && ok; });
    std::thread ta([&] { ok = DecodeStream(aac, &d.audio, sizeof(d.audio), d.audioFrames) && ok; });
    tv.join();
    ta.join();
    ours = std::min(ours, ProcessCpuSeconds() - t0);
    videoFrames = d.videoFrames.size();
    audioFrames = d.audioFrames.size();
    h264->ReleaseRef();
    aac->ReleaseRef();
    if (!ok) {
      std::fprintf(stderr, "decoding through the components failed\n");
      return 1;
    }
    const double all = ffmpegRun({"-f", "null", "-"});
    const double none = ffmpegRun({"-t", "0", "-f", "null", "-"});
    if (all < 0 || none < 0) {
      std::fprintf(stderr, "ffmpeg failed\n");
      return 1;
    }
    whole = std::min(whole, all);
    startup = std::min(startup, none);
  }
  const double theirs = whole - startup;
  if (!tmp.empty()) std::filesystem::remove_all(tmp);
  std::printf("demultiplex and decode %zu video + %zu audio frames: demultiplexer and decoder components %.3f s CPU, "
              "ffmpeg -threads 1 %.3f s CPU (%.3f s less %.3f s start-up), ratio %.3f\n",
              videoFrames, audioFrames, ours, theirs, whole, startup, theirs > 0 ? ours / theirs : 0.0);
  if (const char* results = std::getenv("BENCH_RESULTS"); results && *results) {
    if (FILE* f = std::fopen(results, "a")) {
      std::fprintf(f, "%zu\t%.6f\t%.6f\t%.6f\n", videoFrames + audioFrames, ours, theirs, startup);
      std::fclose(f);
    }
  }
  return 0;
}
