#include "Views/History/AudioPlayerViewModel.h"

#include "Audio/WaveformGenerator.h"
#include "Platform/AudioFileInfo.h"
#include "Platform/PulseContext.h"
#include "Dictation/AudioFileTranscriptionService.h"
#include "Dictation/WhisperTestSupport.h"

#include <QCursor>
#include <QGuiApplication>
#include <QProcess>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

#include <cmath>

using namespace talvoro;
using namespace talvoro::testing;
using namespace std::chrono_literals;
using talvoro::views::AudioPlayerViewModel;
using talvoro::views::PlaybackSources;

namespace {

// A 16 kHz mono 16-bit WAV file of a sine.
void writeTone(const QString &path, double seconds, double frequency, double level)
{
    const int count = int(seconds * 16000);
    QByteArray pcm(count * 2, Qt::Uninitialized);
    for (int i = 0; i < count; ++i)
        qToLittleEndian<qint16>(qint16(level * 32767 * std::sin(2 * M_PI * frequency * i / 16000.0)),
                                pcm.data() + 2 * i);
    QByteArray bytes("RIFF");
    auto put32 = [&](quint32 v) { char b[4]; qToLittleEndian(v, b); bytes.append(b, 4); };
    auto put16 = [&](quint16 v) { char b[2]; qToLittleEndian(v, b); bytes.append(b, 2); };
    put32(36 + quint32(pcm.size()));
    bytes.append("WAVEfmt ");
    put32(16); put16(1); put16(1); put32(16000); put32(32000); put16(2); put16(16);
    bytes.append("data");
    put32(quint32(pcm.size()));
    bytes.append(pcm);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

struct FakePlayer final : platform::AudioPlayer {
    double length = 0;
    double position = 0;
    bool playing = false;
    bool load(const QString &path, QString *error) override
    {
        const auto seconds = platform::wavDurationSeconds(path);
        if (!seconds && error)
            *error = QStringLiteral("not a WAV file");
        length = seconds.value_or(0);
        return seconds.has_value();
    }
    double duration() const override { return length; }
    double currentTime() const override { return position; }
    void setCurrentTime(double seconds) override { position = seconds; }
    void play() override { playing = true; }
    void pause() override { playing = false; }
};

struct Player : Dictation {
    std::unique_ptr<RetranscriptionRunner> runner;
    FakePlayer *lastPlayer = nullptr;
    QStringList revealed;
    std::unique_ptr<PlaybackSources> sources;

    std::unique_ptr<AudioPlayerViewModel> makePlayer(const QUrl &url)
    {
        if (!state)
            make();
        runner = std::make_unique<RetranscriptionRunner>(fileParts());
        sources = std::make_unique<PlaybackSources>(PlaybackSources{
            clock,
            [this] {
                auto player = std::make_unique<FakePlayer>();
                lastPlayer = player.get();
                return player;
            },
            *runner, [this](const QString &path) { revealed << path; }});
        return std::make_unique<AudioPlayerViewModel>(url, *sources);
    }
};

} // namespace

TEST(AudioPlayerTime, MinutesAndSecondsWithoutHours)
{
    const QList<std::pair<double, QString>> cases = {
        {0, u"0:00"_qs},      {59.9, u"0:59"_qs},    {75.4, u"1:15"_qs},        {3600, u"60:00"_qs},
        {3725, u"62:05"_qs},  {NAN, u"0:00"_qs},     {INFINITY, u"0:00"_qs},    {1e300, u"0:00"_qs},
    };
    for (const auto &[seconds, text] : cases)
        EXPECT_EQ(AudioPlayerViewModel::formatTime(seconds), text) << seconds;
}

TEST_F(Player, PlaybackTicksToTheEndAndReturnsToTheStart)
{
    // Nothing loaded: playing stops again at the first tick (0 is not below a length of 0).
    auto empty = makePlayer(QUrl::fromLocalFile(dir.filePath(u"missing.wav"_qs)));
    empty->load();
    EXPECT_FALSE(empty->isLoadingWaveform());
    empty->play();
    EXPECT_TRUE(empty->isPlaying());
    clock.advance(AudioPlayerViewModel::tick);
    EXPECT_FALSE(empty->isPlaying());

    const QString wav = dir.filePath(u"take.wav"_qs);
    writeTone(wav, 2.0, 440, 0.5);
    auto player = makePlayer(QUrl::fromLocalFile(wav));
    player->load();
    EXPECT_DOUBLE_EQ(player->duration(), 2.0);
    EXPECT_EQ(player->durationText(), u"0:02"_qs);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !player->isLoadingWaveform(); }, 30000));
    EXPECT_EQ(player->waveformSamples().size(), 200);

    // A seek while paused shows at once; the position follows the player at each tick.
    player->seek(1.25);
    EXPECT_DOUBLE_EQ(player->currentTime(), 1.25);
    EXPECT_DOUBLE_EQ(lastPlayer->position, 1.25);
    player->togglePlayback();
    EXPECT_TRUE(lastPlayer->playing);
    lastPlayer->position = 1.5;
    clock.advance(AudioPlayerViewModel::tick);
    EXPECT_DOUBLE_EQ(player->currentTime(), 1.5);
    EXPECT_TRUE(player->isPlaying());
    // At the end: paused and back at 0.
    lastPlayer->position = 2.0;
    clock.advance(AudioPlayerViewModel::tick);
    EXPECT_FALSE(player->isPlaying());
    EXPECT_FALSE(lastPlayer->playing);
    EXPECT_DOUBLE_EQ(player->currentTime(), 0.0);
    EXPECT_DOUBLE_EQ(lastPlayer->position, 0.0);

    player->reveal();
    EXPECT_EQ(revealed, QStringList{wav});
}

