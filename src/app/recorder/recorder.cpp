/*
 * Renders a widget into one reused image, converts it to YUV, encodes it as H.264 and muxes it
 * into an MP4 through callbacks on a file descriptor opened here. make builds that chain in order
 * and returns null at the first required step that fails. capture pushes one picture through it,
 * and finish drains the encoder, writes the trailer, syncs and renames. The first error stays in
 * failure_, which the later steps test before they go on. Codec owns the FFmpeg objects and the
 * descriptor.
 */
#include "app/recorder/recorder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "findings/c_format.h"
#include "findings/text.h"
#include "saturate.h"

namespace qv {

namespace {

constexpr int ioBufferSize = 1 << 16;

std::string avErrorText(int err) {
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    if (av_strerror(err, buf, sizeof buf) < 0) return "the movie could not be written";
    return buf;
}

// The movie file itself: written through our own descriptor, so that the
// file FFmpeg writes is exactly the one we checked and opened.
struct FileSink {
    int fd = -1;
    int error = 0;  // the first errno of a failed write or seek
};

int writePacket(void* opaque, std::uint8_t* buf, int size) {
    auto* sink = static_cast<FileSink*>(opaque);
    int done = 0;
    // write may take fewer bytes than asked, so the loop goes on from where it stopped; a call
    // interrupted by a signal is repeated.
    while (done < size) {
        const ssize_t n = ::write(sink->fd, buf + done, static_cast<std::size_t>(size - done));
        if (n < 0) {
            if (errno == EINTR) continue;
            if (!sink->error) sink->error = errno;
            return AVERROR(sink->error);
        }
        done += static_cast<int>(n);
    }
    return size;
}

std::int64_t seekFile(void* opaque, std::int64_t offset, int whence) {
    auto* sink = static_cast<FileSink*>(opaque);
    // With AVSEEK_SIZE FFmpeg asks for the file's size and expects the position to stay where it
    // is.
    if (whence & AVSEEK_SIZE) {
        struct stat st {};
        if (::fstat(sink->fd, &st) != 0) return AVERROR(errno);
        return st.st_size;
    }
    // AVSEEK_FORCE is FFmpeg's own flag and means nothing to lseek, so it is masked out.
    const off_t at = ::lseek(sink->fd, offset, whence & ~AVSEEK_FORCE);
    if (at < 0) {
        if (!sink->error) sink->error = errno;
        return AVERROR(sink->error);
    }
    return at;
}

// Where the movie goes: PATH itself, or the regular file a symbolic link at
// PATH names (so the link stays). None when PATH is there but is no regular
// file we may write.
std::optional<std::string> targetFor(const std::string& path) {
    if (path.empty()) return std::nullopt;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        // A name that does not exist yet is a good target; any other lstat error refuses the path.
        if (errno == ENOENT) return path;
        return std::nullopt;
    }
    std::string target = path;
    if (S_ISLNK(st.st_mode)) {
        char* real = ::realpath(path.c_str(), nullptr);
        // realpath fails on a link whose target does not exist, so a dangling link is refused.
        if (!real) return std::nullopt;
        target = real;
        std::free(real);
        // st still describes the link itself; the checks below need the file it leads to.
        if (::stat(target.c_str(), &st) != 0) return std::nullopt;
    }
    if (!S_ISREG(st.st_mode) || ::access(target.c_str(), W_OK) != 0) return std::nullopt;
    return target;
}

}  // namespace

// Holds all that one recording has open. The destructor copes with a half-built state, so make can
// return at any step without cleaning up by hand.
struct Recorder::Codec {
    FileSink sink;
    AVFormatContext* fmt = nullptr;
    AVIOContext* io = nullptr;
    AVCodecContext* enc = nullptr;
    AVStream* stream = nullptr;
    AVFrame* frame = nullptr;    // the YUV frame handed to the encoder, reused
    AVFrame* picture = nullptr;  // wraps the image's pixels during a conversion
    AVPacket* packet = nullptr;
    SwsContext* sws = nullptr;
    bool headerWritten = false;

