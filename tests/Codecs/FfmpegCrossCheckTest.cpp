// The demultiplexer and the H.264 and AAC-LC decoders beside the ffmpeg programs, on files the ffmpeg program
// made at three picture sizes (without and with B-frames) and three sampling rates (32, 44.1 and 48 kHz),
// and the demultiplexer alone on a WMV8 + WMA2 file:
//  - the demultiplexer's frames equal ffprobe's packet list (count, sizes, times, key flags) and their bytes equal the ffmpeg program's frame checksums (framemd5);
//  - the pictures the H.264 decoder makes of those frames equal the ffmpeg program's BGRA decode byte for
//    byte, and the sound the AAC-LC decoder makes equals its 16-bit decode.
// The files, the programs' answers and the demultiplexed frames are made once per build directory (files)
// or per test program (frames), so the whole check stays cheap.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdio>
#include <map>
#include <mutex>
#include <sstream>

#include "../MediaEngine/AsfTestSupport.h"
#include "CodecFixtures.h"
#include "MediaEngine/Codecs/AACDecoder.h"
#include "MediaEngine/Codecs/H264Decoder.h"
#include "MediaEngine/Components/AsfDemux.h"
#include "MediaEngine/MediaSample.h"

using namespace SE_Test;
using SE_DEMUXSTRUCTS::_teStreamType;

namespace {

struct Case {
  const char* fixture;
  uint32_t width, height;
  uint32_t rate, channels;
  bool bframes;
  bool h264aac;  // H.264 and AAC-LC (the WMV and WMA decoders are checked beside the ffmpeg program in their own tests)
};
const Case kCases[] = {
    {"h264_aac", 160, 120, 32000, 1, false, true},
    {"xc_320_bf_44k", 320, 240, 44100, 2, true, true},
    {"xc_640_bf_48k", 640, 480, 48000, 2, true, true},
    {"wmv2_wma2", 160, 120, 32000, 1, false, false},
};

struct Frame {
  uint32_t time = 0;
  bool key = false;
  std::vector<uint8_t> data;
};

// What the demultiplexer made of a whole file.
struct Demuxed {
  bool ok = false;
  std::string path;
  SE_DEMUXSTRUCTS::_AsfStreamInfo video, audio;
  std::vector<uint8_t> codecPrivate;  // H.264 parameter sets the demultiplexer puts before the first frame
  std::vector<Frame> videoFrames, audioFrames;
};

// Hands out plain samples and keeps every successful frame.
class Collector final : public SE_DEMUX::ISE_AsfDemuxObserver {
 public:
  ISE_MediaSample* GetMediaSample(uint32_t size, _teStreamType, uint32_t) override {
    auto s = SE_Ref<CMediaSample>::Adopt(new CMediaSample(size ? size : 1, 0));
    m_pool.push_back(s);
    return s.Get();
  }
  void OnDemuxEvent(SE_DEMUX::_teDemuxEvent, void*) override {}
  void OnDemuxNewSample(ISE_MediaSample* s, _teStreamType type, uint32_t, uint8_t success) override {
    if (!success) return;
    Frame f;
    uint8_t* p = nullptr;
    s->GetPointer(&p);
    if (p && s->GetActualDataLength()) f.data.assign(p, p + s->GetActualDataLength());
    s->GetTime(&f.time, nullptr);
    f.key = s->IsSyncPoint();
    if (type == SE_DEMUXSTRUCTS::kStreamVideo) video.push_back(std::move(f));
    if (type == SE_DEMUXSTRUCTS::kStreamAudio) audio.push_back(std::move(f));
  }
  std::vector<Frame> video, audio;

