#include "winmm/sound_stream.h"

#include <stdio.h>

#include <algorithm>
#include <utility>

namespace standin {

namespace {

// Copies `count` frames of the ring from frame `at` on, or into the ring
// at frame `at` (toRing), across its wrap.
void CopyRing(std::vector<float>* ring, int64_t at, float* frames, size_t count, bool toRing) {
  const size_t size = ring->size() / 2;
  size_t done = 0;
  while (done < count) {
    const size_t slot =
        static_cast<size_t>((at + static_cast<int64_t>(done)) % static_cast<int64_t>(size));
    const size_t run = std::min(count - done, size - slot);
    float* inRing = ring->data() + 2 * slot;
    float* outside = frames + 2 * done;
    if (toRing) {
      std::copy(outside, outside + 2 * run, inRing);
    } else {
      std::copy(inRing, inRing + 2 * run, outside);
    }
    done += run;
  }
}

}  // namespace

SoundStream::SoundStream(const WavSound& sound, std::vector<uint8_t> bytes, uint32_t rate,
                         bool loop, std::atomic<uint64_t>* converted)
    : sound_(sound),
      bytes_(std::move(bytes)),
      rate_(rate),
      loop_(loop),
      frames_(static_cast<int64_t>(SoundClipFrames(sound, rate))),
      converted_(converted) {
  // Moving the vector kept its storage, which sound_.samples points into.
  converter_ = OpenSoundConverter(sound_, rate_, reason_);
  opened_ = converter_ != nullptr;
}

SoundStream::~SoundStream() { CloseSoundConverter(converter_); }

size_t SoundStream::bufferBytes() const {
  size_t bytes;
  {
    std::lock_guard<std::mutex> lock(ringMutex_);
    bytes = ring_.capacity() * sizeof(float);
  }
  std::lock_guard<std::mutex> lock(convertMutex_);
  return bytes + piece_.capacity() * sizeof(float);
}

size_t SoundStream::TakeLocked(int64_t at, float* out, size_t count) {
  if (at < begin_) {
    // Frames already let go: the converter starts their pass again.
    restart_ = true;
    wanted_ = at;
    return 0;
  }
  wanted_ = at;
  if (at >= end_) {
    begin_ = end_;
    return 0;
  }
  const size_t n = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(count), end_ - at));
  CopyRing(&ring_, at, out, n, false);
  wanted_ = at + static_cast<int64_t>(n);
  begin_ = wanted_;
  return n;
}

size_t SoundStream::Read(int64_t at, float* out, size_t count, bool convert) {
  if (!ok() || count == 0) return 0;
  if (!convert) {
    std::lock_guard<std::mutex> lock(ringMutex_);
    const size_t got = TakeLocked(at, out, count);
    // What was not ready is not waited for: the reader has moved past it.
    wanted_ = at + static_cast<int64_t>(count);
    begin_ = std::max(begin_, std::min(wanted_, end_));
    return got;
  }
  size_t done = 0;
  while (done < count) {
    {
      std::lock_guard<std::mutex> lock(ringMutex_);
      done += TakeLocked(at + static_cast<int64_t>(done), out + 2 * done, count - done);
    }
    if (done == count) break;
    std::lock_guard<std::mutex> lock(convertMutex_);
    if (!ConvertPieceLocked()) break;
  }
  return done;
}

bool SoundStream::ConvertAhead(size_t pieces) {
  std::lock_guard<std::mutex> lock(convertMutex_);
  bool any = false;
  for (size_t i = 0; i < pieces && ConvertPieceLocked(); ++i) any = true;
  return any;
}

bool SoundStream::ConvertPieceLocked() {
  if (!converter_ || failed_ || frames_ == 0) return false;
  char why[kWavReasonSize] = "";
  int64_t wanted;
  int64_t restartAt = -1;
  int64_t room;
  {
    std::lock_guard<std::mutex> lock(ringMutex_);
    if (ring_.empty()) ring_.assign(static_cast<size_t>(2 * kRingFrames), 0.0f);
    // A reader that went back starts the pass again; one a whole pass or
    // more ahead of a loop starts its pass at once (every pass converts
    // alike), rather than converting the passes between.
    const int64_t wantedPass = loop_ ? wanted_ - wanted_ % frames_ : 0;
    if (restart_ || (loop_ && wanted_ >= end_ && wantedPass > converterStart_)) {
      restart_ = false;
      restartAt = wantedPass;
      begin_ = end_ = restartAt;
    }
    wanted = wanted_;
    room = kRingFrames - (end_ - std::max(begin_, std::min(wanted, end_)));
  }
  if (restartAt >= 0) next_ = restartAt;
  if (!loop_ && next_ >= frames_) return false;
  // Each pass has a converter of its own: a loop's next pass, or a pass
  // started again for a reader that went back.
  if (restartAt >= 0 || next_ >= converterStart_ + frames_) {
    SoundConverter* fresh = OpenSoundConverter(sound_, rate_, why);
    if (!fresh) {
      failed_ = true;
      fprintf(
          stderr,
          "PlaySoundA: a sound cannot be converted any further (%s); the rest of it is silent\n",
          why);
      return false;
    }
    CloseSoundConverter(converter_);
    converter_ = fresh;
    converterStart_ = next_;
  }
  // Frames before the reader's are converted only to be dropped; the rest
  // need room in the ring.
  int64_t capacity =
      next_ < wanted ? std::min(kPieceFrames, wanted - next_) : std::min(kPieceFrames, room);
  capacity = std::min(capacity, converterStart_ + frames_ - next_);
  if (capacity <= 0) return false;
  if (piece_.empty()) piece_.resize(static_cast<size_t>(2 * kPieceFrames));
  const int64_t got =
      ConvertSoundPiece(converter_, piece_.data(), static_cast<size_t>(capacity), why);
  if (got <= 0) {
    // A converter gives every frame of its pass, so 0 here is a failure too.
    failed_ = true;
    fprintf(stderr,
            "PlaySoundA: a sound cannot be converted any further (%s); the rest of it is silent\n",
            got < 0 ? why : "the converter ended early");
    return false;
  }
  const int64_t from = next_;
  const int64_t to = next_ + got;
  next_ = to;
  {
    std::lock_guard<std::mutex> lock(ringMutex_);
    // Unless the reader went back while the piece was converted (it
    // starts over), the piece goes in after what is there.
    if (!restart_) {
      const int64_t keep = std::max(from, wanted_);
      if (keep < to) {
        CopyRing(&ring_, keep, piece_.data() + 2 * (keep - from), static_cast<size_t>(to - keep),
                 true);
      }
      end_ = to;
      begin_ = std::max(begin_, std::min(wanted_, end_));
    }
  }
  // Counted once in the ring: whoever sees the count can read the frames.
  converted_->fetch_add(static_cast<uint64_t>(got), std::memory_order_release);
  return true;
}

}  // namespace standin
