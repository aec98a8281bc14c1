#include "Platform/WavStream.h"

#include <QFileInfo>
#include <QtEndian>

#include <algorithm>

namespace talvoro::platform {

namespace {

// The layout of a 16-bit PCM WAV file open in `file`, or nothing with the reason in `error`.
std::optional<WavLayout> pcmLayout(QFile &file, const QString &path, QString *error)
{
    const QString name = QFileInfo(path).fileName();
    auto fail = [&](const QString &text) {
        if (error)
            *error = text;
        return std::nullopt;
    };
    file.setFileName(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("The file \"%1\" couldn't be opened: %2")
                        .arg(name, path.isEmpty() ? QStringLiteral("not a file address") : file.errorString()));
    const auto layout = readWavLayout(file);
    if (!layout)
        return fail(QStringLiteral("The file \"%1\" is not a WAV file.").arg(name));
    if (layout->format != 1 || layout->bitsPerSample != 16 || layout->channels == 0 || layout->sampleRate == 0)
        return fail(QStringLiteral("The file \"%1\" is not 16-bit PCM audio.").arg(name));
    return layout;
}

} // namespace

bool WavFrameReader::open(const QString &path, QString *error)
{
    m_file.close();
    const auto layout = pcmLayout(m_file, path, error);
    if (!layout)
        return false;
    m_layout = *layout;
    m_frames = m_layout.dataBytes / (2 * qint64(m_layout.channels));
    return true;
}

std::optional<float> WavFrameReader::firstChannelAt(qint64 frame)
{
    if (frame < 0 || frame >= m_frames || !m_file.seek(m_layout.dataOffset + frame * 2 * qint64(m_layout.channels)))
        return std::nullopt;
    char bytes[2];
    if (m_file.read(bytes, 2) != 2)
        return std::nullopt;
    return std::clamp(float(qFromLittleEndian<qint16>(bytes)) / 32767.0f, -1.0f, 1.0f);
}

bool WavDataDevice::openFile(const QString &path, QString *error)
{
    close();
    const auto layout = pcmLayout(m_file, path, error);
    if (!layout)
        return false;
    m_layout = *layout;
    // Whole frames only, so a seek or the end never splits one.
    m_layout.dataBytes -= m_layout.dataBytes % (2 * qint64(m_layout.channels));
    return QIODevice::open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

bool WavDataDevice::seek(qint64 pos)
{
    if (pos < 0 || pos > size())
        return false;
    return QIODevice::seek(pos);
}

void WavDataDevice::close()
{
    QIODevice::close();
    m_file.close();
    m_layout = {};
}

qint64 WavDataDevice::readData(char *data, qint64 maxSize)
{
    const qint64 left = size() - pos();
    if (left <= 0)
        return 0;
    if (!m_file.seek(m_layout.dataOffset + pos()))
        return -1;
    return m_file.read(data, std::min(maxSize, left));
}

} // namespace talvoro::platform
