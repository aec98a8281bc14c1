#pragma once

#include "Models/CustomPrompt.h"
#include "Models/TranscriptionModel.h"
#include "PowerMode/PowerModeConfig.h"

#include <QList>
#include <QString>

#include <optional>

namespace talvoro {

// What a configuration's card on the Power Mode page says about it.

// "" for none, "1 App", else "<n> Apps" (no digit grouping); the same for websites.
QString appCountText(int count);
QString websiteCountText(int count);

// The display name of the configuration's transcription model (first of that name), else
// "Default".
QString summaryModelText(const PowerModeConfig &config, const QList<TranscriptionModel> &allModels);
// "Default" without a language, "Auto", "English", the name in the configuration's own model's
// table, else the code in upper case.
QString summaryLanguageText(const PowerModeConfig &config, const QList<TranscriptionModel> &allModels);
// The prompt whose id the configuration names (any letter case), when it still exists.
std::optional<CustomPrompt> summaryPrompt(const PowerModeConfig &config, const QList<CustomPrompt> &prompts);
// At most 20 characters as they are; a longer name: its first 18 and "...".
QString shortenedModelName(const QString &name);

// One chip of a card's summary row.
struct SummaryChip {
    enum class Kind { model, language, languageModel, autoSend, context, prompt };
    Kind kind;
    QString symbol;
    QString text;

    bool operator==(const SummaryChip &) const = default;
};
// The chips in their fixed order, each only where its rule says.
QList<SummaryChip> summaryChips(const PowerModeConfig &config, const QList<TranscriptionModel> &allModels,
                                const QList<CustomPrompt> &prompts);

} // namespace talvoro
