#include "Sonavex/Shared/AudioConverter.h"

#include <QFile>
#include <QFileInfo>

#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace sonavex {

namespace {

void quietFfmpeg()
{
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_ERROR); });
}

QString avErrorText(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return QString::fromUtf8(text);
}

AVSampleFormat toAvFormat(const AudioFormat &format)
{
    using CF = AudioFormat::CommonFormat;
    switch (format.commonFormat) {
    case CF::float32:
        return format.interleaved ? AV_SAMPLE_FMT_FLT : AV_SAMPLE_FMT_FLTP;
    case CF::float64:
        return format.interleaved ? AV_SAMPLE_FMT_DBL : AV_SAMPLE_FMT_DBLP;
    case CF::int16:
        return format.interleaved ? AV_SAMPLE_FMT_S16 : AV_SAMPLE_FMT_S16P;
    case CF::int32:
        return format.interleaved ? AV_SAMPLE_FMT_S32 : AV_SAMPLE_FMT_S32P;
    }
    return AV_SAMPLE_FMT_NONE;
}

struct SwrDeleter {
    void operator()(SwrContext *c) const { swr_free(&c); }
};
using SwrPtr = std::unique_ptr<SwrContext, SwrDeleter>;

} // namespace

// ---- AudioFormat / AudioPCMBuffer ----

int AudioFormat::bytesPerSample() const
{
    switch (commonFormat) {
    case CommonFormat::float32:
        return 4;
    case CommonFormat::float64:
        return 8;
    case CommonFormat::int16:
        return 2;
    case CommonFormat::int32:
        return 4;
    }
    return 4;
}

AudioPCMBuffer::AudioPCMBuffer(const AudioFormat &format, uint32_t frameCapacity)
    : m_format(format),
      m_capacity(frameCapacity)
{
    const int channels = std::max(0, format.channelCount);
    const int planes = format.interleaved ? (channels > 0 ? 1 : 0) : channels;
    const size_t perPlane =
        size_t(frameCapacity) * size_t(format.bytesPerSample()) * size_t(format.interleaved ? channels : 1);
    m_planes.assign(size_t(planes), std::vector<uint8_t>(perPlane, 0));
}

float *AudioPCMBuffer::floatChannelData(int channel)
{
    return const_cast<float *>(std::as_const(*this).floatChannelData(channel));
}

const float *AudioPCMBuffer::floatChannelData(int channel) const
{
    if (m_format.commonFormat != AudioFormat::CommonFormat::float32)
        return nullptr;
    if (channel < 0 || channel >= m_format.channelCount)
        return nullptr;
    if (m_format.interleaved)
        return m_planes.empty() ? nullptr : reinterpret_cast<const float *>(m_planes[0].data()) + channel;
    return reinterpret_cast<const float *>(m_planes[size_t(channel)].data());
}

void *AudioPCMBuffer::rawPlane(int plane)
{
    return plane >= 0 && plane < planeCount() ? m_planes[size_t(plane)].data() : nullptr;
}

const void *AudioPCMBuffer::rawPlane(int plane) const
{
    return plane >= 0 && plane < planeCount() ? m_planes[size_t(plane)].data() : nullptr;
}

// ---- errors ----

AudioConverterError AudioConverterError::conversionFailed(std::optional<QString> underlying)
{
    return AudioConverterError(Code::conversionFailed,
                               QStringLiteral("Audio conversion failed: ") +
                                              (underlying ? *underlying : QStringLiteral("Unknown error")));
}

AudioConverterError AudioConverterError::failedToCreateConverter()
{
    return AudioConverterError(Code::failedToCreateConverter, QStringLiteral("Failed to create audio converter"));
}

AudioConverterError AudioConverterError::failedToCreateBuffer()
{
    return AudioConverterError(Code::failedToCreateBuffer, QStringLiteral("Failed to create conversion buffer"));
}

AudioConverterError AudioConverterError::unsupportedSampleRate(double rate)
{
    return AudioConverterError(Code::unsupportedSampleRate,
                               QStringLiteral("The sample rate of %1 Hz is not supported (%2 to %3 Hz are)")
                                   .arg(QString::number(rate, 'g', 12))
                                   .arg(AudioConverter::minimumSampleRate)
                                   .arg(AudioConverter::maximumSampleRate));
}

