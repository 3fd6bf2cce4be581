#pragma once
// Keeps PortAudio usable after its JACK server went away under open streams.
//
// PortAudio's JACK host API stops a stream by waiting for the server's next
// period, for up to ten minutes, and a server that is gone never sends one;
// its clean-up then asserts on the calls the dead client refuses (unregistering
// a port, deactivating, closing), which ends the program. So the JACK calls
// PortAudio makes on its own client are watched here: the shutdown handler it
// registers is wrapped, so that it can be run again to wake a stop waiting on
// the dead server, and is no longer run once Pa_Terminate has begun (it
// destroys the handler's lock before libjack stops the handler's thread). The
// three clean-up calls on PortAudio's client report success (they still run,
// freeing what they can): they fail when the server goes away during them,
// also before libjack has told the handler or without its telling it at all.
//
// A dead client's process thread lives on until PortAudio lets go of the
// client, and a server started again under the same name can wake it: the
// new server's client of the same name (any PortAudio program's) is given
// the file the old one waits on. Woken, it would run PortAudio's callback on
// ports that are gone, and signal the new server's clients. So PortAudio's
// process callback is gated: once its server is gone it is never run again,
// and a thread woken nevertheless parks there, touching nothing, until
// libjack cancels it at the client's close. The file is taken away when the
// server goes, so that a newcomer gets a file of its own and loses no period.
//
// Threads: everything here may be called from any thread; the PortAudio calls
// it is meant for run on the sound cards' one worker thread.
#include <functional>

namespace qv::jackguard {

// Marks, on the calling thread, the JACK client opened meanwhile (inside
// Pa_Initialize) as PortAudio's.
class TPortAudioStartup {
 public:
  TPortAudioStartup();
  ~TPortAudioStartup();
  TPortAudioStartup(const TPortAudioStartup&) = delete;
  TPortAudioStartup& operator=(const TPortAudioStartup&) = delete;
};

// Marks a PortAudio call that may free a stream (open, close). A server that
// goes away during one may leave PortAudio's list of streams pointing at
// freed memory, so its shutdown handler is never run again afterwards.
class TStreamCall {
 public:
  TStreamCall();
  ~TStreamCall();
  TStreamCall(const TStreamCall&) = delete;
  TStreamCall& operator=(const TStreamCall&) = delete;
};

// PortAudio's current JACK client was told that its server went away.
bool ServerGone();

// Runs PortAudio's shutdown handler again, every few milliseconds on a helper
// thread, while `waiting` runs on this thread, so that a stop or an abort
// waiting for a period of the dead server returns. False, without running
// `waiting`, when that is not safe: the server is not gone, or a stream call
// ran since it went (the handler walks PortAudio's list of streams, which
// may then hold a freed one). So every running stream of the dead client
// must be stopped before the first of them is closed.
bool WakeWhile(const std::function<void()>& waiting);

}  // namespace qv::jackguard