 private:
  std::vector<SE_Ref<CMediaSample>> m_pool;
};

Demuxed DemuxFile(const std::string& path) {
  Demuxed d;
  d.path = path;
  std::vector<uint8_t> wire = ReadFileBytes(path);
  uint32_t size = 0, offset = 0;
  if (wire.empty() ||
      !SE_DEMUX::ISE_AsfDemux::CheckForHeader(wire.data(), static_cast<uint32_t>(wire.size()), size, offset, 1) ||
      offset != 0 || size > wire.size())
    return d;
  Collector c;
  auto demux = SE_Ref<SE_DEMUX::CAsfDemux>::Adopt(SE_DEMUX::CAsfDemux::Create(&c));
  if (demux->Init(wire.data(), size, 0) != SE::SE_ASF_OK) return d;
  const uint32_t P = demux->GetDataPacketSize();
  bool packets = P > 0;
  for (size_t at = size; packets && at + P <= wire.size(); at += P)
    packets = demux->DemuxPacket(wire.data() + at, P) == SE::SE_ASF_OK;
  const int32_t v = demux->GetStreamNumberFromStreamType(SE_DEMUXSTRUCTS::kStreamVideo);
  const int32_t a = demux->GetStreamNumberFromStreamType(SE_DEMUXSTRUCTS::kStreamAudio);
  d.ok = packets && v > 0 && a > 0 && demux->GetStreamInfo(&d.video, static_cast<uint32_t>(v)) == SE::SE_ASF_OK &&
         demux->GetStreamInfo(&d.audio, static_cast<uint32_t>(a)) == SE::SE_ASF_OK;
  d.codecPrivate.assign(d.video.extra, d.video.extra + d.video.extraLength);
  demux->Uninitialize();
  d.videoFrames = std::move(c.video);
  d.audioFrames = std::move(c.audio);
  return d;
}

// Each fixture demultiplexed once per test program.
const Demuxed& Demux(const char* fixture) {
  static std::mutex lock;
  static std::map<std::string, Demuxed> done;
  std::lock_guard<std::mutex> g(lock);
  auto it = done.find(fixture);
  if (it == done.end()) {
    const std::string path = Fixture(fixture);
    it = done.emplace(fixture, path.empty() ? Demuxed() : DemuxFile(path)).first;
  }
  return it->second;
}

// What a program wrote of the fixture (argv writes to "@OUT@"), kept beside it once made.
std::string Answer(const std::string& path, const std::string& form, const std::vector<std::string>& argv) {
  const std::string out = path + "." + form;
  if (!MakeOnce(out, argv)) return "";
  const std::vector<uint8_t> b = ReadFileBytes(out);
  return std::string(b.begin(), b.end());
}

std::vector<std::string> Split(const std::string& line, char sep) {
  std::vector<std::string> f;
  std::istringstream ls(line);
  for (std::string w; std::getline(ls, w, sep);) f.push_back(w);
  return f;
}

std::string Trim(const std::string& s) {
  const size_t a = s.find_first_not_of(' '), b = s.find_last_not_of(' ');
  return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

struct Probed {
  int64_t time = 0;
  size_t size = 0;
  bool key = false;
};

// ffprobe's packets of the file's first video and first audio stream (time: pts, or dts without one).
bool ProbePackets(const std::string& path, std::vector<Probed>& video, std::vector<Probed>& audio) {
  const std::string kinds = Answer(path, "ffprobe-streams.csv",
                                   {"ffprobe", "-v", "error", "-show_entries", "stream=index,codec_type", "-of",
                                    "csv=p=0", "-o", "@OUT@", path});
  const std::string packets = Answer(path, "ffprobe-packets.csv",
                                     {"ffprobe", "-v", "error", "-show_entries", "packet=stream_index,pts,dts,size,flags",
                                      "-of", "csv=p=0", "-o", "@OUT@", path});
  if (kinds.empty() || packets.empty()) return false;
  std::map<int, std::string> kindOf;
  std::istringstream ks(kinds);
  for (std::string line; std::getline(ks, line);) {
    const auto f = Split(line, ',');
    if (f.size() >= 2) kindOf[std::stoi(f[0])] = f[1];
  }
  std::istringstream ps(packets);
  for (std::string line; std::getline(ps, line);) {
    const auto f = Split(line, ',');
    if (f.size() != 5) return false;
    Probed p;
    p.time = std::stoll(f[1] != "N/A" ? f[1] : f[2]);
    p.size = std::stoul(f[3]);
    p.key = !f[4].empty() && f[4][0] == 'K';
    const std::string& kind = kindOf[std::stoi(f[0])];
    if (kind == "video") video.push_back(p);
    if (kind == "audio") audio.push_back(p);
  }
  return true;
}

// The ffmpeg program's checksum of every packet of the first video and first audio stream, in order.
bool PacketChecksums(const std::string& path, std::vector<std::string>& video, std::vector<std::string>& audio) {
  const std::string text = Answer(path, "framemd5",
                                  {"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-i", path, "-map",
                                   "0:v:0", "-map", "0:a:0", "-c", "copy", "-f", "framemd5", "@OUT@"});
  if (text.empty()) return false;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    const auto f = Split(line, ',');
    if (f.size() != 6) return false;
    (Trim(f[0]) == "0" ? video : audio).push_back(Trim(f[5]));
  }
  return true;
}

std::string Md5(const uint8_t* p, size_t n) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(p, n, digest, &len, EVP_md5(), nullptr);
  return Hex(digest, len);
}

