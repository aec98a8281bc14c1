// The dictation over the real recorder and the test sound server's virtual microphone: a
// recording the user dismisses, or ends before the microphone has started, leaves no file.

#include "PulseTestSupport.h"
#include "Models/SettingsSchema.h"

#include "Audio/AudioTestSupport.h"
#include "Dictation/MicrophoneRecorder.h"
#include "Dictation/WhisperTestSupport.h"

#include "Audio/AudioDeviceManager.h"
#include "Audio/MediaController.h"
#include "Audio/PlaybackController.h"
#include "Platform/AudioCapture.h"
#include "Platform/AudioSystem.h"
#include "Platform/MediaRemote.h"
#include "Platform/PulseContext.h"
#include "Platform/SystemOutput.h"

#include <QDir>
#include <QThreadPool>

using namespace talvoro;
using namespace std::chrono_literals;

namespace {

struct MicrophoneDictation : talvoro::testing::Dictation {
    std::shared_ptr<platform::PulseContext> pulse;
    std::shared_ptr<platform::AudioCaptureFactory> captures;
    std::shared_ptr<platform::AudioSystem> system;
    std::unique_ptr<AudioDeviceManager> devices;
    std::shared_ptr<platform::SystemOutput> output;
    std::unique_ptr<MediaController> media;
    std::unique_ptr<PlaybackController> playback;

    void SetUp() override
    {
        SKIP_WITHOUT_PULSE();
        Dictation::SetUp();
        pulse = std::make_shared<platform::PulseContext>();
        ASSERT_EQ(pulse->ensureConnected(), 0) << "the test sound server is not reachable";
        captures = platform::makePulseAudioCaptureFactory(pulse);
        system = platform::makePulseAudioSystem(pulse);
        devices = std::make_unique<AudioDeviceManager>(*system, *settings, center);
        audiotest::drainEvents();
        output = platform::makePulseSystemOutput(pulse);
        media = std::make_unique<MediaController>(*output, *settings);
        playback = std::make_unique<PlaybackController>(std::make_shared<platform::FakeMediaRemote>(), *settings, clock);
        settings->setString(settings::currentTranscriptionModel, talvoro::testing::cloudModelName);
        auto env = environment();
        env.makeRecorder = [this] {
            return std::make_unique<MicrophoneRecorder>(Recorder::Dependencies{
                *devices, *media, *playback, *captures, *system, *settings, clock, center, {}});
        };
        makeState(nullptr, env);
    }
    void TearDown() override
    {
        state.reset();
        for (int i = 0; i < 5; ++i) {
            audiotest::drainEvents();
            QThreadPool::globalInstance()->waitForDone();
        }
        clock.advance(1s);
        audiotest::drainEvents();
    }
    QStringList wavFiles() const
    {
        return QDir(parts->session().recordingsDirectory()).entryList({u"*.wav"_qs}, QDir::Files);
    }
    // Real time passes while the manual clock follows.
    void pass(int ms)
    {
        QElapsedTimer elapsed;
        elapsed.start();
        while (elapsed.elapsed() < ms) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            clock.advance(20ms);
        }
    }
};

} // namespace

TEST_F(MicrophoneDictation, ADismissedRecordingAndAQuickDoubleToggleLeaveNoFile)
{
    // --dismiss-recorder while recording.
    parts->session().handleToggleMiniRecorder();
    ASSERT_TRUE(audiotest::waitFor([&] { return state->recordingState() == RecordingState::recording; }, 10000));
    pass(800);
    ASSERT_EQ(wavFiles().size(), 1);
    parts->session().handleDismissMiniRecorder();
    pass(300);
    EXPECT_EQ(state->recordingState(), RecordingState::idle);
    EXPECT_TRUE(wavFiles().isEmpty());

    // Two toggles under 0.2 s apart, the second before, while or after the microphone starts:
    // either a dictation with its record and recording, or nothing at all.
    for (const int gapMs : {0, 2, 10, 30, 80, 150}) {
        SCOPED_TRACE(gapMs);
        parts->session().handleToggleMiniRecorder();
        if (gapMs > 0)
            pass(gapMs);
        parts->session().handleToggleMiniRecorder();
        pass(1500);
        EXPECT_NE(state->recordingState(), RecordingState::recording);
        EXPECT_FALSE(state->isMiniRecorderVisible());
        QStringList named;
        for (const auto &record : records())
            named << QUrl(*record->audioFileURL()).fileName();
        named.sort();
        QStringList onDisk = wavFiles();
        onDisk.sort();
        EXPECT_EQ(onDisk, named);
    }
}

// The recordings folder removed while the program runs: the next dictation makes it again
// (private to the user) and records into it.
TEST_F(MicrophoneDictation, ARemovedRecordingsFolderIsMadeAgainForTheNextRecording)
{
    const QString folder = parts->session().recordingsDirectory();
    for (int dictation = 0; dictation < 2; ++dictation) {
        SCOPED_TRACE(dictation);
        ASSERT_TRUE(QDir(folder).removeRecursively());
        parts->session().handleToggleMiniRecorder();
        ASSERT_TRUE(audiotest::waitFor([&] { return state->recordingState() == RecordingState::recording; }, 10000));
        // Stopped only once the microphone's sound reached the file: a recording without any
        // is a failed dictation, which a loaded machine could otherwise make of this one.
        ASSERT_TRUE(audiotest::waitFor(
            [&] {
                const QStringList files = wavFiles();
                return files.size() == 1 && QFileInfo(QDir(folder).filePath(files.first())).size() > 44;
            },
            10000));
        pass(500);
        parts->session().handleToggleMiniRecorder();
        ASSERT_TRUE(audiotest::waitFor(
            [&] {
                clock.advance(20ms);
                return state->recordingState() == RecordingState::idle;
            },
            10000));
        EXPECT_EQ(QFileInfo(folder).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
        ASSERT_EQ(wavFiles().size(), 1);
        const auto rows = records();
        const auto recorded = std::find_if(rows.cbegin(), rows.cend(), [&](const auto &row) {
            return QUrl(row->audioFileURL().value_or(QString())).fileName() == wavFiles().first();
        });
        ASSERT_NE(recorded, rows.cend());
        EXPECT_EQ((*recorded)->transcriptionStatus(), u"completed"_qs) << (*recorded)->text().toStdString();
    }
}
