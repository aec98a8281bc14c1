/*
 * Builds the short texts and chips that sum up a configuration. summaryChips() puts them together
 * from the other helpers and leaves out the model and the language when they come out as the
 * default text. Names are looked up in the model and prompt lists the caller passes in, with a
 * fallback when an entry is no longer there.
 */
#include "PowerMode/PowerModeSummary.h"

#include "Models/JsonCoding.h"
#include "PowerMode/PowerModeEditorForm.h"

#include <QTextBoundaryFinder>

namespace talvoro {

namespace {

// Also serves as the marker for "nothing to show": summaryChips() compares against it, so changing
// the text in one place only would bring unwanted chips.
const QString defaultText = QStringLiteral("Default");

// The plural text brings its own leading space, so 3 with " Apps" gives "3 Apps"; zero gives an
// empty string.
QString countText(int count, const QString &one, const QString &many)
{
    if (count == 0)
        return QString();
    if (count == 1)
        return one;
    return QString::number(count) + many;
}

} // namespace

QString appCountText(int count)
{
    return countText(count, QStringLiteral("1 App"), QStringLiteral(" Apps"));
}

QString websiteCountText(int count)
{
    return countText(count, QStringLiteral("1 Website"), QStringLiteral(" Websites"));
}

QString summaryModelText(const PowerModeConfig &config, const QList<TranscriptionModel> &allModels)
{
    if (!config.selectedTranscriptionModelName)
        return defaultText;
    // A stored name that matches no model in the list reads as the default.
    const auto model = findModel(allModels, *config.selectedTranscriptionModelName);
    return model ? model->displayName() : defaultText;
}

QString summaryLanguageText(const PowerModeConfig &config, const QList<TranscriptionModel> &allModels)
{
    if (!config.selectedLanguage)
        return defaultText;
    const QString &code = *config.selectedLanguage;
    if (code == QStringLiteral("auto"))
        return QStringLiteral("Auto");
    if (code == QStringLiteral("en"))
        return QStringLiteral("English");
    // Other codes are named by the chosen model's own language table. Without a model or an entry
    // the code itself is shown, so "de" becomes "DE".
    if (config.selectedTranscriptionModelName) {
        if (const auto model = findModel(allModels, *config.selectedTranscriptionModelName)) {
            const LanguageTable table = model->supportedLanguages();
            if (const auto it = table.constFind(code); it != table.cend())
                return *it;
        }
    }
    return code.toUpper();
}

std::optional<CustomPrompt> summaryPrompt(const PowerModeConfig &config, const QList<CustomPrompt> &prompts)
{
    if (!config.selectedPrompt)
        return std::nullopt;
    // Text that is not a valid id and an id missing from the list both give none.
    const auto id = uuidFromJsonString(*config.selectedPrompt);
    if (!id)
        return std::nullopt;
    for (const CustomPrompt &prompt : prompts)
        if (prompt.id == *id)
            return prompt;
    return std::nullopt;
}

QString shortenedModelName(const QString &name)
{
    // Counts visible characters, not UTF-16 units, so the cut never splits an emoji or an accented
    // letter. A name of 20 is returned whole; at 21 the loop stops and gives the first 18 plus
    // three dots. cutAt is set by then, as 18 is passed before 21.
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, name);
    int count = 0;
    qsizetype cutAt = -1;
    while (graphemes.toNextBoundary() >= 0) {
        ++count;
        if (count == 18)
            cutAt = graphemes.position();
        if (count > 20)
            return name.left(cutAt) + QStringLiteral("...");
    }
    return name;
}

QList<SummaryChip> summaryChips(const PowerModeConfig &config, const QList<TranscriptionModel> &allModels,
                                const QList<CustomPrompt> &prompts)
{
    using Kind = SummaryChip::Kind;
    QList<SummaryChip> chips;
    if (const QString model = summaryModelText(config, allModels); model != defaultText)
        chips.append({Kind::model, QStringLiteral("waveform"), model});
    if (const QString language = summaryLanguageText(config, allModels); language != defaultText)
        chips.append({Kind::language, QStringLiteral("globe"), language});
    // A stored language model is left out while enhancement is off, since it would not be used.
    if (config.isAIEnhancementEnabled && config.selectedAIModel && !config.selectedAIModel->isEmpty())
        chips.append({Kind::languageModel, QStringLiteral("cpu"), shortenedModelName(*config.selectedAIModel)});
    if (config.isAutoSendEnabled)
        chips.append({Kind::autoSend, QStringLiteral("keyboard"), QStringLiteral("Auto Send")});
    if (config.isAIEnhancementEnabled) {
        if (config.useScreenCapture)
            chips.append({Kind::context, QStringLiteral("camera.viewfinder"), QStringLiteral("Context Awareness")});
        // With enhancement on there is a prompt chip in every case, titled "AI" when no prompt is
        // found.
        const auto prompt = summaryPrompt(config, prompts);
        chips.append({Kind::prompt, QStringLiteral("sparkles"), prompt ? prompt->title : QStringLiteral("AI")});
    }
    return chips;
}

} // namespace talvoro
