/*
 * Reads a media file back through libavformat and libavcodec for the tests. ReadMedia opens the
 * container, notes the parameters of the first video and first audio stream and counts every
 * stream. With `decode` it opens a decoder for each through OpenDecoder and walks all packets:
 * audio goes to one decoder, whose frames TakeDecoded appends as interleaved stereo floats, and
 * video goes to the other only until the centre sample of a YUV420P picture is taken. ReadPictures
 * decodes up to `limit` pictures of the best video stream and converts each to packed RGB24
 * through a cached swscale context. FirstLoudFrame searches the stereo floats that ReadMedia
 * gathered.
 */
#include "harness/media_reader.h"

#include <math.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace {

std::string AvError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = "";
  av_strerror(code, text, sizeof text);
  return text;
}

// Appends one left and one right value per sample frame whatever the source has: a mono source
// gives channel 0 to both, and extra channels are dropped. FLTP reads one plane per channel, while
// FLT and S16 index the single interleaved plane as i * channels + source. S16 is scaled by
// 1/32768 and also kept as stored, so a stereo S16 frame of 1024 samples adds 2048 floats and 2048
// int16 values.
void TakeDecoded(AVFrame* frame, MediaInfo* info) {
  const int channels = frame->ch_layout.nb_channels;
  for (int i = 0; i < frame->nb_samples; ++i) {
    for (int c = 0; c < 2; ++c) {
      const int source = c < channels ? c : 0;
      float value = 0.0f;
      if (frame->format == AV_SAMPLE_FMT_FLTP)
        value = reinterpret_cast<const float*>(frame->extended_data[source])[i];
      else if (frame->format == AV_SAMPLE_FMT_FLT)
        value = reinterpret_cast<const float*>(frame->extended_data[0])[i * channels + source];
      else if (frame->format == AV_SAMPLE_FMT_S16) {
        const int16_t stored =
            reinterpret_cast<const int16_t*>(frame->extended_data[0])[i * channels + source];
        info->pcm.push_back(stored);
        value = static_cast<float>(stored) / 32768.0f;
      }
      info->samples.push_back(value);
    }
  }
}

// Opens a decoder for stream `index`, or returns null.
AVCodecContext* OpenDecoder(AVFormatContext* format, int index) {
  const AVCodecParameters* par = format->streams[index]->codecpar;
  const AVCodec* codec = avcodec_find_decoder(par->codec_id);
  AVCodecContext* decoder = codec ? avcodec_alloc_context3(codec) : nullptr;
  if (!decoder || avcodec_parameters_to_context(decoder, par) < 0 ||
      avcodec_open2(decoder, codec, nullptr) < 0) {
    avcodec_free_context(&decoder);
    return nullptr;
  }
  // Decoded frames then carry pts in the stream's time base, which drain converts to seconds with
  // that same base.
  decoder->pkt_timebase = format->streams[index]->time_base;
  return decoder;
}

}  // namespace

MediaInfo ReadMedia(const std::string& path, bool decode) {
  MediaInfo info;
  AVFormatContext* format = nullptr;
  int rc = avformat_open_input(&format, path.c_str(), nullptr, nullptr);
  if (rc < 0) {
    info.error = "cannot open " + path + ": " + AvError(rc);
    return info;
  }
  rc = avformat_find_stream_info(format, nullptr);
  if (rc < 0) {
    info.error = "cannot read the streams of " + path + ": " + AvError(rc);
    avformat_close_input(&format);
    return info;
  }
  info.formatName = format->iformat->name;
  int videoIndex = -1;
  int audioIndex = -1;
  for (unsigned i = 0; i < format->nb_streams; ++i) {
    const AVStream* stream = format->streams[i];
    const AVCodecParameters* par = stream->codecpar;
    const double base = av_q2d(stream->time_base);
    if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
      ++info.videoStreams;
      // Only the first stream of each kind is described and decoded; later ones are only counted.
      if (videoIndex >= 0) continue;
      videoIndex = static_cast<int>(i);
      info.videoCodec = avcodec_get_name(par->codec_id);
      info.width = par->width;
      info.height = par->height;
      const char* pix = av_get_pix_fmt_name(static_cast<AVPixelFormat>(par->format));
      info.pixelFormat = pix ? pix : "";
      info.frameRateNum = stream->avg_frame_rate.num;
      info.frameRateDen = stream->avg_frame_rate.den;
      // Timestamps are in time_base units, so a start of 1024 in a 1/12800 base is 0.08 s; an
      // unknown one reads as 0.
      info.videoStart = stream->start_time == AV_NOPTS_VALUE ? 0.0 : stream->start_time * base;
      info.videoDuration = stream->duration == AV_NOPTS_VALUE ? 0.0 : stream->duration * base;
    } else if (par->codec_type == AVMEDIA_TYPE_AUDIO) {
      ++info.audioStreams;
      if (audioIndex >= 0) continue;
      audioIndex = static_cast<int>(i);
      info.audioCodec = avcodec_get_name(par->codec_id);
      info.sampleRate = par->sample_rate;
      info.channels = par->ch_layout.nb_channels;
      info.audioStart = stream->start_time == AV_NOPTS_VALUE ? 0.0 : stream->start_time * base;
    }
  }

  AVCodecContext* decoder = nullptr;
  AVCodecContext* pictures = nullptr;
  if (decode && audioIndex >= 0) {
    decoder = OpenDecoder(format, audioIndex);
    if (!decoder) info.error = "cannot decode the sound of " + path;
  }
  if (decode && videoIndex >= 0) {
    pictures = OpenDecoder(format, videoIndex);
    if (!pictures) info.error = "cannot decode the pictures of " + path;
  }
  // A decoder that cannot be opened ends the read with every context freed; when both fail, the
  // pictures' message is the one kept.
  if (!info.error.empty()) {
    avcodec_free_context(&decoder);
    avcodec_free_context(&pictures);
    avformat_close_input(&format);
    return info;
  }
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  bool firstFrame = true;
  auto drain = [&]() {
    while (avcodec_receive_frame(decoder, frame) == 0) {
      // Only the first decoded audio frame sets firstSampleTime; if that frame has no pts, the
      // time stays 0.
      if (firstFrame && frame->pts != AV_NOPTS_VALUE) {
        info.firstSampleTime = frame->pts * av_q2d(format->streams[audioIndex]->time_base);
      }
      firstFrame = false;
      TakeDecoded(frame, &info);
      av_frame_unref(frame);
    }
  };
  auto takePicture = [&]() {
    while (avcodec_receive_frame(pictures, frame) == 0) {
      if (info.centreY < 0 && frame->format == AV_PIX_FMT_YUV420P) {
        // 4:2:0 chroma has half the resolution each way, so the centre chroma sample sits at half
        // the luma coordinates: 1280x720 gives luma (640, 360) and chroma (320, 180).
        const int x = frame->width / 2;
        const int y = frame->height / 2;
        info.centreY = frame->data[0][y * frame->linesize[0] + x];
        info.centreU = frame->data[1][(y / 2) * frame->linesize[1] + x / 2];
        info.centreV = frame->data[2][(y / 2) * frame->linesize[2] + x / 2];
      }
      av_frame_unref(frame);
    }
  };
  while (av_read_frame(format, packet) >= 0) {
    if (packet->stream_index == videoIndex) {
      ++info.videoPackets;
      // Once the centre is taken, no more video packets reach the decoder, though they are still
      // counted.
      if (pictures && info.centreY < 0 && avcodec_send_packet(pictures, packet) == 0) takePicture();
    }
    if (decoder && packet->stream_index == audioIndex && avcodec_send_packet(decoder, packet) == 0)
      drain();
    av_packet_unref(packet);
  }
  // A null packet puts the decoder into draining, which releases the frames it still held, such as
  // its last audio frame.
  if (decoder && avcodec_send_packet(decoder, nullptr) == 0) drain();
  if (pictures && info.centreY < 0 && avcodec_send_packet(pictures, nullptr) == 0) takePicture();
  avcodec_free_context(&pictures);
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&decoder);
  avformat_close_input(&format);
  return info;
}

