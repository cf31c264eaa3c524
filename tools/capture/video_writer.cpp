#include "video_writer.h"

#include <errno.h>
#include <math.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/imgutils.h>
}

#include "yuv.h"

namespace {

constexpr int kAudioRate = 48000;

std::string AvError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = "";
  av_strerror(code, text, sizeof text);
  return text;
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

const char* KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a named pipe";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

// Why `path` cannot be written over: "" when nothing is there or a regular
// file is (through any symbolic links). Renaming onto anything else would
// replace a folder's or a device's name with the film.
std::string CheckExisting(const std::string& path) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0 || S_ISREG(info.st_mode)) return "";
  if (S_ISDIR(info.st_mode)) return path + " is a folder";
  return path + " is " + KindOf(info.st_mode) + ", not a regular file";
}

// Why a file cannot be made at `path`, or "" when it looks possible. The
// real test is opening the partial file; this gives the clearer message for
// the common mistakes.
std::string CheckTarget(const std::string& path) {
  if (path.empty()) return "no output path given";
  if (path.back() == '/') return path + " names a folder, not a file";
  std::string problem = CheckExisting(path);
  if (problem.empty()) problem = CheckExisting(path + ".partial");
  if (!problem.empty()) return problem;
  const std::string folder = FolderOf(path);
  struct stat info;
  if (stat(folder.c_str(), &info) != 0) {
    if (errno == ENOENT) return "the folder " + folder + " does not exist";
    return "cannot reach the folder " + folder + ": " + strerror(errno);
  }
  if (!S_ISDIR(info.st_mode)) return folder + " is not a folder";
  return "";
}

}  // namespace

int16_t PcmSample(float value) {
  if (!(value > -1.0f)) return value < 0.0f ? -32767 : 0;  // -1 and below; NaN is silence
  if (value >= 1.0f) return 32767;
  return static_cast<int16_t>(lrintf(value * 32767.0f));
}

FilmWriter::FilmWriter() {}

FilmWriter::~FilmWriter() { Abandon(); }

bool FilmWriter::Open(const std::string& path, const VideoSettings& settings, std::string* error) {
  Abandon();
  const std::string problem = CheckTarget(path);
  if (!problem.empty()) {
    *error = "cannot write " + path + ": " + problem;
    return false;
  }
  if (settings.width <= 0 || settings.height <= 0 || settings.width > 16384 ||
      settings.height > 16384) {
    *error = "the picture size " + std::to_string(settings.width) + "x" +
             std::to_string(settings.height) + " is out of range";
    return false;
  }
  if (!settings.lossless && (settings.width % 2 || settings.height % 2)) {
    *error = "the picture size " + std::to_string(settings.width) + "x" +
             std::to_string(settings.height) + " cannot be stored as yuv420p (even sizes only)";
    return false;
  }
  path_ = path;
  partialPath_ = path + ".partial";
  videoFrames_ = 0;
  audioQueued_ = 0;
  audioSent_ = 0;
  width_ = settings.width;
  height_ = settings.height;
  lossless_ = settings.lossless;

  // Our own messages say what went wrong; FFmpeg's chatter would bury them.
  av_log_set_level(AV_LOG_ERROR);
  const char* container = lossless_ ? "matroska" : "mp4";
  int rc = avformat_alloc_output_context2(&format_, nullptr, container, partialPath_.c_str());
  if (rc < 0 || !format_) {
    *error = std::string("the ") + container + " writer of FFmpeg is not available: " + AvError(rc);
    Close();
    return false;
  }
  packet_ = av_packet_alloc();
  if (!packet_ || !OpenVideo(settings, error) || !OpenAudio(settings, error)) {
    if (!packet_) *error = "out of memory";
    Close();
    return false;
  }
  rc = avio_open(&format_->pb, partialPath_.c_str(), AVIO_FLAG_WRITE);
  if (rc < 0) {
    *error = "cannot write " + path + ": " + AvError(rc);
    Close();
    return false;
  }
  fileOpen_ = true;
  partialOnDisk_ = true;
  AVDictionary* options = nullptr;
  // The index goes to the front so players can start before the end arrives.
  if (!lossless_) av_dict_set(&options, "movflags", "+faststart", 0);
  rc = avformat_write_header(format_, &options);
  av_dict_free(&options);
  if (rc < 0) {
    *error = "cannot start " + path + ": " + AvError(rc);
    Abandon();
    return false;
  }
  headerWritten_ = true;
  return true;
}

