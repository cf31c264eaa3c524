#include "winmm/sound_engine.h"

#include <mmsystem.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <utility>

#include "winmm/default_sound.h"
#include "winmm/sound_lookup.h"

namespace standin {

namespace {

int64_t FloorDiv(int64_t value, int64_t divisor) {
  const int64_t q = value / divisor;
  return (value % divisor != 0 && value < 0) ? q - 1 : q;
}

using ClipList = std::vector<std::shared_ptr<SoundStream>>;

}  // namespace

SoundEngine::SoundEngine() = default;

SoundEngine::~SoundEngine() {
  if (!converter_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(wakeMutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  converter_.join();
}

void SoundEngine::Configure(uint32_t rate, SoundClock clock, SoundConversion conversion) {
  ClipList released;
  bool ahead;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    rate_ = rate;
    clock_ = clock;
    convertAhead_ = ahead = clock == SoundClock::kDevice && conversion == SoundConversion::kAhead;
    segments_.clear();
    position_ = 0;
    originSet_ = false;
    current_ = Current();
  }
  released.swap(owned_);
  if (ahead && !converter_.joinable()) converter_ = std::thread(&SoundEngine::ConvertAhead, this);
}

void SoundEngine::WakeConverter() {
  {
    std::lock_guard<std::mutex> lock(wakeMutex_);
    wakePending_ = true;
  }
  wake_.notify_one();
}

void SoundEngine::ConvertAhead() {
  ClipList placed;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(wakeMutex_);
      wake_.wait(lock, [this] { return wakePending_ || stopping_; });
      if (stopping_) return;
      wakePending_ = false;
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      for (const Segment& s : segments_) {
        if (s.clip) placed.push_back(s.clip);
      }
    }
    // Each fills its ring, or as far as it has left.
    for (const std::shared_ptr<SoundStream>& clip : placed) clip->ConvertAhead(SIZE_MAX);
    placed.clear();
  }
}

uint32_t SoundEngine::rate() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return rate_;
}

SoundClock SoundEngine::clock() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return clock_;
}

int64_t SoundEngine::SampleOfTick(DWORD tick) const {
  // Ticks wrap at 2^32 ms: the distance to the origin is taken signed.
  const int64_t ms = static_cast<int32_t>(tick - originTick_);
  return originSample_ + FloorDiv(ms * static_cast<int64_t>(rate_), 1000);
}

int64_t SoundEngine::NowSample(DWORD tick) const {
  return clock_ == SoundClock::kDevice ? position_ : SampleOfTick(tick);
}

bool SoundEngine::SegmentPlaysAt(const Segment& segment, int64_t sample) const {
  if (!segment.clip || segment.clip->frames() == 0) return false;
  return segment.loop || sample - segment.start < segment.clip->frames();
}

bool SoundEngine::LastPlaysAt(int64_t sample) const {
  return !segments_.empty() && SegmentPlaysAt(segments_.back(), sample);
}

void SoundEngine::PlaceSegments() {
  int64_t last = INT64_MIN;
  for (Segment& s : segments_) {
    s.start = SampleOfTick(s.tick);
    s.from = std::max(s.start, last);
    last = s.from;
  }
}

void SoundEngine::Push(std::shared_ptr<SoundStream> clip, bool loop, uint64_t serial, DWORD tick,
                       ClipList* released) {
  if (clock_ != SoundClock::kDevice && !originSet_) {
    originTick_ = tick;
    originSample_ = position_;
    originSet_ = true;
  }
  Segment segment;
  segment.tick = tick;
  segment.start = clock_ == SoundClock::kDevice ? position_ : SampleOfTick(tick);
  // Calls take effect in the order they were made: one placed before the
  // last takes over where that one did, heard from where it would be by then.
  segment.from = segments_.empty() ? segment.start : std::max(segment.start, segments_.back().from);
  segment.clip = std::move(clip);
  segment.loop = loop;
  segment.serial = serial;
  // What starts where this one does would never sound; with nothing to
  // pull, only the last decision matters.
  while (!segments_.empty() &&
         (clock_ == SoundClock::kSilent || segments_.back().from >= segment.from)) {
    segments_.pop_back();
  }
  segments_.push_back(std::move(segment));
  // Clips only `owned_` still holds go to the caller to free.
  for (size_t i = 0; i < owned_.size();) {
    if (owned_[i].use_count() == 1) {
      released->push_back(std::move(owned_[i]));
      owned_[i] = std::move(owned_.back());
      owned_.pop_back();
    } else {
      ++i;
    }
  }
  const std::shared_ptr<SoundStream>& placed = segments_.back().clip;
  if (placed && std::find(owned_.begin(), owned_.end(), placed) == owned_.end())
    owned_.push_back(placed);
}

