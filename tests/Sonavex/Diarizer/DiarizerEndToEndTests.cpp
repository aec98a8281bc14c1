/*
 * Runs the diarization pipeline on synthesized speech and checks who spoke when. Two espeak-ng
 * voices become short trimmed clips, which are placed at known times in a silent 20 s recording
 * while a list of expected turns is built beside it. A debug-mode manager then processes the whole
 * recording in one call, and its segments, speaker ids, timings and speaker database are compared
 * with that list. The test is skipped when espeak-ng is not installed or when the model helper
 * asks for a skip.
 */
#include "DiarizerTestSupport.h"

#include "Sonavex/Diarizer/DiarizerManager.h"
#include "Sonavex/Shared/AudioConverter.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>

using namespace sonavex;
using namespace sonavex::diarizertest;

namespace {

// One utterance of an espeak-ng voice at 16 kHz, its leading and trailing silence cut, at most
// 2.5 s long and scaled to a peak of 0.2; empty when espeak-ng is missing or fails.
std::vector<float> speak(const QString &voice, const QString &text, const QString &folder)
{
    // The file is named after the voice alone, so a second call with the same voice and folder
    // writes to the same path.
    const QString path = folder + QStringLiteral("/") + voice + QStringLiteral(".wav");
    if (QProcess::execute(QStringLiteral("espeak-ng"),
                                         {QStringLiteral("-v"), voice, QStringLiteral("-w"), path, text}) != 0)
        return {};
    std::vector<float> samples = AudioConverter().resampleAudioFile(path);
    const auto loud = [](float x) { return std::fabs(x) > 0.01f; };
    const auto first = std::find_if(samples.begin(), samples.end(), loud);
    // base() of the reverse iterator points one past the last loud sample. With no loud sample,
    // first is end() and last is begin(), so the check below catches both silence and an empty
    // file.
    const auto last = std::find_if(samples.rbegin(), samples.rend(), loud).base();
    if (first >= last)
        return {};
    std::vector<float> trimmed(first, std::min(last, first + 40000));
    float peak = 0;
    for (float x : trimmed)
        peak = std::max(peak, std::fabs(x));
    // The range starts at a sample louder than 0.01, so peak is above zero and the division is
    // well defined.
    for (float &x : trimmed)
        x *= 0.2f / peak;
    return trimmed;
}

} // namespace

// Two voices speaking in turn across two chunks. The recording marks each utterance with its
// speaker's offset (positive for the first voice, negative for the second), which the generated
// models take as the speaker's identity; the times come from the speech itself.
TEST(DiarizerEndToEndTest, TwoVoicesInTurn)
{
    QString why;
    bool skipped = false;
    // An empty folder means there is nothing to test with; the helper's flag decides whether that
    // counts as a skip or a failure.
    if (generatedModelsFolder(why, skipped).isEmpty()) {
        if (skipped)
            GTEST_SKIP() << why.toStdString();
        FAIL() << why.toStdString();
    }
    if (QStandardPaths::findExecutable(QStringLiteral("espeak-ng")).isEmpty())
        GTEST_SKIP() << "espeak-ng is not installed";
    QTemporaryDir dir;
    const std::vector<float> first =
        speak(QStringLiteral("en-us"), QStringLiteral("The quick brown fox jumps"), dir.path());
    const std::vector<float> second =
        speak(QStringLiteral("en-us+f3"), QStringLiteral("Speech recognition on the desktop"), dir.path());
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(second.empty());

    struct Turn {
        double start;
        bool firstVoice;
    };
    // A clip lasts at most 2.5 s, so turns never overlap or cross the 10 s chunk border: the third
    // ends by 9.0 s, the fourth starts at 10.5 s. The last ends by 19.0 s, inside the 20 s buffer.
    const Turn turns[] = {{0.5, true}, {3.5, false}, {6.5, true}, {10.5, false}, {13.5, true}, {16.5, false}};
    std::vector<float> recording(20 * 16000, 0.0f);
    struct Truth {
        QString speaker;
        double start, end;
    };
    std::vector<Truth> truth;
    for (const Turn &turn : turns) {
        const std::vector<float> &voice = turn.firstVoice ? first : second;
        const size_t at = size_t(turn.start * 16000);
        // With a peak of 0.2, the offset keeps the first voice between 0.05 and 0.45 and the
        // second between -0.45 and -0.05, so the sign holds through a whole utterance.
        for (size_t i = 0; i < voice.size(); ++i)
            recording[at + i] = voice[i] + (turn.firstVoice ? 0.25f : -0.25f);
        truth.push_back({turn.firstVoice ? QStringLiteral("1")
                                         : QStringLiteral("2"), turn.start, turn.start + double(voice.size()) / 16000});
    }

    const ModelPair pair = pipelineModels();
    DiarizerModels models;
    models.segmentationModel = pair.segmentation;
    models.embeddingModel = pair.embedding;
    DiarizerConfig config;
    // Debug mode is what fills result.timings and result.speakerDatabase, both checked below.
    config.debugMode = true;
    DiarizerManager manager(config);
    manager.initialize(models);
    EXPECT_TRUE(manager.validateAudio(recording).isValid);
    const DiarizationResult result = manager.performCompleteDiarization(recording);

    ASSERT_EQ(result.segments.size(), truth.size());
    for (size_t i = 0; i < truth.size(); ++i) {
        const TimedSpeakerSegment &s = result.segments[i];
        EXPECT_EQ(s.speakerId, truth[i].speaker) << i;
        // Speech can begin between two frames, so times may differ by up to one frame step.
        EXPECT_NEAR(s.startTimeSeconds, truth[i].start, SegmentationProcessor::frameStep) << i;
        EXPECT_NEAR(s.endTimeSeconds, truth[i].end, SegmentationProcessor::frameStep) << i;
    }
    EXPECT_EQ(manager.speakerManager().speakerIds(), (std::vector<QString>{QStringLiteral("1"), QStringLiteral("2")}));

    ASSERT_TRUE(result.timings);
    const nlohmann::json json = nlohmann::json::parse(result.timings->toJson().dump());
    for (const char *key : {"modelDownloadSeconds", "modelCompilationSeconds", "audioLoadingSeconds",
                            "segmentationSeconds", "embeddingExtractionSeconds", "speakerClusteringSeconds",
                            "postProcessingSeconds", "totalInferenceSeconds", "totalProcessingSeconds"})
        EXPECT_TRUE(json.at(key).is_number()) << key;
    // operator[] on a const json requires the key to exist; the at() calls above have already
    // thrown if it does not.
    EXPECT_GT(json["segmentationSeconds"].get<double>(), 0);
    EXPECT_EQ(PipelineTimings::fromJson(json), *result.timings);
    ASSERT_TRUE(result.speakerDatabase);
    EXPECT_EQ(result.speakerDatabase->size(), 2u);
}
