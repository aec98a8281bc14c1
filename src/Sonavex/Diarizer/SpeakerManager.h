#pragma once
// The online speaker database: known speakers under text ids, and for every embedding the
// decision whether it belongs to the closest known speaker (refining it when close enough),
// founds a new numbered speaker, or is dropped as too short to found one.
//
// Thread-safe: reads run side by side under a shared lock, every change (an assignment with
// its search, decision and update included) runs alone under the exclusive lock. Records are
// kept inside and handed out as copies; a caller changes a stored record only through the
// database (upsertSpeaker, reassignSegment, setSpeakers).

#include "Sonavex/Diarizer/SpeakerTypes.h"
#include "Sonavex/Shared/AppLogger.h"

#include <QString>
#include <QUuid>

#include <cstdint>
#include <map>
#include <optional>
#include <shared_mutex>
#include <vector>

namespace sonavex {

class SpeakerManager {
public:
    static constexpr size_t embeddingSize = 256;
    using SpeakerMap = std::map<QString, Speaker>;

    explicit SpeakerManager(float speakerThreshold = 0.65f, float embeddingThreshold = 0.45f,
                            float minSpeechDuration = 1.0f, float minEmbeddingUpdateDuration = 2.0f);

    // Stores the speakers with 256-value embeddings under their ids (others are skipped). The
    // next new id is one above every numeric id then stored.
    void initializeKnownSpeakers(const std::vector<Speaker> &speakers);
    // The speaker the embedding was assigned to or founded, as it is after the change; none
    // when the embedding is not 256 values long or too short a segment to found a speaker.
    // The confidence is accepted and not used.
    std::optional<Speaker> assignSpeaker(const std::vector<float> &embedding, float speechDuration,
                                         float confidence = 1.0f);
    static float cosineDistance(const std::vector<float> &a, const std::vector<float> &b);

    int64_t speakerCount() const;
    // Every id, sorted by character code ("1", "10", "2").
    std::vector<QString> speakerIds() const;
    SpeakerMap getAllSpeakers() const;
    std::optional<Speaker> getSpeaker(const QString &id) const;
    std::vector<SendableSpeaker> sendableSpeakers() const;
    // Replaces the whole database; the next new id is one above every numeric id in it.
    void setSpeakers(SpeakerMap speakers);

    // Inserts a new record built from the speaker's fields (named by its id), or updates the
    // stored one.
    void upsertSpeaker(const Speaker &speaker);
    void upsertSpeaker(const QString &id, const std::vector<float> &currentEmbedding, float duration,
                       const std::vector<RawEmbedding> &rawEmbeddings = {}, int64_t updateCount = 1,
                       std::optional<SpeakerTime> createdAt = std::nullopt,
                       std::optional<SpeakerTime> updatedAt = std::nullopt);
    void reset();

    // Moves the first history entry of the segment from one speaker to the end of the other's.
    bool reassignSegment(const QUuid &segmentId, const QString &from, const QString &to);
    // The ids (not the names), sorted as speakerIds().
    std::vector<QString> getCurrentSpeakerNames() const;
    struct GlobalStats {
        int64_t totalSpeakers = 0;
        float totalDuration = 0;
        float averageConfidence = 0;
        int64_t speakersWithHistory = 0;
        friend bool operator==(const GlobalStats &, const GlobalStats &) = default;
    };
    GlobalStats getGlobalSpeakerStats() const;

    float speakerThreshold() const;
    float embeddingThreshold() const;
    float minSpeechDuration() const;
    float minEmbeddingUpdateDuration() const;
    void setSpeakerThreshold(float value);
    void setEmbeddingThreshold(float value);
    void setMinSpeechDuration(float value);
    void setMinEmbeddingUpdateDuration(float value);
    // The number the next speaker founded by assignment receives.
    int64_t nextSpeakerId() const;

private:
    struct Closest {
        std::optional<QString> id;
        float distance;
    };
    Closest findClosestSpeakerLocked(const std::vector<float> &embedding) const;
    void updateExistingSpeakerLocked(const QString &id, const std::vector<float> &embedding, float duration,
                                     float distance);
    std::optional<QString> createNewSpeakerLocked(const std::vector<float> &embedding, float duration,
                                                  float distanceToClosest);
    // One above the largest non-negative numeric id stored (saturating), at least 1.
    int64_t counterAboveStoredIdsLocked() const;

    const AppLogger m_logger{QStringLiteral("SpeakerManager")};
    mutable std::shared_mutex m_lock;
    SpeakerMap m_speakers;
    int64_t m_nextSpeakerId = 1;
    float m_speakerThreshold;
    float m_embeddingThreshold;
    float m_minSpeechDuration;
    float m_minEmbeddingUpdateDuration;
};

} // namespace sonavex
