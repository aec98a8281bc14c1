#pragma once

#include "Platform/HttpClient.h"
#include "Models/SettingsSchema.h"
#include "Platform/Log.h"
#include "Platform/SecretStore.h"
#include "Platform/Settings.h"
#include "Services/CloudTranscription/CloudTranscriptionError.h"
#include "Services/TranscriptionService.h"

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <optional>

// What the cloud clients share: base addresses, the address rule, boundaries, time-out, reading
// the audio file and the key, the OpenAI-style form body and the answer helpers.
namespace talvoro::cloud {

using BoundaryMaker = std::function<QByteArray()>;

// The owner of the custom models' keys, asked for a model's key when a request is sent.
class CustomModelKeySource {
public:
    virtual ~CustomModelKeySource() = default;
    // The model's key as its owner holds it once any read of it from the secret store has
    // ended; empty when there is none.
    virtual QCoro::Task<QString> apiKeyForRequest(QUuid modelId) = 0;
};

// What every cloud client works with: the settings (base addresses, language, prompt), the
// secret store (keys) and the HTTP client, plus the two knobs tests turn.
struct CloudContext {
    platform::Settings &settings;
    platform::SecretStore &secrets;
    platform::HttpClient &http;
    // Makes the multipart boundary; empty: "Boundary-" and a new upper-case UUID.
    BoundaryMaker boundaryMaker = {};
    // How long a request may wait for further data.
    std::chrono::milliseconds requestTimeout = std::chrono::seconds(60);
    // Where a custom model's key comes from (it outlives the clients); none: the key the
    // model's record carries.
    CustomModelKeySource *customModelKeys = nullptr;
    // The dictation's own language and prompt; absent: the stored ones.
    std::optional<TranscriptionOptions> options = {};
};

// The base address (scheme, host, optional port) of each speech service is a setting; the
// defaults are the services' own HTTPS origins. Tests point them at a loopback server.
using ServiceAddress = platform::SettingKey<QString>;
inline const ServiceAddress &groqAddress = settings::groqTranscriptionBaseURL;
inline const ServiceAddress &geminiAddress = settings::geminiTranscriptionBaseURL;
inline const ServiceAddress &deepgramAddress = settings::deepgramBaseURL;
inline const ServiceAddress &elevenLabsAddress = settings::elevenLabsBaseURL;
inline const ServiceAddress &mistralAddress = settings::mistralTranscriptionBaseURL;

// The stored base address, or the default when the setting is absent.
QString baseAddress(const CloudContext &context, const ServiceAddress &address);

// Whether a request may carry a key to this address: https, or plain http only to a loopback
// host (a local server). Anything else would send the key and the recording in the clear.
bool isPermittedAddress(const QUrl &url);

// Parses text as an absolute address with a scheme and a host that isPermittedAddress() allows;
// nothing otherwise. The text is used exactly as given (no trimming, no path added).
std::optional<QUrl> parseServiceAddress(const QString &text);

// base + path (and an already encoded query); nothing when the result is no permitted address.
std::optional<QUrl> endpoint(const QString &base, const QString &pathAndQuery);

// Percent-encodes one query value or path segment: everything but letters, digits and "-._~".
QString encodeComponent(const QString &value);

// The context's boundary maker, else "Boundary-" and a new upper-case UUID.
QByteArray makeBoundary(const CloudContext &context);

// Reads the whole file off the main thread; nothing when it cannot be read.
QCoro::Task<std::optional<QByteArray>> readAudioFile(QUrl audioURL);

// The key held in the secret store under entry; the empty text when there is none or the
// store cannot be read (a key still in the settings store moves to the secret store).
QCoro::Task<QString> readApiKey(const CloudContext &context, QString entry);

// The context's options, else "SelectedLanguage" and "TranscriptionPrompt", with their schema
// defaults when absent.
QString selectedLanguage(const CloudContext &context);
QString transcriptionPrompt(const CloudContext &context);

// The body of an OpenAI-style transcription request: file, model, language (when neither "auto"
// nor empty), prompt (when not empty), response_format "json", temperature "0".
QByteArray openAIStyleBody(const QByteArray &audio, const QString &fileName, const QString &modelName,
                           const QString &language, const QString &prompt, const QByteArray &boundary);

// The last path component of the audio file's address.
QString audioFileName(const QUrl &audioURL);

// The body as UTF-8 text; nothing when it is not valid UTF-8 (an empty body is the empty text).
std::optional<QString> utf8Text(const QByteArray &bytes);

// A new request with the method, the address and the time-out of every cloud request.
platform::HttpRequest makeRequest(const CloudContext &context, const QUrl &url);

// Sends through the context's HTTP client.
QCoro::Task<platform::HttpResponse> send(const CloudContext &context, platform::HttpRequest request);

// The transport failure of a response that carries one.
HttpTransportFailure transportFailure(const platform::HttpResponse &response);

// An exchange that ended without an HTTP answer (no status line).
bool isNotHttpResponse(const platform::HttpResponse &response);
// The description of the error networkError carries for such an exchange.
QString badServerResponseDescription();

} // namespace talvoro::cloud
