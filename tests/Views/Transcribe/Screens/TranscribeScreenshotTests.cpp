#include "Platform/OpenPanel.h"
#include "Platform/SystemPermissions.h"
#include "Shell/ShellFixture.h"
#include "Support/ImageChecks.h"
#include "Views/ContentViewModel.h"
#include "Views/Transcribe/AudioTranscribeViewModel.h"
#include "Whisper/AudioFileTranscriptionManager.h"
#include "Whisper/WhisperTestSupport.h"

#include <QDir>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>

using namespace talvoro;
using namespace talvoro::testing;
using namespace std::chrono_literals;

namespace {

QString screenshotFolder()
{
    const QString folder = QStringLiteral(TALVORO_BINARY_DIR "/screenshots");
    QDir().mkpath(folder);
    return folder;
}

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
    ContentViewModel content(sources);

    QQuickView view;
    view.engine()->addImportPath(QStringLiteral("qrc:/"));
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.setInitialProperties({{QStringLiteral("viewModel"), QVariant::fromValue(&content)}});
    view.setSource(QUrl(QStringLiteral("qrc:/Talvoro/Views/ContentView.qml")));
    ASSERT_EQ(view.status(), QQuickView::Ready) << view.errors().value(0).toString().toStdString();
    view.resize(1000, 760);
    view.show();
    ASSERT_TRUE(shelltest::waitFor([&] { return view.isExposed(); }));
    content.setCurrentPage(QStringLiteral("Transcribe Audio"));
    shelltest::drainEvents();
    auto *page = imagecheck::findNamed(view.rootObject(), QStringLiteral("audioTranscribeView"));
    ASSERT_NE(page, nullptr);
    auto *model = page->property("viewModel").value<views::AudioTranscribeViewModel *>();
    ASSERT_NE(model, nullptr);

    const QString folder = screenshotFolder();
    auto capture = [&](const QString &name, const QString &mustShow) {
        shelltest::drainEvents();
        const QImage image = view.grabWindow();
        ASSERT_FALSE(image.isNull()) << name.toStdString();
        auto *text = imagecheck::findText(view.contentItem(), mustShow);
        ASSERT_NE(text, nullptr) << name.toStdString() << ": " << mustShow.toStdString();
        EXPECT_TRUE(imagecheck::hasInk(image, imagecheck::sceneRect(text))) << name.toStdString();
        EXPECT_TRUE(image.save(folder + QStringLiteral("/") + name + QStringLiteral(".png")));
    };

    capture(QStringLiteral("transcribe-drop-target"), QStringLiteral("Drop audio or video file here"));

    const QString wav = dir.filePath(QStringLiteral("meeting-notes.wav"));
    writeWav(wav, 2.0);
    ASSERT_TRUE(model->dropItems({QUrl::fromLocalFile(wav)}, {}));
    capture(QStringLiteral("transcribe-file-card"), QStringLiteral("Audio file selected: meeting-notes.wav"));
    EXPECT_NE(imagecheck::findText(view.contentItem(), QStringLiteral("Prompt:")), nullptr);

    // The engine takes a while: the page shows the run's phase meanwhile.
    engine->delay = 5s;
    engine->text = QStringLiteral("Please send the quarterly report to the client before Monday.");
    enhancement->setEnhancementEnabled(false);
    model->startTranscription();
    ASSERT_TRUE(shelltest::waitFor(
        [&] { return manager.processingPhase() == AudioTranscriptionManager::ProcessingPhase::transcribing; }));
    capture(QStringLiteral("transcribe-transcribing"), QStringLiteral("Transcribing audio..."));
    clock.advance(5s);
    ASSERT_TRUE(shelltest::waitFor(
        [&] { return manager.processingPhase() == AudioTranscriptionManager::ProcessingPhase::completed; }));
    capture(QStringLiteral("transcribe-completed"), QStringLiteral("Transcription completed!"));
    clock.advance(AudioTranscriptionManager::completedDisplay);
    capture(QStringLiteral("transcribe-result"),
            QStringLiteral("Please send the quarterly report to the client before Monday."));

    // A failed run raises the alert.
    engine->delay = 0ms;
    engine->text.reset();
    model->startTranscription();
    ASSERT_TRUE(shelltest::waitFor([&] { return model->hasError(); }));
    capture(QStringLiteral("transcribe-error"), QStringLiteral("The engine failed."));
    model->dismissError();
}
