// The feedback sounds and the history's player on the program's own connection to the test
// sound server: their streams on the "speakers" null sink, what the sink's monitor hears, and
// the player's position through play, pause, seek and the end.
#include "PulseTestSupport.h"

#include "Audio/AudioTestSupport.h"
#include "Support/HandMadeAudio.h"

#include "Platform/AudioPlayer.h"
#include "Platform/PulseContext.h"
#include "Platform/SoundPlayer.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <cmath>

using namespace talvoro;
using namespace talvoro::audiotest;

namespace {

// 16-bit mono PCM of a sine at `level` of full scale.
QByteArray tone(double seconds, int rate, double level)
{
    const int count = int(seconds * rate);
    QByteArray pcm(count * 2, Qt::Uninitialized);
    for (int i = 0; i < count; ++i)
        qToLittleEndian<qint16>(qint16(level * 32767 * std::sin(2 * M_PI * 440.0 * i / rate)), pcm.data() + 2 * i);
    return pcm;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QString toneFile(const QTemporaryDir &dir, const QString &name, double seconds, int rate = 16000, double level = 0.5)
{
    const QString path = dir.filePath(name);
    EXPECT_TRUE(writeFile(path, talvoro::testing::waveFile(talvoro::testing::pcmFormatChunk(rate) +
                                                  talvoro::testing::riffChunk("data", tone(seconds, rate, level)))));
    return path;
}

class PulsePlaybackTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SKIP_WITHOUT_PULSE();
        ASSERT_TRUE(dir.isValid());
        pulse = std::make_shared<platform::PulseContext>();
        ASSERT_EQ(pulse->ensureConnected(), 0) << "the test sound server is not reachable";
        pactl({QStringLiteral("set-sink-mute"), QStringLiteral("speakers"), QStringLiteral("0")});
    }

    // This process's streams on the speakers.
    static QList<QJsonObject> streams() { return sinkInputsOfProcess(QCoreApplication::applicationPid()); }
    static bool corked(const QJsonObject &stream) { return stream.value(QStringLiteral("corked")).toBool(); }
    static QString mediaName(const QJsonObject &stream)
    {
        return stream.value(QStringLiteral("properties")).toObject().value(QStringLiteral("media.name")).toString();
    }

    QTemporaryDir dir;
    std::shared_ptr<platform::PulseContext> pulse;
};

// The sink's monitor, recorded raw at 16 kHz mono while a test plays.
class Monitor {
public:
    Monitor()
    {
        m_process.start(QStringLiteral("parec"),
                        {QStringLiteral("--device=speakers.monitor"), QStringLiteral("--raw"),
                         QStringLiteral("--format=s16le"), QStringLiteral("--rate=16000"),
                         QStringLiteral("--channels=1"), QStringLiteral("--latency-msec=20")});
    }
    ~Monitor()
    {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    // Until the stream runs (its first 100 ms have come).
    bool started() { return waitForMore(1600); }
    // Waits for `bytes` more bytes than now.
    bool waitForMore(qsizetype bytes)
    {
        const qsizetype target = m_captured.size() + bytes;
        return waitFor([&] { return read() >= target; }, 20000);
    }
    qsizetype read()
    {
        m_captured += m_process.readAllStandardOutput();
        return m_captured.size();
    }
    // Waits until a sound has come since byte `from` and a tenth of a second of silence after it.
    bool waitForSoundAndSilence(qsizetype from)
    {
        return waitFor(
            [&] {
                read();
                const qsizetype tail = std::max(from, m_captured.size() - 3200);
                return peak(from, tail) > 0.05 && m_captured.size() - tail == 3200 &&
                       peak(tail, m_captured.size()) < 0.01;
            },
            20000);
    }
    // The loudest sample between the two byte offsets, as a fraction of full scale.
    double peak(qsizetype from, qsizetype to) const
    {
        double loudest = 0;
        const auto *samples = reinterpret_cast<const qint16 *>(m_captured.constData());
        for (qsizetype i = from / 2; i < to / 2; ++i)
            loudest = std::max(loudest, std::abs(double(samples[i])) / 32767.0);
        return loudest;
    }

private:
    QProcess m_process;
    QByteArray m_captured;
};

} // namespace

