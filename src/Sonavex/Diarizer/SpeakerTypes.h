#pragma once
// A known speaker's profile: identity and name, the main embedding new segments are compared
// with, total speech, dates, an update count and a history of at most 50 raw embeddings from
// which the main embedding is averaged. Speaker and RawEmbedding have fixed JSON forms (dates
// as seconds since 2001-01-01 UTC); SendableSpeaker is a small snapshot with a numeric id.
//
// Speaker is a value: the speaker database keeps its own records and hands out copies.

#include <QString>
#include <QUuid>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

namespace sonavex {

using SpeakerClock = std::chrono::system_clock;
using SpeakerTime = SpeakerClock::time_point;

// Seconds since 2001-01-01 00:00:00 UTC, and back.
double referenceDateSeconds(SpeakerTime time);
// Clamped to the dates the clock holds (about 1678 to 2262); not a number is the reference date.
SpeakerTime fromReferenceDateSeconds(double seconds);

// The Euclidean norm in 32-bit arithmetic, summed in index order.
float embeddingNorm(const std::vector<float> &embedding);
// The whole text is an optional sign followed by ASCII digits, within the 64-bit range.
std::optional<int64_t> parseSpeakerNumber(const QString &text);

struct RawEmbedding {
    QUuid segmentId = QUuid::createUuid();
    std::vector<float> embedding;
    SpeakerTime timestamp = SpeakerClock::now();

    nlohmann::ordered_json toJson() const;
    // Every key required; throws nlohmann::json errors.
    static RawEmbedding fromJson(const nlohmann::json &json);
};

class Speaker;

struct SendableSpeaker {
    int64_t id = 0;
    QString name;
    float duration = 0;
    std::vector<float> mainEmbedding;
    SpeakerTime createdAt;
    SpeakerTime updatedAt;

    SendableSpeaker() = default;
    SendableSpeaker(int64_t id, QString name, float duration, std::vector<float> mainEmbedding, SpeakerTime createdAt,
                    SpeakerTime updatedAt);
    // The id text as a number when it is one, else the magnitude of a 64-bit hash of it.
    explicit SendableSpeaker(const Speaker &speaker);

    // The name, or "Speaker #<id>" when it is empty.
    QString label() const;
    friend bool operator==(const SendableSpeaker &a, const SendableSpeaker &b)
    {
        return a.id == b.id && a.name == b.name;
    }
};

class Speaker {
public:
    static constexpr size_t maxRawEmbeddings = 50;

    // An absent id becomes a new UUID text, an absent name the id, absent dates the moment of
    // creation. The update count starts at 1 and the history empty.
    explicit Speaker(std::optional<QString> id = std::nullopt, std::optional<QString> name = std::nullopt,
                     std::vector<float> currentEmbedding = {}, float duration = 0,
                     std::optional<SpeakerTime> createdAt = std::nullopt,
                     std::optional<SpeakerTime> updatedAt = std::nullopt);

    QString id;
    QString name;
    std::vector<float> currentEmbedding;
    float duration = 0;
    SpeakerTime createdAt;
    SpeakerTime updatedAt;
    int64_t updateCount = 1;
    std::vector<RawEmbedding> rawEmbeddings;

    SendableSpeaker toSendable() const { return SendableSpeaker(*this); }

    // Files the embedding (norm above 0.1) in the history, then blends the history's mean with
    // it: alpha × mean + (1 − alpha) × embedding. Adds the duration and one update.
    void updateMainEmbedding(float segmentDuration, const std::vector<float> &embedding, const QUuid &segmentId,
                             float alpha = 0.9f);
    // Appends an entry whose norm is above 0.1 (dropping the oldest at 50) and re-derives the
    // main embedding.
    void addRawEmbedding(const RawEmbedding &entry);
    // The mean of the history entries of the first entry's length; nothing for an empty one.
    void recalculateMainEmbedding();
    // Removes the first entry of the segment and re-derives the main embedding.
    std::optional<RawEmbedding> removeRawEmbedding(const QUuid &segmentId);
    // Folds the other speaker's history (the 50 newest when more), duration and update count
    // into this one; the other is not changed.
    void mergeWith(const Speaker &other, const std::optional<QString> &keepName = std::nullopt);

    nlohmann::ordered_json toJson() const;
    // Every key required, values taken unchecked; throws nlohmann::json errors.
    static Speaker fromJson(const nlohmann::json &json);

    friend bool operator==(const Speaker &a, const Speaker &b) { return a.id == b.id; }
};

// Saturating additions of update counts.
int64_t saturatingAdd(int64_t a, int64_t b);

} // namespace sonavex

template<>
struct std::hash<sonavex::Speaker> {
    size_t operator()(const sonavex::Speaker &s) const noexcept
    {
        return std::hash<std::u16string_view>()(
            std::u16string_view(reinterpret_cast<const char16_t *>(s.id.utf16()), size_t(s.id.size())));
    }
};
template<>
struct std::hash<sonavex::SendableSpeaker> {
    size_t operator()(const sonavex::SendableSpeaker &s) const noexcept { return std::hash<int64_t>()(s.id); }
};
