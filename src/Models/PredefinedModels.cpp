/*
 * Builds the table of built-in transcription models and joins the user's custom ones to it.
 * buildTable adds the Apple and Parakeet rows directly, then turns two local arrays of plain C++
 * values into local and cloud rows. predefinedModels keeps the finished table for the life of the
 * process, and models copies it before appending. List order is therefore the order of the rows in
 * buildTable, with custom models last.
 */
#include "Models/PredefinedModels.h"

namespace talvoro::PredefinedModels {

namespace {
QList<TranscriptionModel> buildTable()
{
    // Shorthand for rows that pass true to getLanguageDictionary. Parakeet V2 is English-only and
    // calls the function itself with false.
    auto all = [](ModelProvider provider) { return getLanguageDictionary(true, provider); };
    using P = ModelProvider;
    QList<TranscriptionModel> rows;
    rows << NativeAppleModel(QStringLiteral("apple-speech"),
        QStringLiteral("Apple Speech"),
                       QStringLiteral("Uses the native Apple Speech framework for transcription. Requires macOS 26."),
                                      true, all(P::nativeApple));
    rows << ParakeetModel(QStringLiteral("parakeet-tdt-0.6b-v2"),
        QStringLiteral("Parakeet V2"),
            QStringLiteral("NVIDIA's Parakeet V2 model optimized for lightning-fast English-only transcription."),
                           QStringLiteral("474 MB"), 0.99, 0.94, 0.8, getLanguageDictionary(false, P::parakeet));
    rows << ParakeetModel(QStringLiteral("parakeet-tdt-0.6b-v3"),
        QStringLiteral("Parakeet V3"),
            QStringLiteral("NVIDIA's Parakeet V3 model with multilingual support across English and 25 European languages."),
                QStringLiteral("494 MB"), 0.99, 0.94, 0.8, all(P::parakeet));

    struct Local {
        const char *name, *displayName, *size;
        bool multilingual;
        const char *description;
        double speed, accuracy, ram;
    };
    // Values are matched to the fields by position. Speed, accuracy and ram are all doubles, so
    // swapping two of them still compiles and shows up only as wrong figures: in the first row
    // 0.95 is speed, 0.6 accuracy and 0.3 ram.
    const Local locals[] = {
        {"ggml-tiny", "Tiny", "75 MB", true, "Tiny model, fastest, least accurate", 0.95, 0.6, 0.3},
        {"ggml-tiny.en", "Tiny (English)", "75 MB", false, "Tiny model optimized for English, fastest, least accurate",
         0.95, 0.65, 0.3},
        {"ggml-base", "Base", "142 MB", true,
         "Base model, good balance between speed and accuracy, supports multiple languages", 0.85, 0.72, 0.5},
        {"ggml-base.en", "Base (English)", "142 MB", false,
         "Base model optimized for English, good balance between speed and accuracy", 0.85, 0.75, 0.5},
        {"ggml-large-v2", "Large v2", "2.9 GB", true, "Large model v2, slower than Medium but more accurate", 0.3, 0.96,
         3.8},
        {"ggml-large-v3", "Large v3", "2.9 GB", true, "Large model v3, very slow but most accurate", 0.3, 0.98, 3.9},
        {"ggml-large-v3-turbo", "Large v3 Turbo", "1.5 GB", true,
         "Large model v3 Turbo, faster than v3 with similar accuracy", 0.75, 0.97, 1.8},
        {"ggml-large-v3-turbo-q5_0", "Large v3 Turbo (Quantized)", "547 MB", true,
         "Quantized version of Large v3 Turbo, faster with slightly lower accuracy", 0.75, 0.95, 1.0},
    };
    for (const Local &l : locals) {
        // The multilingual flag is not passed on itself; it only selects the language dictionary,
        // so "ggml-tiny" asks for it with true and "ggml-tiny.en" with false.
        rows << LocalModel(QString::fromUtf8(l.name), QString::fromUtf8(l.displayName), QString::fromUtf8(l.size),
                           getLanguageDictionary(l.multilingual, P::local), QString::fromUtf8(l.description), l.speed,
                           l.accuracy, l.ram);
    }

    struct Cloud {
        const char *name, *displayName;
        double speed, accuracy;
        bool multilingual;
        P provider;
        const char *description;
    };
    // Here too position decides the field, and speed comes before accuracy: "nova-2" has speed 0.9
    // and accuracy 0.95.
    const Cloud clouds[] = {
        {"whisper-large-v3-turbo", "Whisper Large v3 Turbo (Groq)", 0.65, 0.96, true, P::groq,
         "Whisper Large v3 Turbo model with Groq's lightning-speed inference"},
        {"scribe_v1", "Scribe v1 (ElevenLabs)", 0.7, 0.98, true, P::elevenLabs,
         "ElevenLabs' Scribe model for fast and accurate transcription."},
        {"nova-2", "Nova (Deepgram)", 0.9, 0.95, true, P::deepgram,
         "Deepgram's Nova model for fast, accurate, and cost-effective transcription."},
        {"nova-3-medical", "Nova-3 Medical (Deepgram)", 0.9, 0.96, false, P::deepgram,
         "Specialized medical transcription model optimized for clinical environments."},
        {"voxtral-mini-latest", "Voxtral Mini (Mistral)", 0.8, 0.97, true, P::mistral,
         "Mistral's latest SOTA transcription model."},
        {"gemini-2.5-pro", "Gemini 2.5 Pro", 0.7, 0.96, true, P::gemini,
         "Google's advanced multimodal model with high-quality transcription capabilities."},
        {"gemini-2.5-flash", "Gemini 2.5 Flash", 0.9, 0.94, true, P::gemini,
         "Google's optimized model for low-latency transcription with multimodal support."},
    };
    for (const Cloud &c : clouds) {
        // Unlike a local row, a cloud row passes the multilingual flag as well as the dictionary
        // chosen by it. Both come from the same field, so they can't disagree.
        rows << CloudModel(QString::fromUtf8(c.name), QString::fromUtf8(c.displayName),
                           QString::fromUtf8(c.description), c.provider, c.speed, c.accuracy, c.multilingual,
                           getLanguageDictionary(c.multilingual, c.provider));
    }
    return rows;
}
} // namespace

const QList<TranscriptionModel> &predefinedModels()
{
    // A function-local static is built on the first call, and C++ makes that initialization happen
    // once even when threads call together. Returning a reference keeps the same rows, and so the
    // same ids, for every caller.
    static const QList<TranscriptionModel> table = buildTable();
    return table;
}

QList<TranscriptionModel> models(const QList<CustomCloudModel> &customModels)
{
    // This is a copy, so appending leaves the shared table untouched. Custom models are added in
    // the given order, and one that has the name of a built-in row is not filtered out.
    QList<TranscriptionModel> result = predefinedModels();
    for (const CustomCloudModel &model : customModels)
        result.append(model);
    return result;
}

} // namespace talvoro::PredefinedModels