TEST_F(Player, RetranscriptionBannersShowForThreeSeconds)
{
    const QString wav = dir.filePath(u"take.wav"_qs);
    writeTone(wav, 1.0, 440, 0.5);
    make(); // no model chosen
    auto player = makePlayer(QUrl::fromLocalFile(wav));
    player->retranscribe();
    EXPECT_FALSE(player->isRetranscribing());
    EXPECT_TRUE(player->showRetranscribeError());
    EXPECT_EQ(player->errorBannerText(), u"No transcription model selected"_qs);
    clock.advance(AudioPlayerViewModel::bannerTime);
    EXPECT_FALSE(player->showRetranscribeError());

    parts->catalogue().setDefaultTranscriptionModel(*findModel(cloudModelName));
    engine->text = u"again"_qs;
    player->retranscribe();
    EXPECT_TRUE(player->isRetranscribing());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !player->isRetranscribing(); }, 30000));
    EXPECT_TRUE(player->showRetranscribeSuccess());
    EXPECT_EQ(records().size(), 1);

    // A failure within the success's 3 s shows both; each hide clears its own banner.
    clock.advance(1s);
    engine->text.reset();
    player->retranscribe();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !player->isRetranscribing(); }, 30000));
    EXPECT_TRUE(player->showRetranscribeSuccess());
    EXPECT_TRUE(player->showRetranscribeError());
    EXPECT_EQ(player->errorBannerText(), u"The engine failed."_qs);
    clock.advance(2s);
    EXPECT_FALSE(player->showRetranscribeSuccess());
    EXPECT_TRUE(player->showRetranscribeError());
    clock.advance(1s);
    EXPECT_FALSE(player->showRetranscribeError());
}

// A recording played through the sound server reaches the default sink (the test daemon's
// null sink, recorded from its monitor), and the waveform is that of the file.
TEST(SinkPlayback, RecordingPlaysIntoTheDefaultSink)
{
    if (qEnvironmentVariableIsEmpty("PULSE_SERVER") && qEnvironmentVariableIsEmpty("TALVORO_TEST_SESSION"))
        GTEST_SKIP() << "no test sound server";
    QTemporaryDir dir;
    const QString wav = dir.filePath(QStringLiteral("tone.wav"));
    writeTone(wav, 1.5, 440, 0.6);

    // A muted sink gives its monitor silence (a program killed while it recorded leaves it so).
    QProcess mute;
    mute.start(QStringLiteral("pactl"), {QStringLiteral("get-sink-mute"), QStringLiteral("@DEFAULT_SINK@")});
    ASSERT_TRUE(mute.waitForFinished(10000));
    ASSERT_EQ(QString::fromUtf8(mute.readAllStandardOutput()).trimmed(), u"Mute: no"_qs) << "the default sink is muted";

    QProcess monitor;
    monitor.start(QStringLiteral("parec"), {QStringLiteral("--device=@DEFAULT_MONITOR@"), QStringLiteral("--raw"),
                                           QStringLiteral("--format=s16le"), QStringLiteral("--rate=16000"),
                                           QStringLiteral("--channels=1"), QStringLiteral("--latency-msec=20")});
    ASSERT_TRUE(monitor.waitForStarted(10000));

    auto player = platform::makePulseAudioPlayer(std::make_shared<platform::PulseContext>());
    QString error;
    ASSERT_TRUE(player->load(wav, &error)) << error.toStdString();
    EXPECT_NEAR(player->duration(), 1.5, 1e-6);
    QByteArray captured;
    // Once the monitor stream runs (its first 100 ms have come), play and record until the loud
    // part has passed.
    // (What the wait ended on is checked below.)
    (void)QTest::qWaitFor(
        [&] {
            captured += monitor.readAllStandardOutput();
            return captured.size() >= 3200;
        },
        20000);
    ASSERT_GE(captured.size(), 3200) << "the monitor stream never ran";
    const qsizetype before = captured.size();
    player->play();
    auto loudness = [&] {
        double peak = 0;
        const auto *samples = reinterpret_cast<const qint16 *>(captured.constData() + before);
        const qsizetype count = (captured.size() - before) / 2;
        for (qsizetype i = 0; i < count; ++i)
            peak = std::max(peak, std::abs(double(samples[i])) / 32767.0);
        return peak;
    };
    (void)QTest::qWaitFor(
        [&] {
            captured += monitor.readAllStandardOutput();
            return loudness() > 0.3 && player->currentTime() > 1.0;
        },
        20000);
    player->pause();
    monitor.kill();
    monitor.waitForFinished(5000);
    EXPECT_GT(loudness(), 0.3) << "captured " << (captured.size() - before) << " bytes from the monitor";
    EXPECT_GT(player->currentTime(), 0.5);

    const auto samples = platform::readWavSamples(wav);
    ASSERT_TRUE(samples);
    EXPECT_EQ(WaveformGenerator::generateWaveformSamples(wav), WaveformGenerator::fromSamples(*samples));
}

