#include "recording/mp4_encoder.hpp"

#include <algorithm>
#include <numeric>
#include <vector>

#include "recording/ffmpeg_library.hpp"
#include "recording/i420_conversion.hpp"
#include "recording/recording_file.hpp"

namespace kelvo {

namespace {

std::string errorText(const FfmpegLibrary& av, int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av.av_strerror(code, text, sizeof text);
  return text;
}

constexpr AVRational kMicroseconds{1, 1000000};

}  // namespace

struct Mp4Encoder::Impl {
  explicit Impl(const FfmpegLibrary& library) : av(library) {}

  const FfmpegLibrary& av;
  std::filesystem::path file;
  Settings settings;
  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  AVStream* stream = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;
  // The conversion of the pictures, in bands of rows made for the pictures' size and format;
  // `converted` once the frame holds a whole picture. A BGRX picture is converted to I420 here
  // (FFmpeg's own conversion of it is several times slower): straight into the frame at the
  // frame's size, else into `staging` and scaled from there. Other formats go through the
  // band's scaler alone.
  struct Band {
    int sourceY = 0;  // even
    int sourceHeight = 0;
    int frameY = 0;                // even: the chroma planes have half the rows
    SwsContext* scaler = nullptr;  // none: converted straight into the frame
  };
  std::vector<Band> bands;
  int scalerWidth = 0;
  int scalerHeight = 0;
  base::PixelFormat scalerFormat = base::PixelFormat::bgrx;
  std::vector<std::uint8_t> staging;  // I420 at the picture's size
  bool converted = false;
  bool headerWritten = false;
  bool failed = false;
  bool closed = false;
  bool created = false;     // `file` was created here and is not complete: removed at the end
  base::UniqueFd fileLock;  // the created file, locked until it is complete or removed
  std::int64_t frameDuration = 0;  // one frame interval in the codec's time base

  ~Impl() {
    removeFile();
    freeBands();
    av.av_packet_free(&packet);
    av.av_frame_free(&frame);
    av.avcodec_free_context(&codec);
    if (format) {
      if (format->pb) av.avio_closep(&format->pb);
      av.avformat_free_context(format);
    }
  }

  void freeBands() {
    for (Band& band : bands) av.sws_freeContext(band.scaler);
    bands.clear();
  }

  // Bands of about kBandRows picture rows whose edges fall on whole rows of both the picture and
  // the frame (an even number of frame rows), so each band scales on its own to the rows the
  // whole picture would give; one band where the two heights share no such step.
  bool makeBands(int width, int height, base::PixelFormat format) {
    freeBands();
    const bool direct =
        format == base::PixelFormat::bgrx && width == codec->width && height == codec->height;
    const AVPixelFormat source =
        format != base::PixelFormat::bgrx ? AV_PIX_FMT_RGB24 : AV_PIX_FMT_YUV420P;
    if (format == base::PixelFormat::bgrx && !direct) {
      staging.assign(static_cast<std::size_t>(width) * height +
                         2 * stagingChromaStride() * static_cast<std::size_t>((height + 1) / 2),
                     0);
    }
    constexpr int kBandRows = 128;
    const int frameHeight = codec->height;
    const int common = std::gcd(height, frameHeight);
    int sourceStep = height / common;
    int frameStep = frameHeight / common;
    if (frameStep % 2 != 0 || sourceStep % 2 != 0) {
      sourceStep *= 2;
      frameStep *= 2;
    }
    const bool banded = height % sourceStep == 0 && sourceStep * 4 <= height;
    const int steps = banded ? std::max(1, kBandRows / sourceStep) : 1;
    for (int y = 0; y < height;) {
      Band band{.sourceY = y,
                .sourceHeight = banded ? std::min(steps * sourceStep, height - y) : height,
                .frameY = banded ? y / sourceStep * frameStep : 0};
      const int bandFrameRows = banded ? band.sourceHeight / sourceStep * frameStep : frameHeight;
      if (!direct) {
        band.scaler =
            av.sws_getContext(width, band.sourceHeight, source, codec->width, bandFrameRows,
                              AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr);
        if (!band.scaler) return false;
      }
      bands.push_back(band);
      y += band.sourceHeight;
    }
    return true;
  }