AudioConverterError AudioConverterError::audioTooLong(uint64_t frames)
{
    return AudioConverterError(Code::audioTooLong,
                               QStringLiteral("The audio is too long to convert (%1 samples; %2 at most)")
                                   .arg(frames)
                                   .arg(AudioConverter::maximumOutputFrames));
}

// ---- AudioConverter ----

namespace {

bool isSupportedRate(double rate)
{
    return std::isfinite(rate) && rate >= AudioConverter::minimumSampleRate &&
           rate <= AudioConverter::maximumSampleRate;
}

// Refuses rates outside the supported range and results longer than the longest one, before
// the resampler or a buffer is sized by them. Returns the result's length in frames.
uint64_t checkedOutputFrames(const AudioPCMBuffer &buffer, const AudioFormat &format)
{
    const double inputRate = buffer.format().sampleRate;
    if (!isSupportedRate(inputRate))
        throw AudioConverterError::unsupportedSampleRate(inputRate);
    if (!isSupportedRate(format.sampleRate))
        throw AudioConverterError::unsupportedSampleRate(format.sampleRate);
    const double frames = std::ceil(double(buffer.frameLength()) * (format.sampleRate / inputRate));
    if (frames > double(AudioConverter::maximumOutputFrames))
        throw AudioConverterError::audioTooLong(uint64_t(frames));
    return uint64_t(frames);
}

} // namespace

AudioConverter::AudioConverter(std::optional<AudioFormat> targetFormat)
    : m_logger(QStringLiteral("AudioConverter")),
               m_targetFormat(targetFormat.value_or(AudioFormat::standard(16000, 1)))
{}

bool AudioConverter::isTargetFormat(const AudioFormat &format) const
{
    return format.sampleRate == m_targetFormat.sampleRate && format.channelCount == m_targetFormat.channelCount &&
           format.commonFormat == m_targetFormat.commonFormat && format.interleaved == m_targetFormat.interleaved;
}

std::vector<float> AudioConverter::extractFloatArray(const AudioPCMBuffer &buffer)
{
    const float *samples = buffer.floatChannelData(0);
    if (!samples || buffer.frameLength() == 0)
        return {};
    Q_ASSERT_X(buffer.format().channelCount == 1, "extractFloatArray", "extractFloatArray expects mono buffers");
    std::vector<float> out(buffer.frameLength());
    if (buffer.stride() == 1) {
        std::memcpy(out.data(), samples, out.size() * sizeof(float));
    } else {
        for (size_t i = 0; i < out.size(); ++i)
            out[i] = samples[i * size_t(buffer.stride())];
    }
    return out;
}

std::vector<float> AudioConverter::resampleBuffer(const AudioPCMBuffer &buffer) const
{
    if (isTargetFormat(buffer.format()))
        return extractFloatArray(buffer);
    return convertBuffer(buffer, m_targetFormat);
}