namespace {

// Every item below `item` with the object name, in the order of the visual tree.
void collect(QQuickItem *item, const QString &name, QList<QQuickItem *> &found)
{
    if (item->objectName() == name)
        found.append(item);
    for (QQuickItem *child : item->childItems())
        collect(child, name, found);
}

// The player card of a recording in a window of its own, with the waveform drawn.
struct CardWindow {
    QQuickView view;
    QQuickItem *waveform = nullptr;

    bool show(AudioPlayerViewModel &model)
    {
        view.engine()->addImportPath(QStringLiteral("qrc:/"));
        view.setInitialProperties({{QStringLiteral("viewModel"), QVariant::fromValue(&model)}});
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        view.setSource(QUrl(QStringLiteral("qrc:/Talvoro/Views/History/AudioPlayerView.qml")));
        if (view.status() != QQuickView::Ready)
            return false;
        view.resize(520, 220);
        view.show();
        if (!QTest::qWaitForWindowExposed(&view) || !QTest::qWaitFor([&] { return !model.isLoadingWaveform(); }))
            return false;
        QList<QQuickItem *> found;
        collect(view.contentItem(), QStringLiteral("waveformView"), found);
        waveform = found.value(0);
        return waveform && waveform->width() > 100;
    }
    // A point of the waveform at the given fraction of its width, in window coordinates.
    QPoint at(double fraction) const
    {
        return waveform->mapToScene(QPointF(fraction * waveform->width(), waveform->height() / 2)).toPoint();
    }
    QList<bool> played()
    {
        QList<QQuickItem *> bars;
        collect(waveform, QStringLiteral("waveformBar"), bars);
        QList<bool> flags;
        for (QQuickItem *bar : bars)
            flags << bar->property("played").toBool();
        return flags;
    }
    QQuickItem *item(const char *name) const
    {
        QList<QQuickItem *> found;
        collect(waveform, QString::fromLatin1(name), found);
        return found.value(0);
    }
};

// How many of the flags are set, and whether they are the first ones.
int leadingPlayed(const QList<bool> &flags)
{
    const int count = int(flags.count(true));
    for (int i = 0; i < count; ++i) {
        if (!flags[i])
            return -1;
    }
    return count;
}

} // namespace