  std::size_t stagingChromaStride() const { return static_cast<std::size_t>(scalerWidth + 1) / 2; }

  // The staging planes from picture row `y` (even) on.
  I420Planes stagingAt(int y) {
    const auto width = static_cast<std::size_t>(scalerWidth);
    const std::size_t chroma = stagingChromaStride();
    std::uint8_t* u = staging.data() + width * static_cast<std::size_t>(scalerHeight);
    std::uint8_t* v = u + chroma * static_cast<std::size_t>((scalerHeight + 1) / 2);
    return {.y = staging.data() + width * static_cast<std::size_t>(y),
            .u = u + chroma * static_cast<std::size_t>(y / 2),
            .v = v + chroma * static_cast<std::size_t>(y / 2),
            .yStride = static_cast<std::ptrdiff_t>(width),
            .uvStride = static_cast<std::ptrdiff_t>(chroma)};
  }

  // The frame's planes from frame row `y` (even) on.
  I420Planes frameAt(int y) const {
    return {.y = frame->data[0] + static_cast<std::ptrdiff_t>(y) * frame->linesize[0],
            .u = frame->data[1] + static_cast<std::ptrdiff_t>(y / 2) * frame->linesize[1],
            .v = frame->data[2] + static_cast<std::ptrdiff_t>(y / 2) * frame->linesize[2],
            .yStride = frame->linesize[0],
            .uvStride = frame->linesize[1]};
  }

  // Converts one band of `picture` into the frame.
  void convertBand(const Band& band, const base::PixelImage& picture) {
    if (picture.format == base::PixelFormat::bgrx) {
      const I420Planes into = band.scaler ? stagingAt(band.sourceY) : frameAt(band.frameY);
      convertBgrxToI420(picture.row(band.sourceY), picture.stride, picture.width, band.sourceHeight,
                        into);
      if (!band.scaler) return;
      const std::uint8_t* planes[3] = {into.y, into.u, into.v};
      const int strides[3] = {static_cast<int>(into.yStride), static_cast<int>(into.uvStride),
                              static_cast<int>(into.uvStride)};
      const I420Planes out = frameAt(band.frameY);
      std::uint8_t* const outPlanes[3] = {out.y, out.u, out.v};
      av.sws_scale(band.scaler, planes, strides, 0, band.sourceHeight, outPlanes, frame->linesize);
      return;
    }
    const std::uint8_t* planes[1] = {picture.row(band.sourceY)};
    const int strides[1] = {static_cast<int>(picture.stride)};
    const I420Planes out = frameAt(band.frameY);
    std::uint8_t* const outPlanes[3] = {out.y, out.u, out.v};
    av.sws_scale(band.scaler, planes, strides, 0, band.sourceHeight, outPlanes, frame->linesize);
  }

  void removeFile() {
    if (!created) return;
    created = false;
    if (format && format->pb) av.avio_closep(&format->pb);
    removeIfSame(file, fileLock.get());
    fileLock.reset();
  }

  // Sends `input` (none: flush) and writes every packet the encoder has ready.
  bool encode(const AVFrame* input) {
    if (av.avcodec_send_frame(codec, input) < 0) return false;
    while (true) {
      const int received = av.avcodec_receive_packet(codec, packet);
      if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) return true;
      if (received < 0) return false;
      // Without B-frames packets come in the frames' order. Each lasts one interval unless the
      // next comes sooner: the muxer takes the next frame's time where there is one, so this is
      // the length of the file's last frame.
      packet->duration = frameDuration;
      av.av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
      packet->stream_index = stream->index;
      const int written = av.av_interleaved_write_frame(format, packet);
      av.av_packet_unref(packet);
      if (written < 0) return false;
    }
  }
};