// The frame's bytes as the file holds them: the first H.264 frame without the parameter sets the
// demultiplexer put before it.
std::vector<uint8_t> AsStored(const Demuxed& d, size_t index, const Frame& f, size_t probedSize) {
  const auto& cp = d.codecPrivate;
  if (index == 0 && f.data.size() == probedSize + cp.size() && !cp.empty() &&
      std::equal(cp.begin(), cp.end(), f.data.begin()))
    return std::vector<uint8_t>(f.data.begin() + static_cast<long>(cp.size()), f.data.end());
  return f.data;
}

// keys: compare the key-frame flags (ffprobe calls every audio packet a key frame, whatever the file's
// payloads say; the demultiplexer reports what they say).
void ExpectSameAsProbed(const Demuxed& d, const std::vector<Frame>& ours, const std::vector<Probed>& probed,
                        const std::vector<std::string>& checksums, bool keys) {
  ASSERT_EQ(ours.size(), probed.size());
  ASSERT_EQ(checksums.size(), probed.size());
  for (size_t i = 0; i < ours.size(); ++i) {
    SCOPED_TRACE(i);
    const std::vector<uint8_t> stored = AsStored(d, i, ours[i], probed[i].size);
    EXPECT_EQ(stored.size(), probed[i].size);
    EXPECT_EQ(Md5(stored.data(), stored.size()), checksums[i]);
    if (keys) {
      EXPECT_EQ(ours[i].key, probed[i].key);
    }
    // Both give the payloads' presentation times as the file holds them (the preroll included).
    EXPECT_EQ(static_cast<int64_t>(ours[i].time), probed[i].time);
  }
}

TEST(FfmpegCrossCheck, DemultiplexedFramesEqualFfprobesPacketsAndTheirChecksums) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.fixture);
    const Demuxed& d = Demux(c.fixture);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.video.width, c.width);
    EXPECT_EQ(d.video.height, c.height);
    EXPECT_EQ(d.audio.samplesPerSec, c.rate);
    EXPECT_EQ(d.audio.channels, c.channels);
    std::vector<Probed> video, audio;
    ASSERT_TRUE(ProbePackets(d.path, video, audio));
    std::vector<std::string> videoSums, audioSums;
    ASSERT_TRUE(PacketChecksums(d.path, videoSums, audioSums));
    // The file is of the kind the case names: B-frames or none, as ffprobe sees its pictures.
    const std::string types = Answer(d.path, "ffprobe-picture-types",
                                     {"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                      "frame=pict_type", "-of", "csv=p=0", "-o", "@OUT@", d.path});
    ASSERT_FALSE(types.empty());
    EXPECT_EQ(types.find('B') != std::string::npos, c.bframes);
    {
      SCOPED_TRACE("video");
      ExpectSameAsProbed(d, d.videoFrames, video, videoSums, true);
    }
    {
      SCOPED_TRACE("audio");
      ExpectSameAsProbed(d, d.audioFrames, audio, audioSums, false);
    }
  }
}

// The video record the demultiplexer component makes of the stream, with the whole picture visible.
SE_ME_VideoStreamRecord VideoRecord(const Demuxed& d) {
  SE_ME_VideoStreamRecord r;
  r.kind = 1;
  r.formatDataSize = d.video.formatDataSize;
  r.width = d.video.width;
  r.height = d.video.height;
  r.planes = d.video.planes;
  r.bitCount = d.video.bitCount;
  r.codec = 2;
  r.imageSize = d.video.imageSize;
  r.extraDataSize = std::min<uint32_t>(d.video.extraLength, sizeof(r.extraData));
  std::memcpy(r.extraData, d.video.extra, r.extraDataSize);
  r.videoPresent = 1;
  r.visibleWidth = r.width;
  r.visibleHeight = r.height;
  return r;
}

SE_ME_AudioStreamRecord AudioRecord(const Demuxed& d) {
  SE_ME_AudioStreamRecord r;
  const uint32_t extra = std::min<uint32_t>(d.audio.extraLength, sizeof(r.extraData));
  r.extraDataSize = r.extraDataSize2 = static_cast<uint16_t>(extra);
  r.codec = 4;
  r.channels = d.audio.channels;
  r.samplesPerSec = d.audio.samplesPerSec;
  r.avgBytesPerSec = d.audio.avgBytesPerSec;
  r.blockAlign = d.audio.blockAlign;
  r.bitsPerSample = d.audio.bitsPerSample;
  std::memcpy(r.extraData, d.audio.extra, extra);
  return r;
}