// A press on the card's waveform seeks the player to the fraction of the length under it, and
// every move of the drag seeks again, also past the edges (no limit); hovering alone does not
// seek but moves the line and the time label, whose text is the time under the pointer.
TEST_F(Player, WaveformPressAndDragSeekAndHoverShowsTheTimeUnderThePointer)
{
    const QString wav = dir.filePath(QStringLiteral("two-minutes.wav"));
    writeTone(wav, 120, 440, 0.5);
    auto player = makePlayer(QUrl::fromLocalFile(wav));
    CardWindow card;
    if (QGuiApplication::platformName() != u"xcb")
        GTEST_SKIP() << "hovering needs an X server ($DISPLAY)";
    ASSERT_TRUE(card.show(*player));
    ASSERT_NEAR(player->duration(), 120, 1e-9);
    ASSERT_EQ(card.played().size(), 200);
    const double width = card.waveform->width();

    // Hovering: no seek; the label reads the time under the pointer and keeps to the strip.
    // (Hovering comes first: after a press the area takes its hover state from the X pointer.)
    struct Hover {
        double fraction;
        QString text;
    };
    for (const Hover &h : {Hover{0.75, u"1:30"_qs}, Hover{0.01, u"0:01"_qs}, Hover{0.995, u"1:59"_qs}}) {
        SCOPED_TRACE(h.fraction);
        const double x = card.at(h.fraction).x() - card.waveform->mapToScene({0, 0}).x();
        QQuickItem *label = card.item("hoverTimeLabel");
        ASSERT_NE(label, nullptr);
        // The X pointer goes there too, so that the server's own crossing events agree; the
        // synthesised move and the server's events may come in either order.
        QCursor::setPos(card.view.mapToGlobal(card.at(h.fraction)));
        QTest::mouseMove(&card.view, card.at(h.fraction));
        ASSERT_TRUE(QTest::qWaitFor([&] {
            return label->isVisible() && card.waveform->property("hoverLocation").toDouble() == x;
        })) << "hovering " << card.waveform->property("isHovering").toBool() << " at "
            << card.waveform->property("hoverLocation").toDouble();
        EXPECT_EQ(label->property("text").toString(), AudioPlayerViewModel::formatTime(120.0 * x / width));
        EXPECT_EQ(label->property("text").toString(), h.text);
        EXPECT_DOUBLE_EQ(label->x(), std::max(0.0, std::min(x - 30, width - 60)));
        EXPECT_DOUBLE_EQ(label->y() + label->height() / 2, -2.0) << "the label's centre is 2 px above the strip";
        EXPECT_DOUBLE_EQ(card.item("hoverLine")->x(), x);
        EXPECT_EQ(player->currentTime(), 0.0);
    }

    QTest::mousePress(&card.view, Qt::LeftButton, {}, card.at(0.25));
    EXPECT_NEAR(player->currentTime(), 30.0, 120.0 / width);
    EXPECT_DOUBLE_EQ(lastPlayer->position, player->currentTime());
    QTest::mouseMove(&card.view, card.at(0.5));
    EXPECT_NEAR(player->currentTime(), 60.0, 120.0 / width);
    // Past the waveform's left edge (still inside the window, in the card's margin).
    const QPoint left = card.waveform->mapToScene(QPointF(-10, card.waveform->height() / 2)).toPoint();
    ASSERT_GT(left.x(), 0);
    QTest::mouseMove(&card.view, left);
    EXPECT_NEAR(player->currentTime(), -10.0 / width * 120.0, 1e-6) << "a drag past the left edge is not limited";
    QTest::mouseRelease(&card.view, Qt::LeftButton, {}, left);
}

// Bar i of N counts as played when i / N ≤ currentTime / duration.
TEST_F(Player, WaveformBarsBeforeThePositionArePlayed)
{
    const QString wav = dir.filePath(QStringLiteral("two-minutes.wav"));
    writeTone(wav, 120, 440, 0.5);
    auto player = makePlayer(QUrl::fromLocalFile(wav));
    CardWindow card;
    ASSERT_TRUE(card.show(*player));
    const QList<std::pair<double, int>> cases = {
        {0, 1}, {0.59, 1}, {0.6, 2}, {30, 51}, {60, 101}, {119.99, 200}, {120, 200}, {500, 200}, {-1, 0},
    };
    for (const auto &[seconds, count] : cases) {
        player->seek(seconds);
        EXPECT_EQ(leadingPlayed(card.played()), count) << seconds << " s";
    }

    // A recording of no length: 0 / 0 plays nothing, a time over it plays everything.
    const QString empty = dir.filePath(QStringLiteral("empty.wav"));
    writeTone(empty, 0, 440, 0.5);
    auto none = makePlayer(QUrl::fromLocalFile(empty));
    CardWindow emptyCard;
    ASSERT_TRUE(emptyCard.show(*none));
    ASSERT_EQ(none->duration(), 0.0);
    ASSERT_EQ(emptyCard.played().size(), 200);
    EXPECT_EQ(leadingPlayed(emptyCard.played()), 0);
    none->seek(2);
    EXPECT_EQ(leadingPlayed(emptyCard.played()), 200);
    // Every seek on it passes 0 and the label reads 0:00.
    QTest::mousePress(&emptyCard.view, Qt::LeftButton, {}, emptyCard.at(0.5));
    EXPECT_EQ(none->currentTime(), 0.0);
    QTest::mouseRelease(&emptyCard.view, Qt::LeftButton, {}, emptyCard.at(0.5));
    EXPECT_EQ(emptyCard.item("hoverTimeLabel")->property("text").toString(), u"0:00"_qs);
}
