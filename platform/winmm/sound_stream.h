// One sound being played: its PCM, converted to the engine's format a piece
// at a time into a small ring of frames, ahead of whoever reads it. What it
// holds besides the PCM is the same for a sound of a second or of hours.
//
// Frames are numbered from the start of the sound; a loop's numbers go on
// through its passes (frame n of a loop is frame n % frames() of the
// sound). Conversion runs forward only: frames before the reader's position
// are let go, a reader that jumps ahead has the frames in between converted
// and dropped, and one that goes back has the pass started again, so what
// is read at a frame is the same whatever the pieces and jumps were.
//
// Threads. The reader (Read) and the converting side (ConvertAhead, or Read
// with `convert`) may be on different threads. A reader that does not
// convert never waits for a conversion: it takes the ring's lock only to
// copy. Conversions are one at a time under a lock of their own, taken
// before the ring's.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "winmm/sound_clip.h"
#include "winmm/wav.h"

namespace standin {

class SoundStream {
 public:
  // Frames the ring holds: how far conversion may run ahead of the reader.
  static constexpr int64_t kRingFrames = 16384;
  // Frames converted at a time.
  static constexpr int64_t kPieceFrames = 4096;

  // `sound` points into `bytes`, which the stream keeps, or (with `bytes`
  // empty) into storage that outlives the stream. Frames converted are
  // added to `*converted`, which must outlive the stream. The converter is
  // set up at once: see ok().
  SoundStream(const WavSound& sound, std::vector<uint8_t> bytes, uint32_t rate, bool loop,
              std::atomic<uint64_t>* converted);
  ~SoundStream();
  SoundStream(const SoundStream&) = delete;
  SoundStream& operator=(const SoundStream&) = delete;

  // False, with the reason, when the sound cannot be converted.
  bool ok() const { return opened_; }
  const char* reason() const { return reason_; }
  // Frames of one pass.
  int64_t frames() const { return frames_; }

  // Frames `at` .. `at + count` (of a sound that does not loop: within its
  // length) into `out`, interleaved stereo. Without `convert` copies only
  // what is ready, from `at` on, and lets the rest go; with it, converts
  // what is missing first. Returns the frames copied from `at` on; what
  // is not copied is left as it was.
  size_t Read(int64_t at, float* out, size_t count, bool convert);

  // Converts up to `pieces` pieces ahead of the reader while the ring has
  // room for them. Returns whether it converted any.
  bool ConvertAhead(size_t pieces);

  // The memory the stream holds apart from the PCM: the ring and the
  // converter's piece, once conversion has begun.
  size_t bufferBytes() const;

 private:
  // With convertMutex_ held: one piece into the ring, or false when the
  // ring is full, the sound is over (and does not loop) or conversion
  // failed.
  bool ConvertPieceLocked();
  // With ringMutex_ held: copies what is ready from `at` on, and puts the
  // reader's position after it.
  size_t TakeLocked(int64_t at, float* out, size_t count);

  WavSound sound_;
  std::vector<uint8_t> bytes_;
  uint32_t rate_;
  bool loop_;
  int64_t frames_;
  std::atomic<uint64_t>* converted_;
  char reason_[kWavReasonSize] = "";
  bool opened_ = false;

  mutable std::mutex convertMutex_;
  // Guarded by convertMutex_ (but converter_, once the constructor has set
  // it, is only replaced by another).
  SoundConverter* converter_ = nullptr;
  int64_t converterStart_ = 0;  // the frame its pass starts at
  int64_t next_ = 0;            // the frame the converter gives next
  bool failed_ = false;         // a piece failed: the rest is silence
  std::vector<float> piece_;

  mutable std::mutex ringMutex_;
  // Guarded by ringMutex_. The ring holds frames begin_ .. end_ (end_ is
  // next_ once a piece is in), frame n at n % kRingFrames.
  std::vector<float> ring_;
  int64_t begin_ = 0;
  int64_t end_ = 0;
  int64_t wanted_ = 0;    // the reader's next frame: those before it are let go
  bool restart_ = false;  // the reader went back before begin_
};

}  // namespace standin
