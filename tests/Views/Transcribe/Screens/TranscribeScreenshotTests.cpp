#include "Platform/OpenPanel.h"
#include "Platform/SystemPermissions.h"
#include "Support/MainContentWindow.h"
#include "Views/Transcribe/AudioTranscribeViewModel.h"
#include "Whisper/AudioFileTranscriptionManager.h"
#include "Whisper/WhisperTestSupport.h"

using namespace talvoro;
using namespace talvoro::testing;
using namespace std::chrono_literals;

namespace {

struct NoOpenPanel final : platform::OpenPanel {
    Answer run(const Request &) override { return {}; }
};

} // namespace

// The Transcribe Audio page in each of its states: the drop target, the file card with the
// enhancement switch and prompt, a run's phase, the result below the divider, the error alert.
TEST_F(Dictation, TranscribeAudioPageInEachPhase)
{
    useEnhancement = true;
    makeWithModel();
    enhancement->setEnhancementEnabled(true);
    AudioTranscriptionManager manager(fileParts());
    NoOpenPanel openPanel;
    platform::FakeSystemPermissions permissions;
    ContentViewModel::Sources sources{center, *settings, permissions};
    sources.clock = &clock;
    sources.fileTranscription = &manager;
    sources.enhancement = enhancement.get();
    sources.openPanel = &openPanel;
    testsupport::MainContentWindow window(sources);
    ASSERT_TRUE(window.show({1000, 760}));
    auto *page = window.openPage(QStringLiteral("Transcribe Audio"), QStringLiteral("audioTranscribeView"));
    ASSERT_NE(page, nullptr);
    auto *model = window.modelOf<views::AudioTranscribeViewModel>(page);
    ASSERT_NE(model, nullptr);

    window.capture(QStringLiteral("transcribe-drop-target"), {QStringLiteral("Drop audio or video file here")});

    const QString wav = dir.filePath(QStringLiteral("meeting-notes.wav"));
    writeWav(wav, 2.0);
    ASSERT_TRUE(model->dropItems({QUrl::fromLocalFile(wav)}, {}));
    window.capture(QStringLiteral("transcribe-file-card"), {QStringLiteral("Audio file selected: meeting-notes.wav")});
    EXPECT_NE(imagecheck::findText(window.view.contentItem(), QStringLiteral("Prompt:")), nullptr);

    // The engine takes a while: the page shows the run's phase meanwhile.
    engine->delay = 5s;
    engine->text = QStringLiteral("Please send the quarterly report to the client before Monday.");
    enhancement->setEnhancementEnabled(false);
    model->startTranscription();
    ASSERT_TRUE(shelltest::waitFor(
        [&] { return manager.processingPhase() == AudioTranscriptionManager::ProcessingPhase::transcribing; }));
    window.capture(QStringLiteral("transcribe-transcribing"), {QStringLiteral("Transcribing audio...")});
    clock.advance(5s);
    ASSERT_TRUE(shelltest::waitFor(
        [&] { return manager.processingPhase() == AudioTranscriptionManager::ProcessingPhase::completed; }));
    window.capture(QStringLiteral("transcribe-completed"), {QStringLiteral("Transcription completed!")});
    clock.advance(AudioTranscriptionManager::completedDisplay);
    window.capture(QStringLiteral("transcribe-result"),
                   {QStringLiteral("Please send the quarterly report to the client before Monday.")});

    // A failed run raises the alert.
    engine->delay = 0ms;
    engine->text.reset();
    model->startTranscription();
    ASSERT_TRUE(shelltest::waitFor([&] { return model->hasError(); }));
    window.capture(QStringLiteral("transcribe-error"), {QStringLiteral("The engine failed.")});
    model->dismissError();
}