// Each shipped sound plays as one stream of this process's connection, marked as an event
// sound, that goes away once the sound has played; a play while one plays starts it again on
// a single stream, and a player that goes ends its stream.
TEST_F(PulsePlaybackTest, FeedbackSoundsPlayAsOneStreamThatEndsWithTheSound)
{
    auto sounds = platform::makeSoundEffectFactory(pulse);
    for (const char *name : {"recstart.wav", "recstop.wav", "esc.wav"}) {
        SCOPED_TRACE(name);
        const QUrl url(QStringLiteral("qrc:/resources/sounds/") + QLatin1String(name));
        QString error;
        auto sound = sounds->create(url, error);
        ASSERT_NE(sound, nullptr) << error.toStdString();
        sound->prepare();
        sound->setVolume(0.4f);
        sound->play();
        ASSERT_TRUE(waitFor([&] { return !streams().isEmpty(); }, 10000)) << "no stream on the speakers";
        const QList<QJsonObject> playing = streams();
        ASSERT_EQ(playing.size(), 1);
        EXPECT_EQ(mediaName(playing.first()), u"Feedback sound"_qs);
        EXPECT_EQ(playing.first().value(QStringLiteral("properties")).toObject().value(QStringLiteral("media.role")),
                  u"event"_qs);
        EXPECT_TRUE(waitFor([&] { return streams().isEmpty(); }, 10000)) << "the stream outlived its sound";
    }

    QString error;
    auto sound = sounds->create(QUrl(QStringLiteral("qrc:/resources/sounds/recstart.wav")), error);
    ASSERT_NE(sound, nullptr);
    sound->play();
    sound->play();
    ASSERT_TRUE(waitFor([&] { return !streams().isEmpty(); }, 10000));
    EXPECT_EQ(streams().size(), 1) << "a second play added a stream";
    sound.reset();
    EXPECT_TRUE(waitFor([&] { return streams().isEmpty(); }, 10000)) << "a player that went left its stream";
}

// The volume scales what the output hears (the sounds play at 0.4 and 0.3).
TEST_F(PulsePlaybackTest, TheVolumeScalesTheSound)
{
    const QString path = toneFile(dir, QStringLiteral("tone.wav"), 0.6, 22050, 0.8);
    auto sounds = platform::makeSoundEffectFactory(pulse);
    QString error;
    auto sound = sounds->create(QUrl::fromLocalFile(path), error);
    ASSERT_NE(sound, nullptr) << error.toStdString();

    Monitor monitor;
    ASSERT_TRUE(monitor.started()) << "the monitor stream never ran";
    QList<double> peaks;
    for (const float volume : {1.0f, 0.25f}) {
        const qsizetype from = monitor.read();
        sound->setVolume(volume);
        sound->play();
        ASSERT_TRUE(monitor.waitForSoundAndSilence(from)) << "at volume " << volume;
        peaks.append(monitor.peak(from, monitor.read()));
        ASSERT_TRUE(waitFor([&] { return streams().isEmpty(); }, 10000));
    }
    EXPECT_GT(peaks[0], 0.3) << "the sound did not reach the output";
    EXPECT_NEAR(peaks[1] / peaks[0], 0.25, 0.05) << peaks[0] << " then " << peaks[1];
}

// A sound file that cannot be played gives no player and says why.
TEST_F(PulsePlaybackTest, UnplayableSoundFilesGiveNoPlayer)
{
    QByteArray eightBit = talvoro::testing::pcmFormatChunk(8000);
    qToLittleEndian<quint16>(8, eightBit.data() + 8 + 14);
    const struct {
        const char *file;
        QByteArray bytes;
        const char *reason;
    } cases[] = {
        {"text.wav", "not a sound at all", "is not a WAV file"},
        {"eight-bit.wav", talvoro::testing::waveFile(eightBit + talvoro::testing::riffChunk("data", QByteArray(800, '\x80'))),
         "is not 16-bit PCM"},
    };
    auto sounds = platform::makeSoundEffectFactory(pulse);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        const QString path = dir.filePath(QLatin1String(c.file));
        ASSERT_TRUE(writeFile(path, c.bytes));
        QString error;
        EXPECT_EQ(sounds->create(QUrl::fromLocalFile(path), error), nullptr);
        EXPECT_TRUE(error.contains(QLatin1String(c.reason))) << error.toStdString();
    }
    QString error;
    EXPECT_FALSE(sounds->exists(QUrl::fromLocalFile(dir.filePath(QStringLiteral("missing.wav")))));
    EXPECT_EQ(sounds->create(QUrl::fromLocalFile(dir.filePath(QStringLiteral("missing.wav"))), error), nullptr);
    EXPECT_EQ(error, u"The sound file does not exist."_qs);
}

