// ASF parse + demultiplex throughput on a one-minute H.264 (fourcc "h264") + AAC-LC stream made by the
// ffmpeg program, beside libavformat's ASF demuxer reading the same bytes from memory (an av_read_frame
// loop). Ours runs the demultiplexer component between a source port and two decoder ports that hand every
// frame straight back, so port queues and sample arenas are measured too. The goal: at least libavformat's
// throughput. Bounded: a fixed number of passes; the fixture is made once in a temporary directory.
#include <benchmark/benchmark.h>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
}

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "MediaEngine/BasePorts.h"
#include "MediaEngine/Components/AsfDemuxComponent.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Built on the first call by a static initialiser, which C++ runs once even with several threads;
// later calls return the same bytes. On failure the vector is empty, and callers test for that.
const Bytes& Fixture() {
  static Bytes bytes = [] {
    std::string dir = (std::filesystem::temp_directory_path() / "se-bench-asf-XXXXXX").string();
    // mkdtemp overwrites the six X's in place, so it needs the string's writable buffer.
    if (!mkdtemp(dir.data())) return Bytes();
    const std::string file = dir + "/minute.asf";
    const std::string cmd =
        "ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i testsrc=size=320x240:rate=30:duration=60 "
        "-f lavfi -i sine=frequency=440:sample_rate=32000:duration=60 -c:v libx264 -preset ultrafast "
        "-profile:v baseline -pix_fmt yuv420p -g 30 -bf 0 -threads 1 -tag:v h264 -b:v 600k -c:a aac -b:a 32k "
        "-ac 1 -f asf '" + file + "'";
    Bytes b;
    if (std::system(cmd.c_str()) == 0) {
      std::ifstream f(file, std::ios::binary);
      b.assign(std::istreambuf_iterator<char>(f), {});
    }
    // By now the bytes are in memory or the encode has failed, so the directory goes in both
    // cases.
    std::filesystem::remove_all(dir);
    return b;
  }();
  return bytes;
}

// Upstream end of the link. It records what the demultiplexer tells it, the packet size wanted and
// the length used, and OursPass reads both to choose the next slice of the stream.
class Source final : public SE_BaseOutputPort {
 public:
  Source() : SE_BaseOutputPort(nullptr, SE_ME_BufferReqts{1, 0, 0, 0, 0}) {}
  // Samples without a payload of their own: each points into the stream, as the network source's do.
  ISE_MediaSample* NewSample(const SE_ME_LinkBuffer&) override { return new CMediaSample(0u, 0u); }
  SE::SE_Result SetParameter(SE_ME_TypeIndexE id, uint32_t size, void* data) override {
    if (id == SE_ME_DEMUX_PACKET_SIZE) {
      std::memcpy(&asked, data, sizeof(asked));
      return 0;
    }
    return SE_BaseOutputPort::SetParameter(id, size, data);
  }
  SE::SE_Result FillThisBuffer(ISE_MediaSample* s) override {
    // Read before the base class takes the sample back, after which its length may no longer
    // describe this round.
    consumed = s->GetActualDataLength();
    return SE_BaseOutputPort::FillThisBuffer(s);
  }
  // 1000 is the size of the first slice unless the demultiplexer asks for another before the loop
  // starts.
  uint32_t asked = 1000;
  uint32_t consumed = 0;
};

class Decoder final : public SE_BaseInputPort {
 public:
  Decoder() : SE_BaseInputPort(nullptr, SE_ME_BufferReqts{1, 0, 0, 0, 0}) {}
  SE::SE_Result EmptyThisBuffer(ISE_MediaSample* s) override {
    // Counted first, because PassEmptyBuffer gives the sample away.
    bytes += s->GetActualDataLength();
    return PassEmptyBuffer(s);
  }
  uint64_t bytes = 0;
};

// One pass of the stream through a fresh demultiplexer; the frame bytes it handed on.
uint64_t OursPass(const Bytes& stream) {
  Source src;
  Decoder audio, video;
  // Declared after the source and decoders, so it is destroyed before the ports it was linked to.
  auto demux = SE_Ref<ISE_Component>::Adopt(ISE_Demux_Component::CreateComponent(nullptr));
  ISE_Port *in = nullptr, *a = nullptr, *v = nullptr;
  demux->GetPort(0, &in);
  demux->GetPort(1, &a);
  demux->GetPort(2, &v);
  // Each link is set from both ends. Buffers are allocated once the links exist, and the ports
  // start before the component is prepared and run.
  src.Connect(in);
  in->Connect(&src);
  a->Connect(&audio);
  audio.Connect(a);
  v->Connect(&video);
  video.Connect(v);
  src.AllocateBuffer();
  a->AllocateBuffer();
  v->AllocateBuffer();
  src.Start();
  audio.Start();
  video.Start();
  demux->HandleCommand(SE_CMD_PREPARE);
  demux->HandleCommand(SE_CMD_RUN);
  // Samples of the size the demultiplexer asks for; it gives each back at once with the length consumed.
  size_t at = 0;
  for (;;) {
    const uint32_t want = src.asked;
    // A tail shorter than the wanted size is not fed: with 3200 wanted and 2000 bytes left, the
    // pass ends.
    if (at + want > stream.size()) break;
    ISE_MediaSample* s = src.GetFreeBufferWithin(1000);
    if (!s) break;
    // The sample borrows the fixture's memory without copying. Later passes read the same bytes,
    // so nothing downstream may write through this pointer. The cast relies on Source::NewSample
    // making CMediaSample objects.
    static_cast<CMediaSample*>(s)->SetDataPointer(const_cast<uint8_t*>(stream.data() + at));
    s->SetActualDataLength(static_cast<int32_t>(want));
    // Cleared so that a length left from the previous round cannot pass for progress.
    src.consumed = 0;
    src.PassFilledBuffer(s);
    // Nothing consumed is fine if the wanted size changed: after 1000 gives 0 and a request for
    // 5000, the loop retries the same position with 5000. With neither changed, it would repeat
    // forever.
    if (src.consumed == 0 && src.asked == want) break;
    // Moves by the length consumed, not the length offered, so unused bytes are offered again.
    at += src.consumed;
  }
  demux->HandleCommand(SE_CMD_STOP);
  a->Disconnect();
  v->Disconnect();
  in->Disconnect();
  src.Disconnect();
  return audio.bytes + video.bytes;
}