BOOL SoundEngine::Play(LPCSTR name, DWORD flags, DWORD tick, SoundPlayed* played) {
  *played = SoundPlayed();
  ClipList released;
  uint32_t rate;
  bool primeDevice;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    rate = rate_;
    primeDevice = convertAhead_;
    if (!name || (flags & SND_PURGE)) {
      Push(nullptr, false, 0, tick, &released);
      current_.active = false;
      return TRUE;
    }
    // SND_NOSTOP refuses while a sound plays and leaves it playing.
    if ((flags & SND_NOSTOP) && current_.active && LastPlaysAt(NowSample(tick))) return FALSE;
    // A new request ends whatever is playing, whether or not it succeeds.
    Push(nullptr, false, 0, tick, &released);
    current_.active = false;
  }

  // A loop must be asynchronous: a synchronous call plays the sound once.
  const bool async = (flags & SND_ASYNC) != 0;
  const bool loop = async && (flags & SND_LOOP);
  // Found, decoded and its conversion set up before anything is decided: a
  // sound that decodes but cannot be converted fails as a missing one does,
  // so TRUE always means something sounds. Nothing is converted yet.
  const std::string shown = SoundNameForLog(name, flags);
  std::vector<uint8_t> bytes;
  WavSound sound;
  bool isDefault = false;
  char reason[kWavReasonSize] = "";
  std::shared_ptr<SoundStream> clip;
  bool playable = FindRequestedSound(name, flags, &bytes, &sound, &isDefault, reason);
  if (playable && !isDefault) {
    // The caller's image need not outlive the call: the samples are kept.
    if (flags & SND_MEMORY) {
      bytes.assign(sound.samples, sound.samples + sound.sampleBytes);
      sound.samples = bytes.data();
    }
    clip = std::make_shared<SoundStream>(sound, std::move(bytes), rate, loop, &converted_);
    if (!clip->ok()) {
      snprintf(reason, sizeof reason, "%s", clip->reason());
      clip.reset();
      playable = false;
    }
  }
  if (!playable) {
    if (flags & SND_NODEFAULT) {
      fprintf(stderr, "PlaySoundA: %s: %s\n", shown.c_str(), reason);
      return FALSE;
    }
    fprintf(stderr, "PlaySoundA: %s: %s; playing the default sound\n", shown.c_str(), reason);
    isDefault = true;
  }
  if (isDefault) {
    sound = DefaultSound();
    clip = std::make_shared<SoundStream>(sound, std::vector<uint8_t>(), rate, loop, &converted_);
    if (!clip->ok()) {
      fprintf(stderr, "PlaySoundA: the default sound: %s\n", clip->reason());
      clip.reset();
    }
  }
  // A device may pull at once: its first piece is ready before the call
  // returns, and the converting thread takes it from there.
  if (clip && primeDevice) clip->ConvertAhead(1);

  const uint64_t serial = nextSerial_++;
  const DWORD durationMs =
      static_cast<DWORD>(static_cast<uint64_t>(sound.frameCount) * 1000 / sound.sampleRate);
  const bool audible = clip && clip->frames() > 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    Push(std::move(clip), loop, serial, tick, &released);
    current_.active = true;
    current_.loop = loop;
    current_.isDefault = isDefault;
    current_.name = shown;
    current_.startTick = tick;
    current_.durationMs = durationMs;
    current_.serial = serial;
    if (!async && audible && clock_ == SoundClock::kDevice) played->waitSerial = serial;
  }
  if (primeDevice) WakeConverter();
  played->durationMs = durationMs;
  return TRUE;
}

SoundState SoundEngine::State(DWORD tick) const {
  std::lock_guard<std::mutex> lock(mutex_);
  SoundState state;
  state.playing = current_.active && !segments_.empty() &&
                  segments_.back().serial == current_.serial && LastPlaysAt(NowSample(tick));
  state.looping = current_.loop;
  state.isDefaultSound = current_.isDefault;
  state.name = current_.name;
  state.startTick = current_.startTick;
  state.durationMs = current_.durationMs;
  return state;
}

bool SoundEngine::IsPlaying(uint64_t serial, DWORD tick) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return serial != 0 && !segments_.empty() && segments_.back().serial == serial &&
         LastPlaysAt(NowSample(tick));
}

void SoundEngine::SetTickOrigin(DWORD tick, int64_t sample) {
  std::lock_guard<std::mutex> lock(mutex_);
  originTick_ = tick;
  originSample_ = sample;
  originSet_ = true;
  if (clock_ != SoundClock::kDevice) PlaceSegments();
}

void SoundEngine::Render(float* out, size_t frames) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::fill(out, out + 2 * frames, 0.0f);
  const int64_t base = position_;
  const int64_t end = base + static_cast<int64_t>(frames);
  bool heard = false;
  while (position_ < end) {
    // Segments that later ones have taken over from are done with; their
    // clips stay in owned_ until Play lets them go.
    while (segments_.size() > 1 && segments_[1].from <= position_) segments_.pop_front();
    const bool sounding = !segments_.empty() && segments_[0].from <= position_;
    int64_t stop = end;
    const size_t next = sounding ? 1 : 0;
    if (next < segments_.size() && segments_[next].from < stop) stop = segments_[next].from;
    int64_t count = stop - position_;
    if (sounding && segments_[0].clip && segments_[0].clip->frames() > 0) {
      const Segment& s = segments_[0];
      const int64_t offset = position_ - s.start;  // never negative: start <= from <= position
      // A loop's frames go on through its passes; a sound played once
      // stops at its end, and the rest stays silent.
      if (!s.loop) count = std::max<int64_t>(0, std::min(count, s.clip->frames() - offset));
      if (count > 0) {
        float* dest = out + 2 * static_cast<size_t>(position_ - base);
        soundFrames_ += s.clip->Read(offset, dest, static_cast<size_t>(count), !convertAhead_);
        heard = true;
      }
    }
    position_ = stop;
  }
  if (heard && convertAhead_) WakeConverter();
}

uint64_t SoundEngine::SoundFramesRendered() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return soundFrames_;
}

int64_t SoundEngine::position() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return position_;
}

uint64_t SoundEngine::FramesConverted() const { return converted_.load(std::memory_order_acquire); }

}  // namespace standin