// A recording plays on one stream whose position advances; a pause holds the stream and the
// position, a play goes on from there, and at the end the stream goes and the position is the
// length. A play after the end starts again from the beginning.
TEST_F(PulsePlaybackTest, RecordingPlaysPausesAndEnds)
{
    auto player = platform::makePulseAudioPlayer(pulse);
    QString error;
    ASSERT_TRUE(player->load(toneFile(dir, QStringLiteral("take.wav"), 2.0), &error)) << error.toStdString();
    EXPECT_DOUBLE_EQ(player->duration(), 2.0);
    EXPECT_EQ(player->currentTime(), 0.0);
    EXPECT_TRUE(streams().isEmpty()) << "loading alone made a stream";

    player->play();
    ASSERT_TRUE(waitFor([&] { return streams().size() == 1; }, 10000)) << "no stream on the speakers";
    EXPECT_EQ(mediaName(streams().first()), u"Recording"_qs);
    ASSERT_TRUE(waitFor([&] { return player->currentTime() > 0.4; }, 10000)) << "the position did not advance";

    player->pause();
    ASSERT_TRUE(waitFor([&] { return streams().size() == 1 && corked(streams().first()); }, 10000))
        << "the pause did not hold the stream";
    const double paused = player->currentTime();
    EXPECT_LT(paused, 1.9);
    // Held: the position does not move while paused (a few of the server's timing updates).
    QTest::qWait(400);
    EXPECT_NEAR(player->currentTime(), paused, 0.02);

    player->play();
    ASSERT_TRUE(waitFor([&] { return !streams().isEmpty() && !corked(streams().first()); }, 10000));
    ASSERT_TRUE(waitFor([&] { return player->currentTime() > paused + 0.1; }, 10000));
    ASSERT_TRUE(waitFor([&] { return streams().isEmpty(); }, 10000)) << "the stream outlived the recording";
    EXPECT_DOUBLE_EQ(player->currentTime(), 2.0);

    player->play();
    ASSERT_TRUE(waitFor([&] { return streams().size() == 1; }, 10000));
    EXPECT_LT(player->currentTime(), 1.0) << "a play after the end starts from the beginning";
    player.reset();
    EXPECT_TRUE(waitFor([&] { return streams().isEmpty(); }, 10000)) << "a player that went left its stream";
}

// A seek while playing goes on playing from there; while paused it ends the stream and a
// play starts from the position sought. Positions past either end count as the end or start.
TEST_F(PulsePlaybackTest, RecordingSeeks)
{
    auto player = platform::makePulseAudioPlayer(pulse);
    QString error;
    ASSERT_TRUE(player->load(toneFile(dir, QStringLiteral("take.wav"), 4.0), &error)) << error.toStdString();

    player->play();
    ASSERT_TRUE(waitFor([&] { return streams().size() == 1; }, 10000));
    player->setCurrentTime(2.5);
    EXPECT_GE(player->currentTime(), 2.5);
    ASSERT_TRUE(waitFor([&] { return player->currentTime() > 2.7; }, 10000)) << "no playing after the seek";
    EXPECT_EQ(streams().size(), 1);

    player->pause();
    player->setCurrentTime(1.0);
    EXPECT_DOUBLE_EQ(player->currentTime(), 1.0);
    EXPECT_TRUE(waitFor([&] { return streams().isEmpty(); }, 10000)) << "a seek while paused kept the stream";
    player->play();
    ASSERT_TRUE(waitFor([&] { return streams().size() == 1 && player->currentTime() > 1.1; }, 10000));
    EXPECT_LT(player->currentTime(), 2.5);

    player->pause();
    const struct {
        double seconds;
        double position;
    } cases[] = {{-3, 0}, {NAN, 0}, {1e9, 4.0}, {0.5, 0.5}};
    for (const auto &c : cases) {
        player->setCurrentTime(c.seconds);
        EXPECT_DOUBLE_EQ(player->currentTime(), c.position) << c.seconds;
    }
}