// Read position shared by the two callbacks. It must stay within 0 to the data size, since ReadMem
// subtracts it from that size without a sign.
struct MemReader {
  const Bytes* data;
  size_t at = 0;
};

int ReadMem(void* opaque, uint8_t* buf, int n) {
  auto* r = static_cast<MemReader*>(opaque);
  const size_t left = r->data->size() - r->at;
  // AVIO expects this code at the end of the data, not a count of 0. With 70000 bytes and requests
  // of 65536, the calls return 65536, 4464, then this.
  if (!left) return AVERROR_EOF;
  const size_t k = std::min<size_t>(left, static_cast<size_t>(n));
  std::memcpy(buf, r->data->data() + r->at, k);
  r->at += k;
  return static_cast<int>(k);
}

int64_t SeekMem(void* opaque, int64_t offset, int whence) {
  auto* r = static_cast<MemReader*>(opaque);
  // A query for the total size, which must not move the position.
  if (whence == AVSEEK_SIZE) return static_cast<int64_t>(r->data->size());
  // The mask drops flag bits such as AVSEEK_FORCE and leaves the plain origin; SEEK_SET gives base
  // 0.
  const int64_t base = (whence & 3) == SEEK_CUR ? static_cast<int64_t>(r->at) : (whence & 3) == SEEK_END ? static_cast<int64_t>(r->data->size()) : 0;
  const int64_t to = base + offset;
  if (to < 0 || to > static_cast<int64_t>(r->data->size())) return -1;
  r->at = static_cast<size_t>(to);
  return to;
}

uint64_t LibavPass(const Bytes& stream) {
  MemReader reader{&stream};
  const int kIo = 65536;
  // Must come from av_malloc, because libavformat may free or replace this buffer.
  auto* io = static_cast<uint8_t*>(av_malloc(kIo));
  AVIOContext* avio = avio_alloc_context(io, kIo, 0, &reader, &ReadMem, nullptr, &SeekMem);
  AVFormatContext* fmt = avformat_alloc_context();
  // With pb set before opening, libavformat reads through the callbacks and does not close the I/O
  // context itself, so it is freed by hand below.
  fmt->pb = avio;
  uint64_t bytes = 0;
  if (avformat_open_input(&fmt, nullptr, av_find_input_format("asf"), nullptr) == 0) {
    AVPacket* pkt = av_packet_alloc();
    while (av_read_frame(fmt, pkt) >= 0) {
      bytes += static_cast<uint64_t>(pkt->size);
      av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    avformat_close_input(&fmt);
  } else {
    avformat_free_context(fmt);
  }
  // Frees the context's current buffer, not io, which may be stale if the buffer was replaced.
  av_freep(&avio->buffer);
  avio_context_free(&avio);
  return bytes;
}

void BM_OursDemux(benchmark::State& state) {
  // Fetched before the timed loop, so running ffmpeg is not measured.
  const Bytes& f = Fixture();
  if (f.empty()) {
    state.SkipWithError("the ffmpeg program could not make the fixture");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(OursPass(f));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.size()));
}
BENCHMARK(BM_OursDemux)->Iterations(20)->Unit(benchmark::kMillisecond);

void BM_LibavformatDemux(benchmark::State& state) {
  const Bytes& f = Fixture();
  if (f.empty()) {
    state.SkipWithError("the ffmpeg program could not make the fixture");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(LibavPass(f));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.size()));
}
BENCHMARK(BM_LibavformatDemux)->Iterations(20)->Unit(benchmark::kMillisecond);

// Keeps the fastest round, the one least disturbed by other work. MB means 1e6 bytes: 4,000,000
// bytes in 0.01 s is 400 MB/s.
template <class F>
double BestMBps(F pass, size_t bytes, int rounds) {
  double best = 0;
  for (int r = 0; r < rounds; ++r) {
    const auto t0 = std::chrono::steady_clock::now();
    pass();
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    best = std::max(best, static_cast<double>(bytes) / s / 1e6);
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const Bytes& f = Fixture();
  if (f.empty()) {
    std::printf("ASF demultiplexing: skipped, the ffmpeg program could not make the fixture\n");
    return 0;
  }
  // One untimed pass each gives the frame byte totals printed side by side, a check that both
  // sides deliver the same amount.
  const uint64_t a = OursPass(f), b = LibavPass(f);
  const double ours = BestMBps([&] { OursPass(f); }, f.size(), 10);
  const double libav = BestMBps([&] { LibavPass(f); }, f.size(), 10);
  std::printf("ASF demultiplexing, one minute of H.264 + AAC (%zu bytes; frame bytes %llu vs %llu): ours %.0f MB/s, "
              "libavformat %.0f MB/s, ratio ours/libavformat %.2f (goal >= 1.00)\n",
              f.size(), static_cast<unsigned long long>(a), static_cast<unsigned long long>(b), ours, libav, ours / libav);
  return 0;
}