std::vector<float> AudioConverter::convertBuffer(const AudioPCMBuffer &buffer, const AudioFormat &format) const
{
    const AudioFormat &input = buffer.format();
    if (input.channelCount > 2)
        return linearResample(buffer, format);
    const uint64_t estimatedFrames = checkedOutputFrames(buffer, format);

    quietFfmpeg();
    const AVSampleFormat inFormat = toAvFormat(input);
    // The extraction takes mono float results only, as every caller asks for.
    if (input.channelCount < 1 || !(input.sampleRate > 0) || !std::isfinite(input.sampleRate) ||
        !(format.sampleRate > 0) || format.channelCount != 1 ||
        format.commonFormat != AudioFormat::CommonFormat::float32 || inFormat == AV_SAMPLE_FMT_NONE ||
        input.sampleRate > INT32_MAX || format.sampleRate > INT32_MAX) {
        throw AudioConverterError::failedToCreateConverter();
    }

    AVChannelLayout inLayout;
    av_channel_layout_default(&inLayout, input.channelCount);
    AVChannelLayout outLayout;
    av_channel_layout_default(&outLayout, 1);
    SwrContext *raw = nullptr;
    if (swr_alloc_set_opts2(&raw, &outLayout, AV_SAMPLE_FMT_FLTP, int(format.sampleRate), &inLayout, inFormat,
                            int(input.sampleRate), 0, nullptr) < 0 ||
        !raw) {
        swr_free(&raw);
        throw AudioConverterError::failedToCreateConverter();
    }
    SwrPtr swr(raw);
    if (input.channelCount == 2) {
        // Two channels become their average.
        const double matrix[2] = {0.5, 0.5};
        swr_set_matrix(swr.get(), matrix, 2);
    }
    if (swr_init(swr.get()) < 0)
        throw AudioConverterError::failedToCreateConverter();

    std::vector<float> result;
    result.reserve(size_t(estimatedFrames));

    const uint8_t *inPlanes[2] = {static_cast<const uint8_t *>(buffer.rawPlane(0)),
                                  static_cast<const uint8_t *>(buffer.rawPlane(1))};
    // First pass: the whole input at once.
    {
        std::vector<float> out(std::max<size_t>(size_t(estimatedFrames), 1));
        uint8_t *outPlanes[1] = {reinterpret_cast<uint8_t *>(out.data())};
        const int converted = swr_convert(swr.get(), outPlanes, int(std::min<size_t>(out.size(), INT32_MAX)), inPlanes,
                                          int(buffer.frameLength()));
        if (converted < 0)
            throw AudioConverterError::conversionFailed(avErrorText(converted));
        result.insert(result.end(), out.begin(), out.begin() + converted);
    }
    // Drain: the rest of the input and the resampler's delay, until it has nothing more.
    for (;;) {
        std::vector<float> out(4096);
        uint8_t *outPlanes[1] = {reinterpret_cast<uint8_t *>(out.data())};
        const int converted = swr_convert(swr.get(), outPlanes, 4096, nullptr, 0);
        if (converted < 0)
            throw AudioConverterError::conversionFailed(avErrorText(converted));
        if (converted == 0)
            break;
        if (result.size() + size_t(converted) > AudioConverter::maximumOutputFrames)
            throw AudioConverterError::audioTooLong(result.size() + size_t(converted));
        result.insert(result.end(), out.begin(), out.begin() + converted);
    }

    m_logger.debug(QStringLiteral("Audio conversion: ") + QString::number(buffer.frameLength()) +
        QStringLiteral(" samples → ") + QString::number(result.size()) +
                       QStringLiteral(" samples, ratio: ") +
                                      QString::number(buffer.frameLength()
                                                          ? double(result.size()) / double(buffer.frameLength())
                                                          : 0.0));
    return result;
}

std::vector<float> AudioConverter::linearResample(const AudioPCMBuffer &buffer, const AudioFormat &format) const
{
    if (!buffer.floatChannelData(0))
        throw AudioConverterError::failedToCreateBuffer();
    checkedOutputFrames(buffer, format);
    const size_t n = buffer.frameLength();
    const int c = buffer.format().channelCount;
    const int stride = buffer.stride();

    std::vector<float> mono(n);
    const float scale = 1.0f / float(c);
    for (size_t i = 0; i < n; ++i) {
        float sum = 0.0f;
        for (int ch = 0; ch < c; ++ch)
            sum += buffer.floatChannelData(ch)[i * size_t(stride)];
        mono[i] = sum * scale;
    }

    const double inputRate = buffer.format().sampleRate;
    if (inputRate == format.sampleRate)
        return mono;

    const double ratio = inputRate / format.sampleRate;
    const double lengthValue = std::trunc(double(n) / ratio);
    if (!std::isfinite(lengthValue) || lengthValue < 0 || lengthValue > double(UINT32_MAX))
        throw AudioConverterError::failedToCreateBuffer();
    const size_t outputLength = size_t(lengthValue);
    std::vector<float> output(outputLength, 0.0f);
    for (size_t i = 0; i < outputLength; ++i) {
        const double position = double(i) * ratio;
        const size_t idx = size_t(position);
        const float frac = float(position - double(idx));
        if (idx + 1 < n)
            output[i] = mono[idx] * (1.0f - frac) + mono[idx + 1] * frac;
        else if (idx + 1 == n)
            output[i] = mono[idx];
    }

    m_logger.debug(QStringLiteral("Manual resampling: ") + QString::number(c) +
                                  QStringLiteral(" channels → mono, ") + QString::number(inputRate, 'f', 1) +
                                                 QStringLiteral("Hz → ") + QString::number(format.sampleRate, 'f', 1) +
                                                                QStringLiteral("Hz"));
    return output;
}

