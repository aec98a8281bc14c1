#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QHashFunctions>

#include <optional>

namespace talvoro {

namespace platform {
class Settings;
}

// The services the language-model service can talk to: nine language-model providers and the
// two speech services ElevenLabs and Deepgram, which are here for their API keys. Stored and
// shown as the raw value.
enum class AIProvider {
    cerebras,
    groq,
    gemini,
    anthropic,
    openAI,
    openRouter,
    mistral,
    elevenLabs,
    deepgram,
    ollama,
    custom
};

inline size_t qHash(AIProvider provider, size_t seed = 0) noexcept
{
    return ::qHash(static_cast<int>(provider), seed);
}

QString rawValue(AIProvider provider);
// Exact, case-sensitive match of a raw value ("GROQ" names groq; "Groq" names nothing).
std::optional<AIProvider> aiProviderFromRawValue(const QString &text);
// The eleven providers in declaration order.
const QList<AIProvider> &allAIProviders();
// Their raw values, in the same order.
const QStringList &aiProviderRawValues();
// The providers a user picks for the enhancement: every provider but the two speech services.
QList<AIProvider> enhancementProviders();

// The complete address a request goes to (for Ollama the server root, to which the client adds
// its paths). Ollama and custom read "ollamaBaseURL" and "customProviderBaseURL" at every call;
// the fixed services' origin (scheme, host, port) can be moved with the setting raw value +
// "BaseURL" (e.g. "GROQBaseURL" = "http://127.0.0.1:8080"), the path stays the service's.
// The text is not checked here.
QString providerBaseURL(AIProvider provider, const platform::Settings &settings);

// The origin of a fixed service and the setting that replaces it; the empty text for Ollama and
// custom, whose whole address is a setting of its own.
QString providerDefaultOrigin(AIProvider provider);
QString providerOriginSettingKey(AIProvider provider);
// The service's origin: the setting when stored, else the default.
QString providerOrigin(AIProvider provider, const platform::Settings &settings);

// The model used when the user chose none; Ollama and custom read "ollamaSelectedModel"
// ("mistral" when absent) and "customProviderModel" (empty when absent) at every call.
QString providerDefaultModel(AIProvider provider, const platform::Settings &settings);

// The models offered for choice; empty for OpenRouter, Ollama and custom.
QStringList providerModels(AIProvider provider);

// Everything but Ollama needs a key, custom included.
bool providerRequiresAPIKey(AIProvider provider);

// The secret-store entry of the provider's key: raw value + "APIKey" (e.g. "GROQAPIKey").
QString apiKeyEntryName(AIProvider provider);
// The setting of the model chosen for the provider: raw value + "SelectedModel".
QString selectedModelSettingKey(AIProvider provider);

} // namespace talvoro