// Pushes the record and every frame (end of stream on its own sample after them) and waits for the
// decoder's end-of-stream output. The outputs, in order.
template <class Record>
std::vector<HarnessSample> DecodeFrames(ComponentHarness& h, const Record& record, const std::vector<Frame>& frames) {
  EXPECT_GE(PushHeader(h, record), 0);
  for (const Frame& f : frames) EXPECT_GE(PushSample(h, f.data, f.time, f.time), 0);
  EXPECT_GE(PushSample(h, {}, 0, 0, nullptr, 0, true), 0);
  // Outputs are copied out only once they pause (each holds a whole picture).
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  for (;;) {
    if (h.WaitOutputs(h.OutputCount() + 1, std::chrono::milliseconds(100))) continue;
    auto outs = h.Outputs();
    if ((!outs.empty() && outs.back().eos) || std::chrono::steady_clock::now() > deadline) return outs;
  }
}

TEST(FfmpegCrossCheck, DecodedPicturesEqualFfmpegsBgraDecode) {
  for (const Case& c : kCases) {
    if (!c.h264aac) continue;
    SCOPED_TRACE(c.fixture);
    const Demuxed& d = Demux(c.fixture);
    ASSERT_TRUE(d.ok);
    const auto ref =
        ReferenceDecode(d.path, "bgra", {"-map", "0:v:0", "-fps_mode", "passthrough", "-f", "rawvideo", "-pix_fmt", "bgra"});
    const size_t picBytes = static_cast<size_t>(c.width) * c.height * 4;
    ASSERT_FALSE(ref.empty());
    ASSERT_EQ(ref.size() % picBytes, 0u);
    ComponentHarness h;
    ASSERT_TRUE(h.Attach(SE_TatvikH264Decoder::CreateComponent(&h), 0, 1));
    ASSERT_TRUE(h.Start());
    const auto outputs = DecodeFrames(h, VideoRecord(d), d.videoFrames);
    ASSERT_FALSE(outputs.empty());
    ASSERT_TRUE(outputs.back().eos);
    std::vector<const HarnessSample*> pictures;
    for (const auto& o : outputs)
      if (!o.data.empty()) pictures.push_back(&o);
    ASSERT_EQ(pictures.size(), ref.size() / picBytes);
    ASSERT_EQ(pictures.size(), d.videoFrames.size());
    size_t differing = 0;
    for (size_t i = 0; i < pictures.size(); ++i) {
      ASSERT_EQ(pictures[i]->data.size(), picBytes) << "picture " << i;
      if (std::memcmp(pictures[i]->data.data(), ref.data() + i * picBytes, picBytes) != 0) {
        ADD_FAILURE() << "picture " << i << " differs from the ffmpeg program's";
        if (++differing == 3) break;
      }
    }
  }
}

TEST(FfmpegCrossCheck, DecodedSoundEqualsFfmpegsS16Decode) {
  for (const Case& c : kCases) {
    if (!c.h264aac) continue;
    SCOPED_TRACE(c.fixture);
    const Demuxed& d = Demux(c.fixture);
    ASSERT_TRUE(d.ok);
    const auto ref = ReferenceDecode(d.path, "s16", {"-map", "0:a:0", "-f", "s16le"});
    ASSERT_FALSE(ref.empty());
    ComponentHarness h;
    ASSERT_TRUE(h.Attach(SE_TatvikAACDecoder::CreateComponent(&h), 0, 1));
    ASSERT_TRUE(h.Start());
    const auto outputs = DecodeFrames(h, AudioRecord(d), d.audioFrames);
    ASSERT_FALSE(outputs.empty());
    ASSERT_TRUE(outputs.back().eos);
    std::vector<uint8_t> pcm;
    for (const auto& o : outputs) pcm.insert(pcm.end(), o.data.begin(), o.data.end());
    ASSERT_EQ(pcm.size(), d.audioFrames.size() * 1024u * c.channels * 2);
    ASSERT_EQ(pcm.size(), ref.size());
    size_t first = 0;
    while (first < pcm.size() && pcm[first] == ref[first]) ++first;
    EXPECT_EQ(first, pcm.size()) << "the first differing byte";
  }
}

}  // namespace