bool FilmWriter::OpenVideo(const VideoSettings& settings, std::string* error) {
  const AVCodec* codec = nullptr;
  if (lossless_) {
    codec = avcodec_find_encoder(AV_CODEC_ID_FFV1);
    if (!codec) {
      *error = "the FFV1 encoder is not available in this FFmpeg";
      return false;
    }
  } else {
    codec = avcodec_find_encoder_by_name(settings.videoEncoder);
    if (!codec || codec->id != AV_CODEC_ID_H264) {
      *error = std::string("the H.264 encoder ") + settings.videoEncoder +
               " is not available in this FFmpeg (Debian's libavcodec59 comes with libx264)";
      return false;
    }
  }
  video_ = avcodec_alloc_context3(codec);
  if (!video_) {
    *error = "out of memory";
    return false;
  }
  video_->width = settings.width;
  video_->height = settings.height;
  // The lossless film keeps the back buffer's bytes: B, G, R and an unused
  // fourth byte, which is what an A8R8G8B8 pixel is in memory.
  video_->pix_fmt = lossless_ ? AV_PIX_FMT_BGR0 : AV_PIX_FMT_YUV420P;
  video_->time_base =
      AVRational{static_cast<int>(settings.rate.den), static_cast<int>(settings.rate.num)};
  video_->framerate =
      AVRational{static_cast<int>(settings.rate.num), static_cast<int>(settings.rate.den)};
  video_->thread_count = settings.threads;
  video_->color_primaries = AVCOL_PRI_BT709;
  if (lossless_) {
    // The back buffer's own sRGB values, full range.
    video_->color_range = AVCOL_RANGE_JPEG;
    video_->colorspace = AVCOL_SPC_RGB;
    video_->color_trc = AVCOL_TRC_IEC61966_2_1;
  } else {
    video_->color_range = AVCOL_RANGE_MPEG;
    video_->colorspace = AVCOL_SPC_BT709;
    video_->color_trc = AVCOL_TRC_BT709;
  }
  if (format_->oformat->flags & AVFMT_GLOBALHEADER) video_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  AVDictionary* options = nullptr;
  if (lossless_) {
    // Version 3 codes slices in parallel, each with a checksum; every frame
    // is a key frame, so an editor can cut anywhere.
    av_dict_set(&options, "level", "3", 0);
    av_dict_set(&options, "slicecrc", "1", 0);
    av_dict_set(&options, "slices", "4", 0);
    video_->gop_size = 1;
  } else {
    av_dict_set(&options, "preset", settings.preset, 0);
    av_dict_set_int(&options, "crf", settings.crf, 0);
  }
  const int rc = avcodec_open2(video_, codec, &options);
  av_dict_free(&options);
  if (rc < 0) {
    *error = std::string("cannot start the ") + (lossless_ ? "FFV1" : "H.264") +
             " encoder: " + AvError(rc);
    return false;
  }
  videoStream_ = avformat_new_stream(format_, nullptr);
  if (!videoStream_ || avcodec_parameters_from_context(videoStream_->codecpar, video_) < 0) {
    *error = "cannot add the video stream";
    return false;
  }
  videoStream_->time_base = video_->time_base;
  videoStream_->avg_frame_rate = video_->framerate;
  videoStream_->r_frame_rate = video_->framerate;

  videoFrame_ = MakePicture();
  if (!videoFrame_) {
    *error = "out of memory for a video frame";
    return false;
  }
  return true;
}

AVFrame* FilmWriter::MakePicture() const {
  if (!video_) return nullptr;
  AVFrame* picture = av_frame_alloc();
  if (!picture) return nullptr;
  picture->format = video_->pix_fmt;
  picture->width = width_;
  picture->height = height_;
  if (av_frame_get_buffer(picture, 0) < 0) av_frame_free(&picture);
  return picture;
}

void FilmWriter::FreePicture(AVFrame** picture) { av_frame_free(picture); }

void FilmWriter::FillPicture(const uint32_t* pixels, size_t pitchPixels, AVFrame* picture) const {
  if (lossless_) {
    av_image_copy_plane(picture->data[0], picture->linesize[0],
                        reinterpret_cast<const uint8_t*>(pixels), static_cast<int>(pitchPixels * 4),
                        width_ * 4, height_);
    return;
  }
  const YuvPlanes planes = {picture->data[0],     picture->data[1],     picture->data[2],
                            picture->linesize[0], picture->linesize[1], picture->linesize[2]};
  ConvertToYuv420(pixels, pitchPixels, width_, height_, planes);
}