// ---- files ----

namespace {

struct FormatContextCloser {
    void operator()(AVFormatContext *c) const { avformat_close_input(&c); }
};
struct CodecContextFreer {
    void operator()(AVCodecContext *c) const { avcodec_free_context(&c); }
};
struct PacketFreer {
    void operator()(AVPacket *p) const { av_packet_free(&p); }
};
struct FrameFreer {
    void operator()(AVFrame *f) const { av_frame_free(&f); }
};

} // namespace

AudioPCMBuffer AudioConverter::readAudioFile(const QString &path)
{
    quietFfmpeg();
    const QString name = QFileInfo(path).fileName();
    const QFileInfo info(path);
    if (info.isDir()) {
        throw AudioFileError(AudioFileError::Code::isDirectory, path,
                             QStringLiteral("“%1” is a folder, not an audio file.").arg(name));
    }
    if (!info.exists()) {
        throw AudioFileError(
            AudioFileError::Code::cannotOpen, path,
            QStringLiteral("The file “%1” couldn’t be opened because there is no such file.").arg(name));
    }

    AVFormatContext *rawFormat = nullptr;
    const QByteArray encoded = QFile::encodeName(path);
    int rc = avformat_open_input(&rawFormat, encoded.constData(), nullptr, nullptr);
    if (rc < 0) {
        throw AudioFileError(AudioFileError::Code::cannotOpen, path,
                             QStringLiteral("The file “%1” couldn’t be opened: %2.").arg(name, avErrorText(rc)));
    }
    std::unique_ptr<AVFormatContext, FormatContextCloser> formatContext(rawFormat);
    rc = avformat_find_stream_info(formatContext.get(), nullptr);
    if (rc < 0) {
        throw AudioFileError(AudioFileError::Code::cannotOpen, path,
                             QStringLiteral("The file “%1” couldn’t be opened: %2.").arg(name, avErrorText(rc)));
    }
    const AVCodec *codec = nullptr;
    const int streamIndex = av_find_best_stream(formatContext.get(), AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (streamIndex == AVERROR_STREAM_NOT_FOUND) {
        throw AudioFileError(AudioFileError::Code::noAudioTrack, path,
                             QStringLiteral("The file “%1” has no audio track.").arg(name));
    }
    if (streamIndex < 0 || !codec) {
        throw AudioFileError(AudioFileError::Code::unsupportedFormat, path,
                             QStringLiteral("The audio format of “%1” is not supported.").arg(name));
    }
    AVStream *stream = formatContext->streams[streamIndex];
    std::unique_ptr<AVCodecContext, CodecContextFreer> decoder(avcodec_alloc_context3(codec));
    if (!decoder || avcodec_parameters_to_context(decoder.get(), stream->codecpar) < 0 ||
        avcodec_open2(decoder.get(), codec, nullptr) < 0) {
        throw AudioFileError(AudioFileError::Code::unsupportedFormat, path,
                             QStringLiteral("The audio format of “%1” is not supported.").arg(name));
    }

    const int sampleRate = decoder->sample_rate;
    const int channels = decoder->ch_layout.nb_channels;
    if (sampleRate <= 0 || channels <= 0) {
        throw AudioFileError(AudioFileError::Code::unsupportedFormat, path,
                             QStringLiteral("The audio format of “%1” is not supported.").arg(name));
    }

    std::vector<std::vector<float>> planes(static_cast<size_t>(channels));
    SwrPtr swr;
    std::vector<std::vector<float>> scratch(static_cast<size_t>(channels));
    std::unique_ptr<AVPacket, PacketFreer> packet(av_packet_alloc());
    std::unique_ptr<AVFrame, FrameFreer> frame(av_frame_alloc());
    int decodeErrors = 0;
    bool sawPacket = false;
    uint64_t decodedSamples = 0;

    auto takeFrames = [&]() {
        for (;;) {
            const int r = avcodec_receive_frame(decoder.get(), frame.get());
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
                return;
            if (r < 0) {
                ++decodeErrors;
                return;
            }
            const int frameChannels = frame->ch_layout.nb_channels;
            if (frameChannels != channels || frame->sample_rate != sampleRate) {
                // A stream whose layout changes midway is read in its first layout only.
                ++decodeErrors;
                av_frame_unref(frame.get());
                continue;
            }
            const int count = frame->nb_samples;
            decodedSamples += uint64_t(std::max(count, 0)) * uint64_t(channels);
            if (decodedSamples > AudioConverter::maximumDecodedSamples) {
                throw AudioFileError(AudioFileError::Code::tooLong, path,
                                     QStringLiteral("The audio of “%1” is too long to read.").arg(name));
            }
            if (frame->format == AV_SAMPLE_FMT_FLTP) {
                for (int ch = 0; ch < channels; ++ch) {
                    const float *data = reinterpret_cast<const float *>(frame->extended_data[ch]);
                    planes[size_t(ch)].insert(planes[size_t(ch)].end(), data, data + count);
                }
            } else {
                if (!swr) {
                    SwrContext *raw = nullptr;
                    AVChannelLayout layout;
                    av_channel_layout_default(&layout, channels);
                    if (swr_alloc_set_opts2(&raw, &layout, AV_SAMPLE_FMT_FLTP, sampleRate, &layout,
                                            AVSampleFormat(frame->format), sampleRate, 0, nullptr) < 0 ||
                        !raw || swr_init(raw) < 0) {
                        swr_free(&raw);
                        throw AudioFileError(AudioFileError::Code::unsupportedFormat, path,
                                             QStringLiteral("The audio format of “%1” is not supported.").arg(name));
                    }
                    swr.reset(raw);
                }
                std::vector<uint8_t *> outPtrs(static_cast<size_t>(channels));
                for (int ch = 0; ch < channels; ++ch) {
                    scratch[size_t(ch)].resize(size_t(count));
                    outPtrs[size_t(ch)] = reinterpret_cast<uint8_t *>(scratch[size_t(ch)].data());
                }
                const int converted = swr_convert(swr.get(), outPtrs.data(), count,
                                                  const_cast<const uint8_t **>(frame->extended_data), count);
                if (converted > 0) {
                    for (int ch = 0; ch < channels; ++ch)
                        planes[size_t(ch)].insert(planes[size_t(ch)].end(), scratch[size_t(ch)].begin(),
                                                  scratch[size_t(ch)].begin() + converted);
                } else if (converted < 0) {
                    ++decodeErrors;
                }
            }
            av_frame_unref(frame.get());
        }
    };

    for (;;) {
        rc = av_read_frame(formatContext.get(), packet.get());
        if (rc == AVERROR_EOF)
            break;
        if (rc < 0) {
            if (planes[0].empty()) {
                throw AudioFileError(
                    AudioFileError::Code::readFailed, path,
                    QStringLiteral("The audio of “%1” couldn’t be read: %2.").arg(name, avErrorText(rc)));
            }
            break; // keep what was read before a damaged tail
        }
        if (packet->stream_index == streamIndex) {
            sawPacket = true;
            if (avcodec_send_packet(decoder.get(), packet.get()) < 0)
                ++decodeErrors;
            takeFrames();
        }
        av_packet_unref(packet.get());
    }
    avcodec_send_packet(decoder.get(), nullptr);
    takeFrames();

    if (sawPacket && planes[0].empty() && decodeErrors > 0) {
        throw AudioFileError(AudioFileError::Code::readFailed, path,
                             QStringLiteral("The audio of “%1” couldn’t be decoded.").arg(name));
    }
    const size_t frames = planes[0].size();
    if (frames > UINT32_MAX)
        throw AudioConverterError::failedToCreateBuffer();
    AudioPCMBuffer buffer(AudioFormat::standard(sampleRate, channels), uint32_t(frames));
    for (int ch = 0; ch < channels && frames > 0; ++ch) { // no copy from the null of an empty plane
        if (planes[size_t(ch)].size() < frames)
            planes[size_t(ch)].resize(frames, 0.0f);
        std::memcpy(buffer.floatChannelData(ch), planes[size_t(ch)].data(), frames * sizeof(float));
    }
    buffer.setFrameLength(uint32_t(frames));
    return buffer;
}

std::vector<float> AudioConverter::resampleAudioFile(const QString &path) const
{
    const AudioPCMBuffer buffer = readAudioFile(path);
    return resampleBuffer(buffer);
}

} // namespace sonavex
