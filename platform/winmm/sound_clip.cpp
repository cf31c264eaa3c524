// The converter on libswresample. The sound is fed to the resampler a
// piece of input at a time, each piece sized to give about kPieceFrames of
// output; libswresample keeps the filter's history between calls, so the
// samples are those of one conversion of the whole sound.
#include <stdio.h>

#include <algorithm>
#include <vector>

#include "winmm/sound_clip.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/mathematics.h>
#include <libswresample/swresample.h>
}

namespace standin {

namespace {

// Output frames converted at a time: small enough that a piece costs well
// under a millisecond, large enough that the calls cost little.
constexpr int64_t kPieceFrames = 4096;

void SetReason(char* reason, const char* what, int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = "";
  av_strerror(code, text, sizeof text);
  snprintf(reason, kWavReasonSize, "%s: %s", what, text);
}

}  // namespace

struct SoundConverter {
  SwrContext* swr = nullptr;
  const uint8_t* samples = nullptr;
  int channels = 1;
  size_t bytesPerFrame = 1;
  uint64_t inputFrames = 0;
  uint64_t fed = 0;          // input frames given to the resampler
  bool flushed = false;      // its tail has been taken too
  uint64_t length = 0;       // SoundClipFrames
  uint64_t given = 0;        // frames handed out
  int inputPiece = 1;        // input frames per call
  std::vector<float> piece;  // the resampler's last output, in the sound's channels
  size_t pieceFrames = 0;
  size_t pieceAt = 0;  // frames of it handed out
};

SoundConverter* OpenSoundConverter(const WavSound& sound, uint32_t rate, char* reason) {
  if (!SoundClipAcceptable(sound, rate, reason)) return nullptr;
  SoundConverter* converter = new SoundConverter;
  converter->samples = sound.samples;
  converter->channels = sound.channels;
  converter->bytesPerFrame = static_cast<size_t>(sound.channels) * (sound.bitsPerSample / 8u);
  converter->inputFrames = sound.frameCount;
  converter->length = SoundClipFrames(sound, rate);
  converter->inputPiece = static_cast<int>(
      std::max<int64_t>(1, av_rescale_rnd(kPieceFrames, sound.sampleRate, rate, AV_ROUND_DOWN)));
  if (converter->length == 0) return converter;
  const AVSampleFormat inFormat = sound.bitsPerSample == 8 ? AV_SAMPLE_FMT_U8 : AV_SAMPLE_FMT_S16;
  AVChannelLayout layout;
  av_channel_layout_default(&layout, sound.channels);
  int rc = swr_alloc_set_opts2(&converter->swr, &layout, AV_SAMPLE_FMT_FLT, static_cast<int>(rate),
                               &layout, inFormat, static_cast<int>(sound.sampleRate), 0, nullptr);
  if (rc >= 0) rc = swr_init(converter->swr);
  if (rc < 0) {
    SetReason(reason, "cannot set up the resampler", rc);
    CloseSoundConverter(converter);
    return nullptr;
  }
  return converter;
}

void CloseSoundConverter(SoundConverter* converter) {
  if (!converter) return;
  swr_free(&converter->swr);
  delete converter;
}

int64_t ConvertSoundPiece(SoundConverter* c, float* out, size_t capacity, char* reason) {
  if (c->given >= c->length || capacity == 0) return 0;
  // The resampler's next output, when the last is used up and it has more.
  while (c->pieceAt == c->pieceFrames && !c->flushed) {
    const int frames = static_cast<int>(
        std::min<uint64_t>(static_cast<uint64_t>(c->inputPiece), c->inputFrames - c->fed));
    const int room = swr_get_out_samples(c->swr, frames) + 1;
    if (room <= 0) {
      SetReason(reason, "resampling failed", room);
      return -1;
    }
    c->piece.resize(static_cast<size_t>(room) * c->channels);
    uint8_t* dest = reinterpret_cast<uint8_t*>(c->piece.data());
    const uint8_t* in = c->samples + c->fed * c->bytesPerFrame;
    // With nothing left to give, an empty call takes the filter's tail.
    const int got = frames > 0 ? swr_convert(c->swr, &dest, room, &in, frames)
                               : swr_convert(c->swr, &dest, room, nullptr, 0);
    if (got < 0) {
      SetReason(reason, "resampling failed", got);
      return -1;
    }
    if (frames > 0) {
      c->fed += static_cast<uint64_t>(frames);
    } else {
      c->flushed = true;
    }
    c->pieceFrames = static_cast<size_t>(got);
    c->pieceAt = 0;
  }
  const uint64_t left = c->length - c->given;
  size_t count = static_cast<size_t>(std::min<uint64_t>(capacity, left));
  if (c->pieceAt < c->pieceFrames) {
    count = std::min(count, c->pieceFrames - c->pieceAt);
    const float* from = c->piece.data() + c->pieceAt * c->channels;
    for (size_t i = 0; i < count; ++i) {
      out[2 * i] = from[i * c->channels];
      out[2 * i + 1] = from[i * c->channels + c->channels - 1];
    }
    c->pieceAt += count;
  } else {
    // The resampler gave fewer frames than the sound lasts (it drops a
    // little of the end when it lowers the rate): silence to the length.
    std::fill(out, out + 2 * count, 0.0f);
  }
  c->given += count;
  return static_cast<int64_t>(count);
}

}  // namespace standin
