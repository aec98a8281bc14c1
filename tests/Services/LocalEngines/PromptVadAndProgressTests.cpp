#include "LocalEnginesSupport.h"
#include "Models/SettingsSchema.h"

#include "Services/VADModelManager.h"
#include "Dictation/VoiceActivityDetector.h"
#include "Views/ModelDownload/DownloadProgressViewModel.h"
#include "Dictation/TranscriptionLanguage.h"
#include "Dictation/WhisperPrompt.h"

#include <cmath>
#include <limits>

using namespace talvoro;
using namespace talvoro::testing;

namespace {

struct Prompt : ::testing::Test {
    std::unique_ptr<platform::Settings> settings = platform::Settings::makeInMemory();
    TranscriptionLanguage language{*settings};
    int announced = 0;

    std::unique_ptr<WhisperPrompt> make()
    {
        auto prompt = std::make_unique<WhisperPrompt>(*settings, language);
        QObject::connect(prompt.get(), &WhisperPrompt::transcriptionPromptChanged, [this] { ++announced; });
        return prompt;
    }
    QString stored() const { return settings->stringValue(settings::transcriptionPrompt); }
};

} // namespace

TEST_F(Prompt, BuiltInPromptOfTheLanguageIsStoredAndAnnounced)
{
    auto prompt = make();
    EXPECT_EQ(prompt->transcriptionPrompt(), u"Hello, how are you doing? Nice to meet you."_qs);
    EXPECT_EQ(stored(), prompt->transcriptionPrompt());
    EXPECT_EQ(announced, 0); // made before anyone can listen

    const QList<QPair<QString, QString>> cases = {
        {u"auto"_qs, QString()},
        {u"sv"_qs, QString()},
        {u"de"_qs, u"Hallo, wie geht es dir? Schön dich kennenzulernen."_qs},
        {u"yue"_qs, u"你好，最近點呀？見到你好開心。"_qs},
        {u"zh"_qs, u"你好，最近好吗？见到你很高兴。"_qs},
        {u"DE"_qs, QString()},
    };
    // A change of the language's owner recomputes the prompt.
    for (const auto &[code, expected] : cases) {
        language.setLanguage(code);
        EXPECT_EQ(prompt->transcriptionPrompt(), expected) << code.toStdString();
        EXPECT_TRUE(settings->contains(settings::transcriptionPrompt));
        EXPECT_EQ(stored(), expected);
    }
    EXPECT_EQ(announced, int(cases.size()));
    EXPECT_TRUE(prompt->getLanguagePrompt(u"he"_qs).startsWith(u','));
    EXPECT_EQ(WhisperPrompt::languagePrompts().size(), 27);
}

TEST_F(Prompt, CustomPromptsPerLanguage)
{
    settings->setString(settings::selectedLanguage, u"de"_qs);
    auto prompt = make();
    prompt->setCustomPrompt(u"Guten Tag."_qs, u"de"_qs);
    EXPECT_EQ(prompt->transcriptionPrompt(), u"Guten Tag."_qs);
    EXPECT_EQ(stored(), u"Guten Tag."_qs);

    // Another language's prompt leaves the German one in force but announces again.
    const int before = announced;
    prompt->setCustomPrompt(u"Salut."_qs, u"fr"_qs);
    EXPECT_EQ(prompt->transcriptionPrompt(), u"Guten Tag."_qs);
    EXPECT_EQ(announced, before + 1);

    prompt->setCustomPrompt(u"   "_qs, u"de"_qs);
    EXPECT_EQ(prompt->transcriptionPrompt(), u"   "_qs) << "blanks are a prompt";
    prompt->setCustomPrompt(QString(), u"de"_qs);
    EXPECT_EQ(prompt->transcriptionPrompt(), u"Hallo, wie geht es dir? Schön dich kennenzulernen."_qs);
    EXPECT_TRUE(settings->stringMapValue(settings::customLanguagePrompts).contains(u"de"_qs));

    // A new instance reads the stored prompts; a stored value that is no dictionary is ignored.
    EXPECT_EQ(make()->getLanguagePrompt(u"fr"_qs), u"Salut."_qs);
    settings->setString(settings::customLanguagePrompts, u"Salut."_qs);
    auto ignoring = make();
    EXPECT_EQ(ignoring->getLanguagePrompt(u"fr"_qs), u"Bonjour, comment allez-vous? Ravi de vous rencontrer."_qs);
    ignoring->setCustomPrompt(u"Servus."_qs, u"de"_qs);
    EXPECT_EQ(settings->stringMapValue(settings::customLanguagePrompts),
              (platform::Settings::StringMap{{u"de"_qs, u"Servus."_qs}}));
}

