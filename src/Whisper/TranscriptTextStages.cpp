#include "Whisper/TranscriptTextStages.h"

#include "Platform/Settings.h"
#include "Services/WordReplacementService.h"
#include "Whisper/WhisperTextFormatter.h"

namespace talvoro {

QString TranscriptTextStages::apply(const QString &filtered, const platform::Settings &settings,
                                    const WordReplacementService &replacements)
{
    QString text = filtered.trimmed();
    if (settings.optionalBool(textFormattingKey).value_or(true))
        text = WhisperTextFormatter::format(text);
    if (settings.boolValue(wordReplacementKey, false))
        text = replacements.applyReplacements(text);
    return text;
}

} // namespace talvoro
