// Small components made for the framework tests: a filter whose processing step is a script, and a sink
// that reports end of stream the way a renderer does (it takes the sample over and finishes it with
// ProcessBufferDone). Both record the commands their CommandHandler saw.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "MediaEngine/BaseFilter.h"
#include "MediaEngine/MediaResults.h"

namespace SE_Test {

// Records "name:command" for every command any test component handled, in order, across components.
class CommandLog {
 public:
  void Add(const std::string& entry) {
    std::lock_guard<std::mutex> g(m_lock);
    m_entries.push_back(entry);
  }
  std::vector<std::string> Entries() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_entries;
  }
  void Clear() {
    std::lock_guard<std::mutex> g(m_lock);
    m_entries.clear();
  }

 private:
  std::mutex m_lock;
  std::vector<std::string> m_entries;
};

// One input and one output (either may be left out); ProcessBuffer runs the script.
class ScriptedFilter final : public ISE_BaseFilter {
 public:
  using Script = std::function<SE::SE_Result(ISE_MediaSample** in, ISE_MediaSample** out)>;
  struct Options {
    bool input = true;
    bool output = true;
    bool threaded = true;
    SE_ME_BufferReqts inReqts = cInputBufferReqts;
    SE_ME_BufferReqts outReqts = cOutputBufferReqts;
    std::string name = "filter";
    CommandLog* log = nullptr;
  };

  static ScriptedFilter* Create(ISE_ComponentEvents* listener, const Options& options, Script script) {
    return SE_InitNewObject(new (std::nothrow) ScriptedFilter(listener, options, std::move(script)),
                            [](ScriptedFilter* f) { return f->Init() == SE::SE_ME_OK; });
  }

  std::vector<int32_t> Commands() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_commands;
  }
  void ClearCommands() {
    std::lock_guard<std::mutex> g(m_lock);
    m_commands.clear();
  }
  uint32_t Calls() const { return m_calls.load(); }
  // Replaces the script (between runs).
  void SetScript(Script s) {
    std::lock_guard<std::mutex> g(m_lock);
    m_script = std::move(s);
  }

  using ISE_BaseFilter::ProcessBufferDone;

 protected:
  SE::SE_Result ProcessBuffer(ISE_MediaSample** in, ISE_MediaSample** out) override {
    ++m_calls;
    Script s;
    {
      std::lock_guard<std::mutex> g(m_lock);
      s = m_script;
    }
    return s ? s(in, out) : SE::SE_ME_OK;
  }
  SE::SE_Result CommandHandler(ECommand command) override {
    {
      std::lock_guard<std::mutex> g(m_lock);
      m_commands.push_back(command);
    }
    if (m_options.log) m_options.log->Add(m_options.name + ":" + std::to_string(command));
    return 0;
  }
  SE::SE_Result GetPorts(SE_Ports& ports) override {
    ports.inputs = m_options.input ? 1 : 0;
    ports.outputs = m_options.output ? 1 : 0;
    ports.in = m_inArr;
    ports.out = m_outArr;
    return 0;
  }
  void GetThreadReqts(SE_ME_ThreadReqts& reqts) override {
    reqts.noThread = m_options.threaded ? 0 : 1;
    reqts.priority = 2;
  }

 private:
  ScriptedFilter(ISE_ComponentEvents* listener, const Options& options, Script script)
      : ISE_BaseFilter(listener),
        m_options(options),
        m_inPort(this, options.inReqts),
        m_outPort(this, options.outReqts),
        m_inArr{&m_inPort},
        m_outArr{&m_outPort},
        m_script(std::move(script)) {}
  ~ScriptedFilter() override { SE_EndThread(); }

  Options m_options;
  SE_BaseInputPort m_inPort;
  SE_BaseOutputPort m_outPort;
  SE_BaseInputPort* m_inArr[1];
  SE_BaseOutputPort* m_outArr[1];
  std::mutex m_lock;
  Script m_script;
  std::vector<int32_t> m_commands;
  std::atomic<uint32_t> m_calls{0};
};

// A threadless sink that keeps each sample and finishes it at once through ProcessBufferDone, so an
// end-of-stream sample raises event 2 from the sink, as a renderer's does.
class EosSink final : public ISE_BaseSink {
 public:
  static ISE_Component* Create(ISE_ComponentEvents* listener) {
    return SE_InitNewObject(new (std::nothrow) EosSink(listener),
                            [](EosSink* s) { return s->Init() == SE::SE_ME_OK; });
  }
  SE::SE_Result GetPort(uint32_t n, ISE_Port** port) override {
    if (!port || n != 0) return SE::SE_ME_FAIL;
    *port = &m_inPort;
    return 0;
  }
  uint32_t Received() const { return m_received.load(); }

 protected:
  using ISE_BaseSink::ProcessBuffer;
  SE::SE_Result ProcessBuffer(ISE_MediaSample* sample) override {
    if (!sample) return SE::SE_ME_FAIL;
    ++m_received;
    ProcessBufferDone(0, sample);
    return SE::SE_ME_TAKEN;
  }
  SE::SE_Result CommandHandler(ECommand) override { return 0; }
  void GetThreadReqts(SE_ME_ThreadReqts& reqts) override { reqts.noThread = 1; }

 private:
  explicit EosSink(ISE_ComponentEvents* listener) : ISE_BaseSink(listener), m_inPort(this) {}
  ~EosSink() override { SE_EndThread(); }

  SE_BaseInputPort m_inPort;
  std::atomic<uint32_t> m_received{0};
};

}  // namespace SE_Test
