#include "Platform/AudioFileInfo.h"

#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <algorithm>

namespace talvoro::platform {

namespace {

// Walks the chunks of a RIFF/WAVE file up to its "data" chunk. read(offset, length) returns
// the bytes there (fewer at the end of the file); size is the file's length.
template<typename Read>
std::optional<WavLayout> walkChunks(Read read, qint64 size)
{
    const QByteArray riff = read(0, 12);
    if (riff.size() < 12 || !riff.startsWith("RIFF") || riff.mid(8, 4) != "WAVE")
        return std::nullopt;
    WavLayout layout;
    bool haveFormat = false;
    qint64 position = 12;
    while (position + 8 <= size) {
        const QByteArray header = read(position, 8);
        if (header.size() < 8)
            return std::nullopt;
        const QByteArray id = header.left(4);
        const quint32 chunkSize = qFromLittleEndian<quint32>(header.constData() + 4);
        position += 8;
        if (id == "fmt ") {
            const QByteArray fmt = read(position, qMin<quint32>(chunkSize, 16));
            if (fmt.size() < 16)
                return std::nullopt;
            layout.format = qFromLittleEndian<quint16>(fmt.constData());
            layout.channels = qFromLittleEndian<quint16>(fmt.constData() + 2);
            layout.sampleRate = qFromLittleEndian<quint32>(fmt.constData() + 4);
            layout.byteRate = qFromLittleEndian<quint32>(fmt.constData() + 8);
            layout.bitsPerSample = qFromLittleEndian<quint16>(fmt.constData() + 14);
            haveFormat = true;
        } else if (id == "data") {
            if (!haveFormat)
                return std::nullopt;
            const qint64 available = size - position;
            layout.dataOffset = position;
            layout.dataBytes =
                (chunkSize == 0 || chunkSize == 0xFFFFFFFFu || chunkSize > available) ? available : chunkSize;
            return layout;
        }
        position += qint64(chunkSize) + (chunkSize & 1);
    }
    return std::nullopt;
}

} // namespace

std::optional<WavLayout> readWavLayout(QIODevice &file)
{
    return walkChunks([&file](qint64 offset, qint64 length) { return file.seek(offset) ? file.read(length) : QByteArray(); },
                      file.size());
}

std::optional<double> wavDurationSeconds(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const auto layout = walkChunks(
        [&file](qint64 offset, qint64 length) { return file.seek(offset) ? file.read(length) : QByteArray(); },
        file.size());
    if (!layout || layout->byteRate == 0)
        return std::nullopt;
    return double(layout->dataBytes) / double(layout->byteRate);
}

Expected<std::vector<float>, QString> decodeWavSamples(const QByteArray &bytes, const QString &name)
{
    const auto layout = walkChunks([&bytes](qint64 offset, qint64 length) { return bytes.mid(offset, length); },
                                   bytes.size());
    if (!layout)
        return QStringLiteral("The file \"%1\" is not a WAV file.").arg(name);
    if (layout->format != 1 || layout->bitsPerSample != 16 || layout->channels == 0)
        return QStringLiteral("The file \"%1\" is not 16-bit PCM audio.").arg(name);
    // The engines take 16 kHz samples; samples of any other rate would be heard at the wrong speed.
    if (layout->sampleRate != 16000)
        return QStringLiteral("The file \"%1\" is not 16 kHz audio (it is %2 Hz).").arg(name).arg(layout->sampleRate);
    const auto *data = reinterpret_cast<const unsigned char *>(bytes.constData()) + layout->dataOffset;
    const qint64 frameBytes = 2 * qint64(layout->channels);
    const qint64 frames = layout->dataBytes / frameBytes;
    std::vector<float> samples;
    samples.reserve(size_t(frames));
    for (qint64 frame = 0; frame < frames; ++frame) {
        float sum = 0.0f;
        for (int channel = 0; channel < layout->channels; ++channel) {
            const qint64 at = frame * frameBytes + 2 * channel;
            const auto value = qint16(quint16(data[at]) | quint16(quint16(data[at + 1]) << 8));
            sum += float(value) / 32767.0f;
        }
        samples.push_back(std::clamp(sum / float(layout->channels), -1.0f, 1.0f));
    }
    return samples;
}

Expected<std::vector<float>, QString> readWavSamples(const QString &path)
{
    QFile file(path);
    const QString name = QFileInfo(path).fileName();
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return QStringLiteral("The file \"%1\" couldn't be opened: %2")
            .arg(name, path.isEmpty() ? QStringLiteral("not a file address") : file.errorString());
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return QStringLiteral("The file \"%1\" couldn't be read: %2").arg(name, file.errorString());
    return decodeWavSamples(bytes, name);
}

} // namespace talvoro::platform
