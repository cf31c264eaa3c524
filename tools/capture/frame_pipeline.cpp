/*
 * Runs the slot ring between the drawing thread and the encoding thread. The drawing thread calls
 * Start, then Acquire, fills the slot, Submit, over and over, and ends with Finish or Stop;
 * EncodeLoop takes slots in ring order from head_. head_, filled_, closing_, failed_ and error_
 * change only under mutex_, while acquired_ is touched only by the drawing thread. Every wait is a
 * timed wait, so a stop flag set by a signal handler is seen without a notify.
 */
#include "frame_pipeline.h"

#include <time.h>

#include <chrono>

namespace {

// How often a waiting side looks at the stop flag: a signal handler cannot
// wake a condition variable.
constexpr std::chrono::milliseconds kStopPoll(20);

// Monotonic, so the Waits totals are not thrown off by changes to the system clock.
double WallSeconds() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

}  // namespace

FramePipeline::FramePipeline(FilmWriter* writer, const volatile sig_atomic_t* stop)
    : writer_(writer), stop_(stop) {}

FramePipeline::~FramePipeline() {
  Stop();
  // Stop has joined the encoder first, so no picture is freed while it may still be encoded.
  for (PipelineSlot& slot : slots_) FilmWriter::FreePicture(&slot.picture);
}

bool FramePipeline::Start(size_t slots, size_t audioFrames, std::string* error) {
  if (thread_.joinable() || !slots_.empty()) {
    *error = "the frame pipeline is already started";
    return false;
  }
  slots_.resize(slots < 2 ? 2 : slots);
  for (PipelineSlot& slot : slots_) {
    slot.picture = writer_->MakePicture();
    if (!slot.picture) {
      *error = "out of memory for the frames waiting to be encoded";
      // slots_ stays non-empty, so a second Start is refused and the destructor frees the pictures
      // already made; no thread was started.
      return false;
    }
    // Two floats a stereo frame.
    slot.audio.reserve(audioFrames * 2);
  }
  thread_ = std::thread(&FramePipeline::EncodeLoop, this);
  return true;
}

PipelineSlot* FramePipeline::Acquire() {
  const double start = WallSeconds();
  std::unique_lock<std::mutex> lock(mutex_);
  // Without a running encoder no slot would ever come free, so that also ends the wait.
  while (filled_ == slots_.size() && !failed_ && !Stopped() && thread_.joinable())
    changed_.wait_for(lock, kStopPoll);
  waits_.drawerWaiting += WallSeconds() - start;
  if (failed_ || Stopped() || closing_ || !thread_.joinable() || filled_ == slots_.size())
    return nullptr;
  // The free slot just past the filled run: with 3 slots, head_ 2 and filled_ 2, slot 1.
  acquired_ = &slots_[(head_ + filled_) % slots_.size()];
  // Clearing outside the lock works because the encoder reads only slots in the filled run, and
  // this one joins it only at Submit.
  lock.unlock();
  acquired_->hasPicture = false;
  acquired_->audio.clear();
  return acquired_;
}

void FramePipeline::Submit() {
  if (!acquired_) return;
  acquired_ = nullptr;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    ++filled_;
  }
  changed_.notify_all();
}

void FramePipeline::EncodeLoop() {
  std::string error;
  for (;;) {
    PipelineSlot* slot = nullptr;
    {
      const double start = WallSeconds();
      std::unique_lock<std::mutex> lock(mutex_);
      while (filled_ == 0 && !closing_ && !Stopped()) changed_.wait_for(lock, kStopPoll);
      waits_.encoderWaiting += WallSeconds() - start;
      // While closing, the loop goes on until filled_ reaches 0; a stop returns even with slots
      // left.
      if (Stopped() || filled_ == 0) return;  // stopped, or closing with nothing left
      slot = &slots_[head_];
    }
    const double start = WallSeconds();
    bool ok = slot->audio.empty() ||
              writer_->AddAudio(slot->audio.data(), slot->audio.size() / 2, &error);
    if (ok && slot->hasPicture) ok = writer_->AddPicture(slot->picture, &error);
    waits_.encoderBusy += WallSeconds() - start;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      // On failure head_ does not move, and failed_ makes Acquire return null.
      if (!ok) {
        failed_ = true;
        error_ = error;
      } else {
        head_ = (head_ + 1) % slots_.size();
        --filled_;
      }
    }
    changed_.notify_all();
    if (!ok) return;
  }
}

void FramePipeline::Join() {
  if (thread_.joinable()) thread_.join();
}

bool FramePipeline::Finish(std::string* error) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    closing_ = true;
  }
  changed_.notify_all();
  Join();
  // An encoder failure is reported ahead of an interruption.
  if (failed_) {
    *error = error_;
    return false;
  }
  if (Stopped()) {
    *error = "interrupted";
    return false;
  }
  return true;
}

void FramePipeline::Stop() {
  {
    // Under the lock, so a side about to wait sees it first.
    const std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  Join();
}