    ~Codec() {
        sws_freeContext(sws);
        av_packet_free(&packet);
        av_frame_free(&picture);
        av_frame_free(&frame);
        avcodec_free_context(&enc);
        if (fmt) avformat_free_context(fmt);
        if (io) {
            // The buffer is freed through the context because FFmpeg may have replaced the one it
            // was given. avformat_free_context leaves a custom io alone, so it is released here.
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
        if (sink.fd >= 0) ::close(sink.fd);
    }
};

std::unique_ptr<Recorder> Recorder::make(QWidget* view, const std::string& path, std::int64_t fps,
                                         std::int64_t pixelsPerPoint, [[maybe_unused]] bool realTime) {
    av_log_set_level(AV_LOG_QUIET);
    if (!view || fps < 1 || fps > 1000 || pixelsPerPoint < 1 || pixelsPerPoint > 4) return nullptr;
    std::unique_ptr<Recorder> r(new Recorder);
    r->start_ = std::chrono::steady_clock::now();
    r->view_ = view;

    // One picture for the whole recording, drawn into again for every frame.
    const int ppp = static_cast<int>(pixelsPerPoint);
    const QSize points = view->size();
    // Keeps the multiplication by ppp below within int, with room to spare for the bytes of a row.
    if (points.width() < 1 || points.height() < 1 || points.width() > INT_MAX / 8 / ppp ||
        points.height() > INT_MAX / 8 / ppp)
        return nullptr;
    r->rep_ = QImage(points.width() * ppp, points.height() * ppp, QImage::Format_ARGB32_Premultiplied);
    if (r->rep_.isNull()) return nullptr;
    // With this ratio the widget paints in points and fills the larger image, instead of only its
    // top left corner.
    r->rep_.setDevicePixelRatio(ppp);
    // YUV 4:2:0 needs even sizes: an odd one loses its last column or row.
    r->width_ = r->rep_.width() & ~1;
    r->height_ = r->rep_.height() & ~1;
    // A side of one pixel has become 0 by now and cannot be encoded.
    if (r->width_ < 2 || r->height_ < 2) return nullptr;

    const auto target = targetFor(path);
    if (!target) return nullptr;
    r->path_ = path;
    r->target_ = *target;
    // The partial file sits beside the target, because rename cannot move a file to another file
    // system.
    r->partial_ = *target + ".partial";
    {
        // The partial file's name is ours, but only a regular file there is replaced.
        struct stat st {};
        if (::lstat(r->partial_.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return nullptr;
    }

    r->codec_ = std::make_unique<Codec>();
    Codec& c = *r->codec_;
    // O_NOFOLLOW makes the open fail if a symbolic link has appeared at the name since the lstat
    // above.
    c.sink.fd = ::open(r->partial_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (c.sink.fd < 0) return nullptr;
    // From here on a failure leaves no partial file behind (the destructor removes it).
    struct stat st {};
    // Asks the open descriptor, not the name, so the answer is about the very file that will be
    // written.
    if (::fstat(c.sink.fd, &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
    struct stat old {};
    // The rename puts a new file in place of the old one, so the old permission bits are copied to
    // it first.
    if (::stat(r->target_.c_str(), &old) == 0) ::fchmod(c.sink.fd, old.st_mode & 07777);

    const AVCodec* h264 = avcodec_find_encoder_by_name("libx264");
    if (!h264) return nullptr;
    if (avformat_alloc_output_context2(&c.fmt, nullptr, "mp4", nullptr) < 0 || !c.fmt) return nullptr;
    auto* ioBuffer = static_cast<std::uint8_t*>(av_malloc(ioBufferSize));
    if (!ioBuffer) return nullptr;
    // The 1 opens it for writing, hence no read callback. The sink's address stays valid because
    // Codec lives on the heap and outlasts the context. Once this succeeds the context holds the
    // buffer; until then it must be freed here.
    c.io = avio_alloc_context(ioBuffer, ioBufferSize, 1, &c.sink, nullptr, writePacket, seekFile);
    if (!c.io) {
        av_free(ioBuffer);
        return nullptr;
    }
    // The MP4 muxer goes back to fill in sizes at the end, so the output has to be seekable.
    c.io->seekable = AVIO_SEEKABLE_NORMAL;
    c.fmt->pb = c.io;
    c.fmt->flags |= AVFMT_FLAG_CUSTOM_IO;

    c.enc = avcodec_alloc_context3(h264);
    if (!c.enc) return nullptr;
    c.enc->width = static_cast<int>(r->width_);
    c.enc->height = static_cast<int>(r->height_);
    c.enc->pix_fmt = AV_PIX_FMT_YUV420P;
    c.enc->sample_aspect_ratio = AVRational{1, 1};
    // Times count in 1/600 s, so a frame at 25 a second lasts 24 ticks.
    c.enc->time_base = AVRational{1, timeScale};
    c.enc->framerate = AVRational{static_cast<int>(fps), 1};
    c.enc->bit_rate = bitRate;
    // At most two seconds between key frames at the nominal rate: 50 frames at 25 a second.
    c.enc->gop_size = static_cast<int>(2 * fps);
    c.enc->color_primaries = AVCOL_PRI_BT709;
    c.enc->color_trc = AVCOL_TRC_BT709;
    c.enc->colorspace = AVCOL_SPC_BT709;
    c.enc->color_range = AVCOL_RANGE_MPEG;
    c.enc->thread_count = 0;
    // Formats such as MP4 keep the H.264 parameter sets in the file header, not in the stream. The
    // encoder must know this before it is opened.
    if (c.fmt->oformat->flags & AVFMT_GLOBALHEADER) c.enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    av_opt_set(c.enc->priv_data, "profile", "high", 0);
    // Fast enough to keep 25 frames a second of a full window live.
    av_opt_set(c.enc->priv_data, "preset", "veryfast", 0);
    if (avcodec_open2(c.enc, h264, nullptr) < 0) return nullptr;

    c.stream = avformat_new_stream(c.fmt, nullptr);
    if (!c.stream) return nullptr;
    c.stream->time_base = AVRational{1, timeScale};
    c.stream->avg_frame_rate = AVRational{static_cast<int>(fps), 1};
    // Only after avcodec_open2 does the encoder hold the header data that is copied here.
    if (avcodec_parameters_from_context(c.stream->codecpar, c.enc) < 0) return nullptr;
    AVDictionary* opts = nullptr;
    av_dict_set(&opts, "video_track_timescale", "600", 0);
    const int header = avformat_write_header(c.fmt, &opts);
    // avformat_write_header leaves the options it did not use in the dictionary, so it is freed on
    // success and failure alike.
    av_dict_free(&opts);
    if (header < 0) return nullptr;
    c.headerWritten = true;

    c.frame = av_frame_alloc();
    c.packet = av_packet_alloc();
    c.picture = av_frame_alloc();
    if (!c.frame || !c.packet || !c.picture) return nullptr;
    // The picture's pixels as the converter's source; they stay the image's.
    c.picture->format = AV_PIX_FMT_BGRA;
    // The even size, not the image's own: the converter then never reads an odd last column or
    // row.
    c.picture->width = c.enc->width;
    c.picture->height = c.enc->height;
    c.frame->format = AV_PIX_FMT_YUV420P;
    c.frame->width = c.enc->width;
    c.frame->height = c.enc->height;
    // The buffer is laid out from the format and size set above, so this has to follow them.
    if (av_frame_get_buffer(c.frame, 0) < 0) return nullptr;

    // The colour conversion runs on slice threads of its own: on one thread it
    // alone would take half a frame's time at 2880 × 1800.
    c.sws = sws_alloc_context();
    if (!c.sws) return nullptr;
    av_opt_set_int(c.sws, "srcw", c.enc->width, 0);
    av_opt_set_int(c.sws, "srch", c.enc->height, 0);
    av_opt_set_int(c.sws, "src_format", AV_PIX_FMT_BGRA, 0);
    av_opt_set_int(c.sws, "dstw", c.enc->width, 0);
    av_opt_set_int(c.sws, "dsth", c.enc->height, 0);
    av_opt_set_int(c.sws, "dst_format", AV_PIX_FMT_YUV420P, 0);
    av_opt_set_int(c.sws, "sws_flags", SWS_BILINEAR, 0);
    av_opt_set_int(c.sws, "threads", 0, 0);
    if (sws_init_context(c.sws, nullptr, nullptr) < 0) return nullptr;
    // Full-range RGB in, limited-range BT.709 YCbCr out.
    const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
    // The 1 marks the source as full range and the 0 the output as limited; 1 << 16 is a factor of
    // 1.0 for contrast and saturation.
    sws_setColorspaceDetails(c.sws, bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16);
    return r;
}

Recorder::~Recorder() {
    // An open descriptor proves that this recorder created or emptied the partial file. If make
    // gave up earlier, whatever has that name is left alone. After finish the file is already
    // renamed or removed.
    if (!finished_ && !partial_.empty() && codec_ && codec_->sink.fd >= 0) {
        codec_.reset();
        ::unlink(partial_.c_str());
    }
}

void Recorder::fail(int averror) {
    // The first failure is the cause; later ones are mostly its consequences and are dropped.
    if (!failure_.empty()) return;
    // The errno of the failed write or seek says more than the code FFmpeg hands on, so it wins.
    const int sinkError = codec_ ? codec_->sink.error : 0;
    failure_ = avErrorText(sinkError ? AVERROR(sinkError) : averror);
}

// Hands every packet the encoder has ready to the file.
bool Recorder::encode() {
    Codec& c = *codec_;
    for (;;) {
        const int got = avcodec_receive_packet(c.enc, c.packet);
        // EAGAIN means the encoder wants another frame first, EOF that it is fully drained; both
        // are a normal end. One frame may yield no packet or several.
        if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return true;
        if (got < 0) {
            fail(got);
            return false;
        }
        // The muxer may have chosen another time base when it wrote the header, so the stream's is
        // read here and not assumed.
        av_packet_rescale_ts(c.packet, c.enc->time_base, c.stream->time_base);
        c.packet->stream_index = c.stream->index;
        const int wrote = av_interleaved_write_frame(c.fmt, c.packet);
        av_packet_unref(c.packet);
        if (wrote < 0) {
            fail(wrote);
            return false;
        }
    }
}

void Recorder::capture(std::optional<double> t) {
    // view_ turns null when the widget is destroyed; such a capture is not counted at all.
    if (finished_ || !view_) return;
    const auto began = std::chrono::steady_clock::now();
    const double seconds = t ? *t : std::chrono::duration<double>(began - start_).count();

    view_->render(&rep_, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);

    Codec& c = *codec_;
    bool accepted = false;
    // 1.5 s becomes tick 900. A time that is not finite becomes -1, which can never pass lastPts_.
    // Two times in the same tick clash as well: 0.001 s and 0.002 s both round to 1, and the
    // second is refused.
    const std::int64_t pts = std::isfinite(seconds) ? saturateInt64(std::round(seconds * timeScale)) : -1;
    // The encoder may still hold the previous frame's buffer; make_writable then gives this frame
    // a new one instead of drawing over it.
    if (failure_.empty() && pts > lastPts_ && av_frame_make_writable(c.frame) >= 0) {
        c.picture->data[0] = rep_.bits();
        c.picture->linesize[0] = static_cast<int>(rep_.bytesPerLine());
        const int converted = sws_scale_frame(c.sws, c.frame, c.picture);
        // The pixels belong to rep_, so the pointer is not kept beyond the conversion.
        c.picture->data[0] = nullptr;
        if (converted < 0) fail(converted);
        c.frame->pts = pts;
        c.frame->color_primaries = AVCOL_PRI_BT709;
        c.frame->color_trc = AVCOL_TRC_BT709;
        c.frame->colorspace = AVCOL_SPC_BT709;
        c.frame->color_range = AVCOL_RANGE_MPEG;
        // After a failed conversion nothing is sent. The substitute code only leads into the error
        // branch, where fail keeps the earlier reason.
        const int sent = failure_.empty() ? avcodec_send_frame(c.enc, c.frame) : AVERROR_EXTERNAL;
        if (sent < 0) {
            fail(sent);
        } else {
            accepted = encode();
        }
    }
    if (accepted) {
        ++frames_;
        // Moves on only with an accepted frame, so a refused one does not block its time for a
        // later try.
        lastPts_ = pts;
    } else {
        ++dropped_;
    }
    // The span takes in conversion and encoding as well as the drawing, and dropped captures add
    // to it too.
    drawSeconds_ += std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
}

std::string Recorder::summary() const {
    // 2.5 s over 100 frames gives 25 ms; with no frames it gives 0 instead of dividing by zero.
    const double ms = frames_ > 0 ? drawSeconds_ / static_cast<double>(frames_) * 1000 : 0;
    std::string s = decimal(frames_) + " frames of " + decimal(width_) + " × " + decimal(height_) + ", " +
                    formatC("%.1f", ms) + " ms to draw each";
    if (dropped_ > 0) s += ", " + decimal(dropped_) + " frames refused by the encoder";
    return s;
}

std::string Recorder::finish(const std::function<void(const std::string&)>& done) {
    if (finished_) return {};
    // Set first: from here on capture returns at once, and the destructor leaves the partial file
    // to this method.
    finished_ = true;
    // The summary is fixed before the file is finished.
    const std::string sum = summary();
    Codec& c = *codec_;
    if (failure_.empty()) {
        // A null frame tells the encoder that no more will come; encode then collects the frames
        // it was still holding back.
        const int sent = avcodec_send_frame(c.enc, nullptr);
        if (sent < 0) fail(sent);
        else encode();
    }
    if (failure_.empty()) {
        // The trailer has to follow the last packet, since it holds the index of all of them.
        const int trailer = av_write_trailer(c.fmt);
        if (trailer < 0) fail(trailer);
    }
    if (failure_.empty()) {
        // Pushes out what is still in the io buffer, so that the sync below covers the whole file.
        avio_flush(c.io);
        if (c.io->error < 0) fail(c.io->error);
    }
    // On disk before it replaces anything.
    if (failure_.empty() && ::fsync(c.sink.fd) != 0) fail(AVERROR(errno));
    const int fd = c.sink.fd;
    // Takes the descriptor away from Codec, whose destructor would otherwise close it a second
    // time. Closing it here also lets a late write error count as a failure before the rename.
    c.sink.fd = -1;
    if (::close(fd) != 0 && failure_.empty()) fail(AVERROR(errno));
    if (failure_.empty() && ::rename(partial_.c_str(), target_.c_str()) != 0) fail(AVERROR(errno));
    if (!failure_.empty()) ::unlink(partial_.c_str());
    // codec_ is null from now on; capture and finish test finished_ before they would use it.
    codec_.reset();

    const std::string line = failure_.empty() ? sum : "FAILED: " + failure_ + " — " + sum;
    recordedLine_ = "recorded " + path_ + ": " + line;
    if (done) done(line);
    return line;
}

}  // namespace qv