Mp4Encoder::Mp4Encoder(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Mp4Encoder::~Mp4Encoder() {
  if (impl_ && !impl_->closed) discard();
}

Expected<std::unique_ptr<Mp4Encoder>, std::string> Mp4Encoder::open(
    const std::filesystem::path& file, const Settings& settings) {
  const FfmpegLibrary* library = FfmpegLibrary::get();
  if (library == nullptr) return Unexpected(std::string("the MP4 writer is not available"));
  const FfmpegLibrary& av = *library;
  av.av_log_set_level(AV_LOG_ERROR);
  auto impl = std::make_unique<Impl>(av);
  impl->settings = settings;
  if (settings.framesPerSecond <= 0) return Unexpected(std::string("no frame rate"));
  impl->frameDuration = 1000000 / settings.framesPerSecond;
  auto created = createNewFile(file);
  if (!created) return Unexpected("the file could not be created: " + created.error());
  impl->file = std::move(created.value().path);
  impl->fileLock = std::move(created.value().fd);
  impl->created = true;
  // FFmpeg writes the very file created and locked above, reached through its descriptor
  // whatever happens to its name meanwhile.
  const std::string path = "file:/proc/self/fd/" + std::to_string(impl->fileLock.get());
  if (av.avformat_alloc_output_context2(&impl->format, nullptr, "mp4", path.c_str()) < 0) {
    return Unexpected(std::string("the MP4 writer is not available"));
  }
  const AVCodec* h264 = av.avcodec_find_encoder_by_name("libx264");
  if (!h264) return Unexpected(std::string("the H.264 encoder is not available"));
  impl->stream = av.avformat_new_stream(impl->format, nullptr);
  impl->codec = av.avcodec_alloc_context3(h264);
  impl->frame = av.av_frame_alloc();
  impl->packet = av.av_packet_alloc();
  if (!impl->stream || !impl->codec || !impl->frame || !impl->packet) {
    return Unexpected(std::string("out of memory"));
  }
  AVCodecContext& codec = *impl->codec;
  codec.width = settings.width;
  codec.height = settings.height;
  codec.pix_fmt = AV_PIX_FMT_YUV420P;
  codec.time_base = kMicroseconds;
  codec.framerate = AVRational{settings.framesPerSecond, 1};
  codec.bit_rate = settings.bitRate;
  codec.gop_size = settings.keyFrameInterval;
  codec.keyint_min = 1;
  // No B-frames: with them the encoder holds frames back and dates the first ones earlier by the
  // time of the next few, which on a screen that changes now and then is most of a second; a
  // fragmented file has no edit list to take that back, so it would start that late and last
  // that much longer. Without them every frame is written as it comes.
  codec.max_b_frames = 0;
  codec.profile = FF_PROFILE_H264_HIGH;
  if (impl->format->oformat->flags & AVFMT_GLOBALHEADER) {
    codec.flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  }
  av.av_opt_set(codec.priv_data, "profile", "high", 0);
  // A recording runs beside the agents' work: a fast preset (the fastest that still writes
  // the High profile's tools) and one encoding thread keep it to about a quarter of one core.
  // x264's own thread pool, sized to the machine, costs far more CPU time in hand-offs than it
  // saves at 8 frames per second.
  av.av_opt_set(codec.priv_data, "preset", "superfast", 0);
  codec.thread_count = 1;
  if (const int opened = av.avcodec_open2(&codec, h264, nullptr); opened < 0) {
    return Unexpected("the H.264 encoder did not start: " + errorText(av, opened));
  }
  av.avcodec_parameters_from_context(impl->stream->codecpar, &codec);
  impl->stream->time_base = AVRational{1, 16000};
  impl->stream->avg_frame_rate = codec.framerate;

  // The file was created empty just now: opened again without truncating.
  AVDictionary* fileOptions = nullptr;
  av.av_dict_set(&fileOptions, "truncate", "0", 0);
  const int opened =
      av.avio_open2(&impl->format->pb, path.c_str(), AVIO_FLAG_WRITE, nullptr, &fileOptions);
  av.av_dict_free(&fileOptions);
  if (opened < 0) return Unexpected("the file could not be created: " + errorText(av, opened));
  // Fragments begin at key frames and at least every kFragmentDuration; the header holds no
  // frames, and each fragment is dated on its own. Whatever a frame wrote reaches the file at
  // once (the muxer keeps the open fragment in memory, so that is once a fragment).
  impl->format->flush_packets = 1;
  AVDictionary* options = nullptr;
  av.av_dict_set(&options, "movflags", "+frag_keyframe+empty_moov+default_base_moof", 0);
  av.av_dict_set(&options, "frag_duration", std::to_string(kFragmentDuration.count()).c_str(), 0);
  const int header = av.avformat_write_header(impl->format, &options);
  av.av_dict_free(&options);
  if (header < 0) return Unexpected("the file could not be written: " + errorText(av, header));
  impl->headerWritten = true;

  AVFrame& frame = *impl->frame;
  frame.format = codec.pix_fmt;
  frame.width = codec.width;
  frame.height = codec.height;
  if (av.av_frame_get_buffer(&frame, 0) < 0) return Unexpected(std::string("out of memory"));
  return std::unique_ptr<Mp4Encoder>(new Mp4Encoder(std::move(impl)));
}

bool Mp4Encoder::add(const base::PixelImage& picture, std::chrono::microseconds at,
                     std::optional<RowSpan> changed) {
  Impl& impl = *impl_;
  const FfmpegLibrary& av = impl.av;
  if (impl.failed || impl.closed || picture.empty()) return false;
  if (impl.bands.empty() || impl.scalerWidth != picture.width ||
      impl.scalerHeight != picture.height || impl.scalerFormat != picture.format) {
    impl.scalerWidth = picture.width;
    impl.scalerHeight = picture.height;
    impl.scalerFormat = picture.format;
    impl.converted = false;
    if (!impl.makeBands(picture.width, picture.height, picture.format)) {
      return !(impl.failed = true);
    }
  }
  // Copies the frame's pixels when the encoder still holds them.
  if (av.av_frame_make_writable(impl.frame) < 0) return !(impl.failed = true);
  const RowSpan rows = impl.converted && changed ? *changed : RowSpan{0, picture.height};
  for (const auto& band : impl.bands) {
    if (band.sourceY >= rows.end || band.sourceY + band.sourceHeight <= rows.first) continue;
    impl.convertBand(band, picture);
  }
  impl.converted = true;
  impl.frame->pts = at.count();
  if (!impl.encode(impl.frame)) impl.failed = true;
  return !impl.failed;
}

bool Mp4Encoder::repeat(std::chrono::microseconds at) {
  Impl& impl = *impl_;
  if (impl.failed || impl.closed || !impl.converted) return false;
  impl.frame->pts = at.count();
  if (!impl.encode(impl.frame)) impl.failed = true;
  return !impl.failed;
}

bool Mp4Encoder::complete() {
  Impl& impl = *impl_;
  const FfmpegLibrary& av = impl.av;
  if (impl.closed) return false;
  impl.closed = true;
  bool ok = impl.encode(nullptr) && !impl.failed;
  if (av.av_write_trailer(impl.format) < 0) ok = false;
  if (av.avio_closep(&impl.format->pb) < 0) ok = false;
  // Complete or not, what was written stays.
  impl.created = false;
  impl.fileLock.reset();
  return ok;
}

void Mp4Encoder::discard() {
  impl_->closed = true;
  impl_->removeFile();
}

const std::filesystem::path& Mp4Encoder::path() const {
  return impl_->file;
}

}  // namespace kelvo
