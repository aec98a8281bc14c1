/*
 * Gives callers the thresholds, result types and functions for matching a segment to a speaker and
 * computing that speaker's next state. Results are complete replacement values, not deltas, and
 * nothing takes effect until the caller stores them. A shouldRecalculate flag leaves it to the
 * caller to average the returned history, for instance with averageEmbeddings; the functions that
 * set it do not do so themselves.
 */
#pragma once
// Stateless operations on speaker embeddings for callers that keep speakers themselves: the
// cosine distance (+infinity when there is no valid one), the validity check, the assignment
// decision, the closest candidate, speaker creation, the running-average refresh, the
// bounded raw history, merging and averaging. All arithmetic is in 32-bit floats. Any thread.

#include "Sonavex/Diarizer/SpeakerTypes.h"

#include <QString>
#include <QUuid>

#include <optional>
#include <tuple>
#include <variant>
#include <vector>

namespace sonavex {

struct AssignmentConfig {
    // Exclusive: a distance equal to it is refused.
    float maxDistanceForAssignment;
    // Inclusive, and consulted only for distances of 0.2 or more. Lower than the assignment limit
    // in both presets, so that a doubtful match joins a speaker without altering its embedding.
    float maxDistanceForUpdate;
    // Used twice: the least duration for creating a speaker, and for letting a segment update one.
    float minSpeakerDuration;
    // The least duration for assigning a segment at a distance of 0.2 or more.
    float minSegmentDuration;

    static const AssignmentConfig &desktop();
    static const AssignmentConfig &mobile();
    // The desktop preset.
    static const AssignmentConfig &current() { return desktop(); }
};

// shouldAssignSpeaker sets shouldUpdate only together with shouldAssign.
struct AssignmentDecision {
    bool shouldAssign = false;
    bool shouldUpdate = false;
    // One minus the distance, not clamped: a distance of 1.5 gives -0.5, an infinite one minus
    // infinity.
    float confidence = 0;
    QString reason;
};

// The constructor fills in defaults but checks nothing; validateSpeakerCreation does its checks
// before building one.
struct SpeakerCreationParams {
    QString id;
    QString name;
    float duration = 0;
    std::vector<float> embedding;
    SpeakerTime createdAt;
    SpeakerTime updatedAt;

    // An absent name becomes "Speaker <id>"; absent dates the current time.
    SpeakerCreationParams(QString id, std::optional<QString> name, float duration, std::vector<float> embedding,
                          std::optional<SpeakerTime> createdAt = std::nullopt,
                          std::optional<SpeakerTime> updatedAt = std::nullopt);
};

// createSpeaker logs the reason and returns an empty optional, so a caller that needs the text has
// to call validateSpeakerCreation.
struct SpeakerCreationFailure {
    QString reason;
};
using SpeakerCreationResult = std::variant<SpeakerCreationParams, SpeakerCreationFailure>;

struct SpeakerUpdateResult {
    std::optional<std::vector<float>> updatedMainEmbedding;
    std::vector<RawEmbedding> updatedRawEmbeddings;
    float updatedDuration = 0;
    bool shouldRecalculate = false;
};

namespace SpeakerUtilities {

float cosineDistance(const std::vector<float> &a, const std::vector<float> &b);
// The bound is exclusive: a magnitude of exactly minMagnitude is refused.
bool validateEmbedding(const std::vector<float> &embedding, float minMagnitude = 0.1f);
AssignmentDecision shouldAssignSpeaker(float distance, float duration,
                                       const AssignmentConfig &config = AssignmentConfig::current());

// Both members go together: an absent speaker comes with an infinite distance. The speaker is a
// copy, so changing it leaves the candidate list as it was.
struct ClosestSpeaker {
    std::optional<Speaker> speaker;
    float distance;
};
ClosestSpeaker findClosestSpeaker(const std::vector<float> &embedding, const std::vector<Speaker> &candidates);

SpeakerCreationResult validateSpeakerCreation(const QString &id, const std::optional<QString> &name, float duration,
                                              const std::vector<float> &embedding,
                                              const AssignmentConfig &config = AssignmentConfig::current());
std::optional<Speaker> createSpeaker(const QString &id, const std::optional<QString> &name, float duration,
                                     const std::vector<float> &embedding,
                                     const AssignmentConfig &config = AssignmentConfig::current());

// alpha is not range-checked; values from 0 to 1 keep the result between the two inputs.
std::optional<std::vector<float>> updateEmbedding(const std::vector<float> &current, const std::vector<float> &next,
                                                  float alpha = 0.9f);

struct RawAddition {
    std::vector<RawEmbedding> updated;
    bool shouldRecalculate;
};
// A capacity below 1 is taken as 1.
std::optional<RawAddition> addRawEmbedding(const std::vector<RawEmbedding> &list, const QUuid &segmentId,
                                           const std::vector<float> &embedding,
                                           SpeakerTime timestamp = SpeakerClock::now(), int maxCapacity = 50);

struct RawRemoval {
    std::vector<RawEmbedding> updated;
    // Absent when no entry has the segment id; the list then comes back unchanged.
    std::optional<RawEmbedding> removed;
    // Also false once the last entry is gone, since no mean can be formed.
    bool shouldRecalculate;
};
RawRemoval removeRawEmbedding(const std::vector<RawEmbedding> &list, const QUuid &segmentId);

// The default minimum of 2.0 is above the presets' minSegmentDuration of 1.0: a segment of
// duration 1.5 can be assigned by shouldAssignSpeaker and still give an empty result here.
std::optional<SpeakerUpdateResult> updateSpeakerWithSegment(const std::vector<float> &currentMainEmbedding,
                                                            const std::vector<RawEmbedding> &currentRawEmbeddings,
                                                            float currentDuration, float segmentDuration,
                                                            const std::vector<float> &segmentEmbedding,
                                                            const QUuid &segmentId, float alpha = 0.9f,
                                                            float minSegmentDuration = 2.0f);

struct MergeResult {
    std::vector<RawEmbedding> mergedRaw;
    // The full sum of both durations, even when entries were cut to fit the capacity.
    float mergedDuration;
    std::optional<std::vector<float>> newMainEmbedding;
};
// A negative capacity is taken as 0.
MergeResult mergeSpeakers(const std::vector<RawEmbedding> &speaker1Raw, float speaker1Duration,
                          const std::vector<RawEmbedding> &speaker2Raw, float speaker2Duration, int maxCapacity = 50);

std::optional<std::vector<float>> averageEmbeddings(const std::vector<std::vector<float>> &embeddings);

} // namespace SpeakerUtilities

} // namespace sonavex