std::vector<RgbPicture> ReadPictures(const std::string& path, size_t limit, std::string* error) {
  std::vector<RgbPicture> pictures;
  AVFormatContext* format = nullptr;
  int rc = avformat_open_input(&format, path.c_str(), nullptr, nullptr);
  if (rc < 0) {
    *error = "cannot open " + path + ": " + AvError(rc);
    return pictures;
  }
  int index = -1;
  // Without stream info or a video stream, index stays negative and the decode error below is
  // reported.
  if (avformat_find_stream_info(format, nullptr) >= 0)
    index = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  AVCodecContext* decoder = index >= 0 ? OpenDecoder(format, index) : nullptr;
  if (!decoder) {
    *error = "cannot decode the pictures of " + path;
    avformat_close_input(&format);
    return pictures;
  }
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  SwsContext* convert = nullptr;
  auto take = [&]() {
    while (pictures.size() < limit && avcodec_receive_frame(decoder, frame) == 0) {
      // The cached context is reused while size and format stay the same. Source and target sizes
      // match, so only the pixel format changes and SWS_POINT does no filtering.
      convert = sws_getCachedContext(
          convert, frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
          frame->width, frame->height, AV_PIX_FMT_RGB24, SWS_POINT, nullptr, nullptr, nullptr);
      RgbPicture picture;
      picture.width = frame->width;
      picture.height = frame->height;
      picture.rgb.resize(static_cast<size_t>(frame->width) * frame->height * 3);
      uint8_t* out[1] = {picture.rgb.data()};
      const int outPitch[1] = {frame->width * 3};
      if (!convert || sws_scale(convert, frame->data, frame->linesize, 0, frame->height, out,
                                outPitch) != frame->height) {
        *error = "cannot convert a picture of " + path + " to RGB";
        // Setting limit to 0 ends this loop, the packet loop and the flush, so the pictures
        // converted so far are returned along with the error.
        limit = 0;
      } else {
        pictures.push_back(std::move(picture));
      }
      av_frame_unref(frame);
    }
  };
  while (pictures.size() < limit && av_read_frame(format, packet) >= 0) {
    if (packet->stream_index == index && avcodec_send_packet(decoder, packet) == 0) take();
    av_packet_unref(packet);
  }
  // The flush runs only when fewer than limit pictures were taken.
  if (pictures.size() < limit && avcodec_send_packet(decoder, nullptr) == 0) take();
  sws_freeContext(convert);
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&decoder);
  avformat_close_input(&format);
  return pictures;
}

int64_t FirstLoudFrame(const std::vector<float>& samples, int64_t from, float threshold) {
  // `from` counts sample frames of two floats each: from 100 starts at samples[200], and a hit at
  // index 206 returns 103. A negative `from` starts at 0, and a value must exceed threshold
  // strictly.
  for (size_t i = static_cast<size_t>(from < 0 ? 0 : from) * 2; i + 1 < samples.size(); i += 2) {
    if (fabsf(samples[i]) > threshold || fabsf(samples[i + 1]) > threshold)
      return static_cast<int64_t>(i / 2);
  }
  return -1;
}
