// Hands frames from the thread that draws them to the thread that encodes
// them, through a small ring of slots allocated once: the drawing thread
// fills a free slot (the sound up to the frame's moment, then its picture,
// already converted) while the encoding thread writes the ones before it.
// When every slot is full the drawing thread waits; when none is, the
// encoder does.
//
// A stop flag (set by a signal handler) is looked at while either side
// waits, a few times a tenth of a second, and between frames: once it is
// set no more frames are encoded and both sides return promptly.
#pragma once

#include <signal.h>
#include <stddef.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "video_writer.h"

struct PipelineSlot {
  // The picture, in the writer's input format; encoded when hasPicture.
  AVFrame* picture = nullptr;
  bool hasPicture = false;
  // Sound that comes before the picture: interleaved stereo at 48 kHz. Its
  // room is reserved once; the drawing thread clears and refills it.
  std::vector<float> audio;
};

class FramePipeline {
 public:
  // Time the drawing thread waited for a free slot, and the encoding
  // thread for a full one or inside the writer (wall seconds).
  struct Waits {
    double drawerWaiting = 0.0;
    double encoderWaiting = 0.0;
    double encoderBusy = 0.0;
  };

  // `stop` may be null: nothing but Stop() then stops the pipeline.
  FramePipeline(FilmWriter* writer, const volatile sig_atomic_t* stop);
  ~FramePipeline();  // stops without encoding what is left
  FramePipeline(const FramePipeline&) = delete;
  FramePipeline& operator=(const FramePipeline&) = delete;

  // Makes `slots` slots (at least 2), each with room for `audioFrames`
  // stereo samples, and starts the encoding thread. The writer must be
  // open; from here until Finish or Stop only the encoding thread calls it.
  bool Start(size_t slots, size_t audioFrames, std::string* error);

  // The next free slot, cleared, waiting while all are in use; null once
  // the pipeline stops (the stop flag, Stop, or an encoder error).
  PipelineSlot* Acquire();
  // Hands the slot Acquire gave to the encoding thread.
  void Submit();

  // Waits until every submitted slot is encoded and ends the thread. False
  // when the encoder failed (`error` says why) or the stop flag was set.
  bool Finish(std::string* error);
  // Ends the thread at once; submitted slots not yet encoded are dropped.
  void Stop();

  bool Stopped() const { return (stop_ && *stop_) || stopping_; }
  const Waits& waits() const { return waits_; }
  size_t slotCount() const { return slots_.size(); }

 private:
  void EncodeLoop();
  void Join();

  FilmWriter* writer_;
  const volatile sig_atomic_t* stop_;
  std::vector<PipelineSlot> slots_;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  // Guarded by mutex_.
  size_t head_ = 0;    // the slot the encoder takes next
  size_t filled_ = 0;  // submitted and not yet encoded, from head_
  bool closing_ = false;
  bool failed_ = false;
  std::string error_;
  std::atomic<bool> stopping_{false};
  // The drawing thread's slot between Acquire and Submit.
  PipelineSlot* acquired_ = nullptr;
  Waits waits_;
};