bool FilmWriter::OpenAudio(const VideoSettings& settings, std::string* error) {
  const AVCodec* codec = avcodec_find_encoder(lossless_ ? AV_CODEC_ID_PCM_S16LE : AV_CODEC_ID_AAC);
  if (!codec) {
    *error = std::string("no ") + (lossless_ ? "16-bit PCM" : "AAC") +
             " encoder is available in this FFmpeg";
    return false;
  }
  audio_ = avcodec_alloc_context3(codec);
  if (!audio_) {
    *error = "out of memory";
    return false;
  }
  const AVSampleFormat sampleFormat = lossless_ ? AV_SAMPLE_FMT_S16 : AV_SAMPLE_FMT_FLTP;
  audio_->sample_fmt = sampleFormat;
  audio_->sample_rate = kAudioRate;
  const AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
  av_channel_layout_copy(&audio_->ch_layout, &stereo);
  if (!lossless_) audio_->bit_rate = settings.audioBitRate;
  audio_->time_base = AVRational{1, kAudioRate};
  if (format_->oformat->flags & AVFMT_GLOBALHEADER) audio_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  const int rc = avcodec_open2(audio_, codec, nullptr);
  if (rc < 0) {
    *error = std::string("cannot start the ") + codec->name + " encoder: " + AvError(rc);
    return false;
  }
  audioStream_ = avformat_new_stream(format_, nullptr);
  if (!audioStream_ || avcodec_parameters_from_context(audioStream_->codecpar, audio_) < 0) {
    *error = "cannot add the audio stream";
    return false;
  }
  audioStream_->time_base = audio_->time_base;
  audioFrameSize_ = audio_->frame_size > 0 ? static_cast<size_t>(audio_->frame_size) : 1024;
  audioFrame_ = av_frame_alloc();
  if (!audioFrame_) {
    *error = "out of memory";
    return false;
  }
  audioFrame_->format = sampleFormat;
  audioFrame_->sample_rate = kAudioRate;
  audioFrame_->nb_samples = static_cast<int>(audioFrameSize_);
  av_channel_layout_copy(&audioFrame_->ch_layout, &stereo);
  if (av_frame_get_buffer(audioFrame_, 0) < 0) {
    *error = "out of memory for an audio frame";
    return false;
  }
  audioHold_.reserve(audioFrameSize_ * 2);
  return true;
}

bool FilmWriter::Encode(AVCodecContext* codec, AVStream* stream, AVFrame* frame,
                        std::string* error) {
  int rc = avcodec_send_frame(codec, frame);
  if (rc < 0) {
    *error = std::string("the ") + codec->codec->name + " encoder refused a frame: " + AvError(rc);
    return false;
  }
  for (;;) {
    rc = avcodec_receive_packet(codec, packet_);
    if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return true;
    if (rc < 0) {
      *error = std::string("the ") + codec->codec->name + " encoder failed: " + AvError(rc);
      return false;
    }
    // Every video frame lasts one frame interval, the last one too.
    if (codec == video_ && packet_->duration == 0) packet_->duration = 1;
    av_packet_rescale_ts(packet_, codec->time_base, stream->time_base);
    packet_->stream_index = stream->index;
    rc = av_interleaved_write_frame(format_, packet_);
    if (rc < 0) {
      *error = "cannot write " + path_ + ": " + AvError(rc);
      return false;
    }
  }
}

bool FilmWriter::AddPicture(AVFrame* picture, std::string* error) {
  if (!headerWritten_) {
    *error = "the video file is not open";
    return false;
  }
  picture->pts = videoFrames_;
  if (!Encode(video_, videoStream_, picture, error)) return false;
  ++videoFrames_;
  return true;
}

bool FilmWriter::AddVideoFrame(const uint32_t* pixels, size_t pitchPixels, std::string* error) {
  if (!headerWritten_) {
    *error = "the video file is not open";
    return false;
  }
  // The encoder may still hold the last frame; then this one gets a new
  // buffer rather than changing that one.
  if (av_frame_make_writable(videoFrame_) < 0) {
    *error = "out of memory for a video frame";
    return false;
  }
  FillPicture(pixels, pitchPixels, videoFrame_);
  return AddPicture(videoFrame_, error);
}

