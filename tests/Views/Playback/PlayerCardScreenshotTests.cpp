// The player card of an expanded history card, over a real recording (speech made with
// espeak-ng) played through the test sound server, drawn to build/screenshots/.

#include "Platform/PulseAudio/PulseTestSupport.h"

#include "Audio/WaveformGenerator.h"
#include "Platform/AudioFileInfo.h"
#include "Platform/AudioPlayer.h"
#include "Platform/PulseContext.h"
#include "Support/ScriptedFileChooser.h"
#include "Platform/SystemPermissions.h"
#include "Services/TalvoroCSVExportService.h"
#include "Services/TranscriptionHistory.h"
#include "Support/MainContentWindow.h"
#include "Views/History/AudioPlayerViewModel.h"
#include "Views/History/TranscriptionHistoryViewModel.h"
#include "Dictation/AudioFileTranscriptionService.h"
#include "Dictation/WhisperTestSupport.h"

#include <QDir>
#include <QGuiApplication>
#include <QTest>

using namespace talvoro;
using namespace talvoro::testing;
using talvoro::views::AudioPlayerViewModel;

namespace {


// Adds nothing to Dictation; it gives the test a suite name of its own, since gtest names the
// suite after the fixture type.
struct PlayerCard : Dictation {};

} // namespace

TEST_F(PlayerCard, ExpandedHistoryCardPlaysARealRecording)
{
    SKIP_WITHOUT_PULSE();
    if (QGuiApplication::platformName() != u"xcb")
        GTEST_SKIP() << "needs an X server ($DISPLAY)";
    makeWithModel();
    const QString recordings = parts->session().recordingsDirectory();
    // QFile::copy below creates no folders, so the recordings folder has to exist first. mkpath
    // also returns true when it is already there.
    ASSERT_TRUE(QDir().mkpath(recordings));
    const auto speech = audiotest::makeSpeech(dir.path());
    ASSERT_TRUE(speech) << "espeak-ng or sox did not make the speech file";
    const QString wav = QDir(recordings).filePath(QStringLiteral("B1E5A0C2-7D3F-4C1A-9E55-3F0D2A6B8C11.wav"));
    ASSERT_TRUE(QFile::copy(speech->reference16k, wav));
    // An unreadable file counts as 0 s and fails the next check. More than 2 s is needed because
    // playback below is stopped at about 1 s: a shorter file could reach its end first, where the
    // player pauses and goes back to 0.
    const double seconds = platform::wavDurationSeconds(wav).value_or(0);
    ASSERT_GT(seconds, 2.0);

    auto record = Transcription::make(QDateTime::currentDateTimeUtc().addSecs(-90),
                                      QStringLiteral("This is a dictation test. The level meter follows the voice."),
                                      seconds, std::nullopt, QUrl::fromLocalFile(wav).toString(QUrl::FullyEncoded),
                                      std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                      std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                      TranscriptionStatus::completed);
    record->setTranscriptionModelName(QStringLiteral("ggml-base.en"));
    record->setTranscriptionDuration(0.42);
    // The history below is built over this same context, so the record is inserted and saved
    // before the page asks for it.
    store->mainContext().insert(record);
    ASSERT_TRUE(store->mainContext().save());

    TranscriptionHistory history(store->mainContext(), recordings);
    talvoro::testing::ScriptedFileChooser panel;
    TalvoroCSVExportService exporter(panel);
    RetranscriptionRunner runner(fileParts());
    // The factory lambda holds the context by value, so players made through it share one
    // connection object and keep it alive.
    auto pulse = std::make_shared<platform::PulseContext>();
    views::PlaybackSources playback{clock, [pulse] { return platform::makePulseAudioPlayer(pulse); }, runner,
                                    [](const QString &) {}};
    platform::FakeSystemPermissions permissions;
    testsupport::PageSources sources{center, *settings, permissions, nullptr, &history, &exporter, &clock};
    // The sources hold plain pointers to locals of this test. The window is declared after them
    // and so is destroyed first.
    sources.playback = &playback;
    testsupport::MainContentWindow window(sources);
    ASSERT_TRUE(window.show({1100, 800}));
    auto *page = window.openPage(QStringLiteral("History"), QStringLiteral("historyView"));
    ASSERT_NE(page, nullptr);
    auto *historyModel = window.modelOf<views::TranscriptionHistoryViewModel>(page);
    ASSERT_NE(historyModel, nullptr);
    ASSERT_TRUE(shelltest::waitFor([&] { return historyModel->displayedTranscriptions().size() == 1; }));
    historyModel->toggleExpansion(historyModel->displayedTranscriptions().first()->persistentRowId());

    QQuickItem *card = nullptr;
    // The assignment is the condition: the card is created some time after the row expands, and
    // the wait ends once the search gives a non-null item.
    ASSERT_TRUE(shelltest::waitFor([&] { return (card = imagecheck::findNamed(page, QStringLiteral("audioPlayerView"))); }));
    auto *player = card->property("viewModel").value<AudioPlayerViewModel *>();
    ASSERT_NE(player, nullptr);
    ASSERT_TRUE(shelltest::waitFor([&] { return !player->isLoadingWaveform(); }, 30000));
    const auto samples = platform::readWavSamples(wav);
    ASSERT_TRUE(samples);
    EXPECT_EQ(player->waveformSamples(), WaveformGenerator::fromSamples(*samples));

    // Played for a second or so through the sound server, then paused: the played part and
    // the position show.
    player->togglePlayback();
    // Sound runs in real time on the server, but the model reads the player's position only when
    // the test's clock ticks. Each poll therefore advances one tick; without that currentTime()
    // would stay at 0 and the wait would run out.
    ASSERT_TRUE(shelltest::waitFor(
        [&] {
            clock.advance(AudioPlayerViewModel::tick);
            return player->currentTime() >= 1.0;
        },
        20000));
    // The second toggle pauses. One more tick then passes, to show that no pending tick sets the
    // model playing again.
    player->togglePlayback();
    clock.advance(AudioPlayerViewModel::tick);
    EXPECT_FALSE(player->isPlaying());
    // The pointer (at the screen's centre) is moved off the waveform, whose hover line would
    // otherwise show beside the played part.
    QTest::mouseMove(&window.view, QPoint(window.view.width() - 10, window.view.height() - 10));
    shelltest::drainEvents();

    const QImage image = window.view.grabWindow();
    ASSERT_FALSE(image.isNull());
    // Each text is looked up in the card's items and then in the grabbed pixels, as an item can
    // exist without being painted. Pausing soon after 1 s of a file longer than 2 s keeps the two
    // times different, for example 0:01 against 0:04, so they lead to two separate labels.
    for (const QString &text : {QStringLiteral("Recording"), player->durationText(), player->currentTimeText()}) {
        auto *item = imagecheck::findText(card, text);
        ASSERT_NE(item, nullptr) << text.toStdString();
        EXPECT_TRUE(imagecheck::hasInk(image, imagecheck::sceneRect(item), 10)) << text.toStdString();
    }
    EXPECT_TRUE(image.save(imagecheck::screenshotFolder() + QStringLiteral("/history-player-card.png")));
}
