#include "winmm/sound_clip.h"

#include <stdio.h>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/mathematics.h>
#include <libswresample/swresample.h>
}

namespace {

void SetReason(char* reason, const char* what, int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = "";
  av_strerror(code, text, sizeof text);
  snprintf(reason, kWavReasonSize, "%s: %s", what, text);
}

}  // namespace

bool MakeSoundClip(const WavSound& sound, uint32_t rate, SoundClip* clip, char* reason) {
  clip->samples.clear();
  clip->frames = 0;
  if (!SoundClipAcceptable(sound, rate, reason)) return false;
  const size_t frames = sound.frameCount;
  if (frames == 0) return true;
  const AVSampleFormat inFormat = sound.bitsPerSample == 8 ? AV_SAMPLE_FMT_U8 : AV_SAMPLE_FMT_S16;
  AVChannelLayout layout;
  av_channel_layout_default(&layout, sound.channels);
  SwrContext* swr = nullptr;
  int rc = swr_alloc_set_opts2(&swr, &layout, AV_SAMPLE_FMT_FLT, static_cast<int>(rate), &layout, inFormat,
                               static_cast<int>(sound.sampleRate), 0, nullptr);
  if (rc >= 0) rc = swr_init(swr);
  if (rc < 0) {
    SetReason(reason, "cannot set up the resampler", rc);
    swr_free(&swr);
    return false;
  }
  // Room for the whole sound and the resampler's tail.
  const int64_t capacity = av_rescale_rnd(static_cast<int64_t>(frames), rate, sound.sampleRate, AV_ROUND_UP) + 256;
  if (capacity > INT32_MAX / 2) {
    snprintf(reason, kWavReasonSize, "too long to convert (%zu frames)", frames);
    swr_free(&swr);
    return false;
  }
  // Stereo is converted in place; mono into a buffer of its own, then
  // spread to both sides.
  std::vector<float> mono;
  std::vector<float>& converted = sound.channels == 2 ? clip->samples : mono;
  converted.resize(static_cast<size_t>(capacity) * sound.channels);
  uint8_t* out = reinterpret_cast<uint8_t*>(converted.data());
  const uint8_t* in = sound.samples;
  int got = swr_convert(swr, &out, static_cast<int>(capacity), &in, static_cast<int>(frames));
  if (got >= 0) {
    uint8_t* tail = reinterpret_cast<uint8_t*>(converted.data() + static_cast<size_t>(got) * sound.channels);
    const int flushed = swr_convert(swr, &tail, static_cast<int>(capacity) - got, nullptr, 0);
    got = flushed < 0 ? flushed : got + flushed;
  }
  swr_free(&swr);
  if (got < 0) {
    clip->samples.clear();
    SetReason(reason, "resampling failed", got);
    return false;
  }
  clip->frames = static_cast<size_t>(got);
  if (sound.channels == 2) {
    clip->samples.resize(clip->frames * 2);
    return true;
  }
  clip->samples.resize(clip->frames * 2);
  for (size_t i = 0; i < clip->frames; ++i) {
    clip->samples[2 * i] = mono[i];
    clip->samples[2 * i + 1] = mono[i];
  }
  return true;
}