bool FilmWriter::SendAudioFrame(const float* samples, size_t frames, std::string* error) {
  if (av_frame_make_writable(audioFrame_) < 0) {
    *error = "out of memory for an audio frame";
    return false;
  }
  audioFrame_->nb_samples = static_cast<int>(frames);
  if (lossless_) {
    int16_t* out = reinterpret_cast<int16_t*>(audioFrame_->data[0]);
    for (size_t i = 0; i < frames * 2; ++i) out[i] = PcmSample(samples[i]);
  } else {
    float* left = reinterpret_cast<float*>(audioFrame_->data[0]);
    float* right = reinterpret_cast<float*>(audioFrame_->data[1]);
    for (size_t i = 0; i < frames; ++i) {
      left[i] = samples[2 * i];
      right[i] = samples[2 * i + 1];
    }
  }
  audioFrame_->pts = audioSent_;
  audioSent_ += static_cast<int64_t>(frames);
  return Encode(audio_, audioStream_, audioFrame_, error);
}

bool FilmWriter::AddAudio(const float* samples, size_t frames, std::string* error) {
  if (!headerWritten_) {
    *error = "the video file is not open";
    return false;
  }
  audioQueued_ += static_cast<int64_t>(frames);
  // Top up what is held to a whole encoder frame first, then send whole
  // frames straight from the caller's samples and hold the rest: each
  // sample is copied at most once, however many come at a time.
  const size_t held = audioHold_.size() / 2;
  if (held > 0) {
    const size_t take = std::min(frames, audioFrameSize_ - held);
    audioHold_.insert(audioHold_.end(), samples, samples + take * 2);
    samples += take * 2;
    frames -= take;
    if (audioHold_.size() / 2 < audioFrameSize_) return true;
    const bool sent = SendAudioFrame(audioHold_.data(), audioFrameSize_, error);
    audioHold_.clear();
    if (!sent) return false;
  }
  for (; frames >= audioFrameSize_; frames -= audioFrameSize_, samples += audioFrameSize_ * 2) {
    if (!SendAudioFrame(samples, audioFrameSize_, error)) return false;
  }
  audioHold_.assign(samples, samples + frames * 2);
  return true;
}

bool FilmWriter::Finish(std::string* error) {
  if (!headerWritten_) {
    *error = "the video file is not open";
    return false;
  }
  bool ok = true;
  if (!audioHold_.empty()) {
    // A short last frame where the encoder takes one; otherwise padded with
    // silence to a whole frame.
    size_t send = audioHold_.size() / 2;
    if (!(audio_->codec->capabilities &
          (AV_CODEC_CAP_SMALL_LAST_FRAME | AV_CODEC_CAP_VARIABLE_FRAME_SIZE))) {
      audioHold_.resize(audioFrameSize_ * 2, 0.0f);
      send = audioFrameSize_;
    }
    ok = SendAudioFrame(audioHold_.data(), send, error);
    audioHold_.clear();
  }
  ok = ok && Encode(video_, videoStream_, nullptr, error) &&
       Encode(audio_, audioStream_, nullptr, error);
  if (ok) {
    const int rc = av_write_trailer(format_);
    if (rc < 0) {
      *error = "cannot finish " + path_ + ": " + AvError(rc);
      ok = false;
    }
  }
  if (ok) {
    const int rc = avio_closep(&format_->pb);
    fileOpen_ = false;
    if (rc < 0) {
      *error = "cannot finish " + path_ + ": " + AvError(rc);
      ok = false;
    }
  }
  if (ok) {
    // Something may have taken the name since the file was opened.
    const std::string problem = CheckExisting(path_);
    if (!problem.empty()) {
      *error = "cannot move " + partialPath_ + " to " + path_ + ": " + problem;
      ok = false;
    }
  }
  if (ok && rename(partialPath_.c_str(), path_.c_str()) != 0) {
    *error = "cannot move " + partialPath_ + " to " + path_ + ": " + strerror(errno);
    ok = false;
  }
  if (ok) partialOnDisk_ = false;
  if (!ok) {
    Abandon();
    return false;
  }
  headerWritten_ = false;
  Close();
  return true;
}

void FilmWriter::Abandon() {
  Close();
  // Also when the file was closed but could not be moved into place.
  if (partialOnDisk_) unlink(partialPath_.c_str());
  partialOnDisk_ = false;
}

void FilmWriter::Close() {
  if (format_ && fileOpen_) avio_closep(&format_->pb);
  fileOpen_ = false;
  headerWritten_ = false;
  avcodec_free_context(&video_);
  avcodec_free_context(&audio_);
  av_frame_free(&videoFrame_);
  av_frame_free(&audioFrame_);
  av_packet_free(&packet_);
  avformat_free_context(format_);
  format_ = nullptr;
  videoStream_ = nullptr;
  audioStream_ = nullptr;
  audioHold_.clear();
}