TEST(VoiceActivityDetector, FindsSpeechWithTheSileroModel)
{
    const std::string model = enginetest::testdata("silero-v6.2.0-ggml.bin");
    const std::string speech = enginetest::testdata("jfk.wav");
    REQUIRE_TESTDATA(model);
    REQUIRE_TESTDATA(speech);
    LogCapture logs;
    auto detector = VoiceActivityDetector::create(QString::fromStdString(model));
    ASSERT_TRUE(detector);
    std::vector<float> samples = enginetest::readWav16(speech);
    const auto segments = detector->process(samples);
    ASSERT_FALSE(segments.empty());
    for (size_t i = 0; i < segments.size(); ++i) {
        EXPECT_LT(segments[i].first, segments[i].second);
        EXPECT_LE(segments[i].second, 11.1);
        if (i > 0)
            EXPECT_GE(segments[i].first, segments[i - 1].second);
    }
    EXPECT_TRUE(detector->process(std::vector<float>(16000, 0.0f)).empty()) << "silence has no speech";
    EXPECT_TRUE(detector->process({}).empty());
    EXPECT_TRUE(logs.contains(u"Failed to detect speech probabilities."_qs)) << "an empty buffer";
    detector.reset();
    EXPECT_EQ(logs.text().count(u"VAD context freed."_qs), 1);
}

TEST(VoiceActivityDetector, MissingModelAndSegmentTimes)
{
    LogCapture logs;
    EXPECT_FALSE(VoiceActivityDetector::create(u"/nonexistent/vad.bin"_qs));
    EXPECT_EQ(logs.text().count(u"Failed to initialize VAD context."_qs), 1);
    EXPECT_EQ(VoiceActivityDetector::centisecondsToSeconds(150.0f), 1.5);
    EXPECT_EQ(VoiceActivityDetector::centisecondsToSeconds(420.0f), double(4.2f));
    EXPECT_LT(VoiceActivityDetector::centisecondsToSeconds(420.0f), 4.2);
}

TEST(VADModelManager, FindsTheInstalledFileOrSaysItIsMissing)
{
    QTemporaryDir empty, installed;
    QFile file(installed.filePath(VADModelManager::resourceFileName));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    VADModelManager manager;
    LogCapture logs;
    manager.setSearchFolders(QStringList{empty.path()});
    EXPECT_FALSE(runSync(manager.getModelPath()));
    // A missing model is ordinary: said once, and not as an error.
    ASSERT_TRUE(logs.contains(u"No voice-activity model installed"_qs));
    for (const auto &line : logs.lines())
        EXPECT_LT(int(line.level), int(platform::LogLevel::Warning)) << line.message.toStdString();
    manager.setSearchFolders(QStringList{empty.path(), installed.path()});
    EXPECT_EQ(runSync(manager.getModelPath()), std::optional<QString>(file.fileName()));
}

TEST(DownloadProgressView, TitleBarAndPercentage)
{
    DownloadProgressViewModel view;
    view.setModelName(u"ggml-base"_qs);
    EXPECT_EQ(view.downloadPhase(), u"Downloading ggml-base Model"_qs);
    EXPECT_EQ(view.percentText(), u"0%"_qs);
    EXPECT_EQ(view.barFraction(), 0.0);

    struct Case {
        double main;
        double bar;
        const char *percent;
    };
    const Case cases[] = {
        {0.5, 0.5, "50%"}, {0.999, 0.999, "99%"}, {1.0, 1.0, "100%"}, {1.5, 1.0, "150%"}, {-0.2, 0.0, "-20%"}};
    for (const auto &c : cases) {
        view.setDownloadProgress(
            {{u"ggml-base_main"_qs, c.main}, {u"ggml-base_coreml"_qs, 0.5}, {u"other_main"_qs, 0.9}});
        EXPECT_EQ(view.barFraction(), c.bar) << c.main;
        EXPECT_EQ(view.percentText(), QString::fromLatin1(c.percent)) << c.main;
        EXPECT_EQ(view.downloadPhase(), u"Downloading ggml-base Model"_qs) << "no encoder phase here";
    }
    // The title names the model by the name the user knows it by, once it has one; the progress
    // stays that of the model's file.
    view.setDisplayName(u"Base"_qs);
    EXPECT_EQ(view.downloadPhase(), u"Downloading Base Model"_qs);
    EXPECT_EQ(view.percentText(), u"-20%"_qs);
    EXPECT_EQ(DownloadProgressViewModel::percentText(std::nan("")), u"0%"_qs);
    EXPECT_EQ(DownloadProgressViewModel::percentText(std::numeric_limits<double>::infinity()), u"0%"_qs);
    EXPECT_EQ(DownloadProgressViewModel::percentText(1e300), u"0%"_qs);
}
