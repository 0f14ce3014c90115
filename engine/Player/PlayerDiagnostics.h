// A measuring hook beside the player facade, for the headless player program, the benchmarks and the
// playback tests: what the picture side of the player's chain has presented. No interface of the facade
// carries these figures, so programs that measure playback ask here instead of reaching into the chain.
#pragma once

#include <chrono>
#include <cstdint>

namespace SE {
class ISE_RuvuvIvizud;
}

struct SE_PlayerPresentation {
  // Offset in milliseconds of the picture presented last from the audio clock when it was drawn (picture
  // time minus clock: positive is early).
  int32_t lastDrawnOffsetMs = 0;
  uint32_t lastDrawnTimeMs = 0;  // the stream time of the picture presented last
  uint32_t drawn = 0;    // pictures drawn by the current chain
  uint32_t dropped = 0;  // pictures the current chain dropped as late
  // The current chain holds a picture for a clock that does not run (the sound has stopped, as at the
  // end of a stream held open); the picture is dropped once that has lasted two seconds of engine time.
  bool heldForClock = false;
};

// The figures of the player's current chain; false (out untouched) when the player has no chain or the
// chain no renderer of pictures. Safe on any thread, and from a draw callback: it takes only the
// renderer's own lock.
bool SE_GetPlayerPresentation(SE::ISE_RuvuvIvizud* player, SE_PlayerPresentation& out);

// When the player's latest start passed each step on its road to the first picture (steady-clock time
// points; a step not passed yet is the default time point). For the benchmarks that split a start's time.
struct SE_PlayerStartTimes {
  using TimePoint = std::chrono::steady_clock::time_point;
  TimePoint start;          // Start took the request (the connect road begins)
  // A device reached by finder id with the local-first start flag: the local discovery for it ended (the
  // default time point on every other road).
  TimePoint localDiscoveryEnded;
  TimePoint sessionOpened;  // the device session opened
  TimePoint streamAsked;    // the stream's start was asked of the device
  TimePoint streamStarted;  // the device answered that the stream started
  TimePoint firstPacket;    // the stream's header (its first bytes) arrived
  TimePoint firstDecoded;   // the first decoded picture reached the renderer
  TimePoint soundStarted;   // the sound's playback started (its buffer filled)
  TimePoint firstDrawn;     // the first picture was drawn
};

// The steps of the player's latest start; false (out untouched) for an object that is not the engine's
// player. Safe on any thread.
bool SE_GetPlayerStartTimes(SE::ISE_RuvuvIvizud* player, SE_PlayerStartTimes& out);
