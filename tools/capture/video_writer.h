// Writes the film with FFmpeg's libraries, in one of two forms:
//   - MP4: H.264 video (libx264, yuv420p, BT.709 limited range) and AAC
//     sound, 48 kHz stereo; small, for watching;
//   - lossless: FFV1 video holding the back buffer's own 8-bit pixels
//     (bgr0, no chroma subsampling) and 16-bit PCM sound, 48 kHz stereo, in
//     Matroska; large, for editing without a second lossy generation.
//
// The file is written as "<path>.partial" beside the target and renamed to
// the target only after its trailer is written, so a file at the target path
// is always complete; an unfinished or failed file is removed. A target that
// exists and is not a regular file (a folder, a pipe, a device) is refused:
// the rename would replace it.
//
// Pictures can be prepared on one thread (FillPicture) and encoded on
// another (AddPicture); every other call belongs to the encoding thread.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "frame_clock.h"

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct AVStream;

struct VideoSettings {
  int width = 1280;
  int height = 720;
  FrameRate rate;
  // FFV1 and PCM in Matroska instead of H.264 and AAC in MP4.
  bool lossless = false;
  // The H.264 encoder of libavcodec to use.
  const char* videoEncoder = "libx264";
  // x264's speed preset and constant rate factor: fast enough to encode
  // 1080 lines at 60 frames a second faster than the show plays on two
  // cores, good enough to watch.
  const char* preset = "veryfast";
  int crf = 20;
  // Encoder threads; 0 lets the encoder size its frame and lookahead
  // threads to the cores this process may use.
  int threads = 0;
  int audioBitRate = 192000;
};

// A float sample as the lossless film stores it in 16 bits: clamped to [-1, 1], scaled by
// 32767 and rounded to nearest.
int16_t PcmSample(float value);

class FilmWriter {
 public:
  FilmWriter();
  ~FilmWriter();  // an unfinished file is abandoned
  FilmWriter(const FilmWriter&) = delete;
  FilmWriter& operator=(const FilmWriter&) = delete;

  // Checks the target, sets up both encoders and starts the partial file.
  // On failure `error` says why and nothing is left on disk.
  bool Open(const std::string& path, const VideoSettings& settings, std::string* error);

  // A picture in the video encoder's input format, to fill and pass to
  // AddPicture as often as wanted; null when out of memory. Free it with
  // FreePicture. Only while the file is open.
  AVFrame* MakePicture() const;
  static void FreePicture(AVFrame** picture);
  // Fills `picture` from A8R8G8B8 pixels (`width` a row, rows `pitchPixels`
  // apart): converted to yuv420p, or copied as they are for the lossless
  // film. Safe on another thread while AddPicture and AddAudio run.
  void FillPicture(const uint32_t* pixels, size_t pitchPixels, AVFrame* picture) const;
  // Encodes a filled picture as the next frame, shown for one frame
  // interval. The picture is free to fill again once this returns.
  bool AddPicture(AVFrame* picture, std::string* error);

  // FillPicture and AddPicture in one, on a picture of the writer's own.
  bool AddVideoFrame(const uint32_t* pixels, size_t pitchPixels, std::string* error);

  // Interleaved stereo float samples at 48 kHz, following what came before.
  bool AddAudio(const float* samples, size_t frames, std::string* error);

  // Drains the encoders, writes the trailer and moves the file into place.
  bool Finish(std::string* error);

  // Stops and removes the partial file.
  void Abandon();

  int64_t videoFrames() const { return videoFrames_; }
  int64_t audioFrames() const { return audioQueued_; }
  const std::string& partialPath() const { return partialPath_; }

 private:
  bool OpenVideo(const VideoSettings& settings, std::string* error);
  bool OpenAudio(const VideoSettings& settings, std::string* error);
  // Encodes `frames` stereo samples from `samples` as one audio frame.
  bool SendAudioFrame(const float* samples, size_t frames, std::string* error);
  // Sends a frame (null to drain) and writes every packet that comes out.
  bool Encode(AVCodecContext* codec, AVStream* stream, AVFrame* frame, std::string* error);
  void Close();

  std::string path_;
  std::string partialPath_;
  bool lossless_ = false;
  AVFormatContext* format_ = nullptr;
  AVCodecContext* video_ = nullptr;
  AVCodecContext* audio_ = nullptr;
  AVStream* videoStream_ = nullptr;
  AVStream* audioStream_ = nullptr;
  AVFrame* videoFrame_ = nullptr;
  AVFrame* audioFrame_ = nullptr;
  AVPacket* packet_ = nullptr;
  bool fileOpen_ = false;
  bool partialOnDisk_ = false;
  bool headerWritten_ = false;
  int width_ = 0;
  int height_ = 0;
  int64_t videoFrames_ = 0;
  // Fewer samples than one encoder frame, waiting for the rest (interleaved
  // stereo); never more, so nothing is ever moved down.
  std::vector<float> audioHold_;
  size_t audioFrameSize_ = 0;
  int64_t audioQueued_ = 0;  // samples handed in so far
  int64_t audioSent_ = 0;    // samples given to the encoder so far
};
