// Records and numbers shared by every media component: parameter ids, commands, states, event codes, the
// buffer requirements a port states and the link two ports agree on.
//
// Parameter ids travel through ISE_Component::GetParameter / SetParameter and ISE_Port::GetParameter /
// SetParameter as (id, size or index, data pointer). The data layout belongs to the id; each component's
// header says which ids it answers. Ids from 0x7f000000 up are passed to a platform sink unchanged.
#pragma once

#include <cstdint>

namespace SE_UAL {
class ISE_UAL_Queue;
}

// Parameter ids. Only the ids whose meaning is settled in this layer are named here; a component that
// answers a further id names it in its own header.
enum SE_ME_TypeIndexE : uint32_t {
  SE_ME_VIDEO_DECRYPT_MODE = 0x600000f,    // video decoder: decryption mode (value in the data argument)
  SE_ME_VIDEO_DECRYPT_RESET = 0x600001b,   // video decoder: reset its decryption state
  SE_ME_CLOCK_SET_BASE = 0x9000006,        // clock, set: four u32, the fourth is the new base media time
  SE_ME_CLOCK_HOLD = 0x9000007,            // clock, set: hold counter + 1
  SE_ME_CLOCK_UNHOLD = 0x9000008,          // clock, set: hold counter - 1
  SE_ME_CLOCK_FREEZE = 0x900000e,          // clock, set: one byte, frozen flag
  SE_ME_CLOCK_DISABLE = 0x900000f,         // clock, set: one byte, disabled flag
  SE_ME_SOURCE_FILE_NAME = 0x9000010,      // file source: SE_ME_FileNameParam
  SE_ME_SINK_FILE_NAME = 0x9000011,        // file sink: SE_ME_FileNameParam
  SE_ME_MEDIA_POSITION = 0x9000012,        // component, get: SE_ME_MediaPosition
  SE_ME_BUFFER_REQTS = 0x9000014,          // port, get: SE_ME_BufferReqts
  SE_ME_LINK_BUFFER = 0x9000015,           // port, get and set: SE_ME_LinkBuffer
  SE_ME_PLAY_SPEED = 0x9000016,            // component, set: signed 32-bit speed
  SE_ME_SPLIT_BUFFER = 0x9000019,          // component and some ports, set: one byte
  SE_ME_CLOCK_MEDIA_TIME = 0x900001a,      // clock, get: SE_ME_MediaClockType
  SE_ME_DEMUX_PACKET_SIZE = 0x900001B,     // network source output port, set: u32 bytes per sample
  SE_ME_DATA_BUFFER = 0x900001c,           // network source, set: the ISE_UAL_CircularBuffer as the data argument
  SE_ME_BUFFERED_MS = 0x9000037,           // component or input port, get: u32 milliseconds buffered
  SE_ME_BUFFER_LEVEL = 0x9000038,          // component, set or get: u32 required buffer level in ms
};

// Commands of ISE_Component::HandleCommand.
enum SE_ME_Command : int32_t {
  SE_CMD_PREPARE = 1,
  SE_CMD_RUN = 2,
  SE_CMD_PAUSE = 3,
  SE_CMD_STOP = 4,
  SE_CMD_FLUSH = 5,
};

// States of a component (and of a port: 2 running, 4 stopped; 0 before its first command).
enum SE_ME_State : int32_t {
  SE_STATE_CREATED = 0,
  SE_STATE_PREPARED = 1,
  SE_STATE_RUNNING = 2,
  SE_STATE_PAUSED = 3,
  SE_STATE_STOPPED = 4,
};

// Event codes a component raises through ISE_ComponentEvents::OperationComplete. The framework raises
// 0-2; components add the others (each component's header lists what it raises).
enum SE_ME_EventCode : int32_t {
  SE_EVT_COMMAND_DONE = 0,     // value: the new state (5 after a flush)
  SE_EVT_THREAD_ERROR = 1,     // value 0: the processing thread failed to start or to stop
  SE_EVT_END_OF_STREAM = 2,    // value 0
  SE_EVT_STREAM_PARAMS = 3,
  SE_EVT_DECODERS_NEEDED = 4,
  SE_EVT_VIDEO_RECORD = 5,
  SE_EVT_ALL_SINKS_ENDED = 6,  // raised by the chain controller, never by a component
  SE_EVT_BUFFERED_MS_REQUEST = 7,
  SE_EVT_BUFFERING = 8,
  SE_EVT_PLAYBACK_STARTED = 9,
  SE_EVT_PLATFORM_SINK = 10,
  SE_EVT_RESTART_NEEDED = 11,
  SE_EVT_AUDIO_INTERRUPTION = 12,
  SE_EVT_HEADER_UNPARSED = 14,
  SE_EVT_VIDEO_PRESENTED = 15,
};

// What a port wants for its link (14 bytes on the wire of the original layout; here a plain record).
struct SE_ME_BufferReqts {
  uint32_t count = 0;         // samples
  uint32_t size = 0;          // payload bytes per sample
  uint32_t headerSize = 0;    // header block bytes per sample
  uint8_t allocateHere = 0;   // 1: this port wants to create the samples
  uint8_t reserved = 0;
};

// The default requirements of the base ports: one sample of 4096 bytes, no header, made by the output.
constexpr SE_ME_BufferReqts cInputBufferReqts{1, 4096, 0, 0, 0};
constexpr SE_ME_BufferReqts cOutputBufferReqts{1, 4096, 0, 0, 0};

// The link two ports agreed on. The queue holds the free samples (plain pointers); copying the record does
// not add a reference to the queue.
struct SE_ME_LinkBuffer {
  uint32_t count = 0;
  uint32_t size = 0;
  uint32_t headerSize = 0;
  uint8_t createdByInput = 0;
  uint8_t createdByOutput = 0;
  SE_UAL::ISE_UAL_Queue* queue = nullptr;
};

// Whether a component wants a thread of its own, and the priority (0-4) it asks for.
struct SE_ME_ThreadReqts {
  uint8_t noThread = 0;
  int32_t priority = 2;
};

// Media clock exchange record (SE_ME_CLOCK_MEDIA_TIME).
struct SE_ME_MediaClockType {
  uint32_t currentMediaTime = 0;  // ms
  uint32_t baseMediaTime = 0;     // ms
  uint32_t baseTick = 0;          // platform tick of the last base, freeze or unfreeze
  uint32_t unused = 0;            // not maintained; always 0
  uint32_t startTick = 0;         // tick of the first base after a flush
  uint32_t sampleTime = 0;        // ms; set by the caller, comes back 0
  int32_t offset = 0;             // ms; positive: the sample is early, negative: late
};

// Position record of SE_ME_MEDIA_POSITION (16 bytes; its fields belong to the component that answers).
struct SE_ME_MediaPosition {
  uint32_t value[4] = {0, 0, 0, 0};
};

class CSE_UAL_Desc8;
// Data of SE_ME_SOURCE_FILE_NAME / SE_ME_SINK_FILE_NAME: the first word is not read.
struct SE_ME_FileNameParam {
  uint32_t unused = 0;
  CSE_UAL_Desc8* name = nullptr;
};
