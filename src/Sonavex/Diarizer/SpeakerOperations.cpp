/*
 * Turns embeddings, durations and candidate lists into distances, decisions and new values,
 * changing none of its inputs. For one segment, cosineDistance feeds findClosestSpeaker, whose
 * distance shouldAssignSpeaker can judge; createSpeaker or updateSpeakerWithSegment then builds
 * the values for the caller to store. validateEmbedding guards creation, history additions and
 * blending. Refusals come back as infinity, false, an empty optional or a SpeakerCreationFailure
 * and are not thrown. The logger is the one object shared between calls.
 */
#include "Sonavex/Diarizer/SpeakerOperations.h"

#include "Sonavex/Diarizer/DiarizerTypes.h"
#include "Sonavex/Shared/AppLogger.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace sonavex {

namespace {
// Built on the first call, which the language makes a single thread-safe initialisation, so it
// does not depend on the order in which other statics are set up.
const AppLogger &logger()
{
    static const AppLogger value(QStringLiteral("SpeakerUtilities"));
    return value;
}
// Stands for a distance that could not be computed: it fails a less-than test against a finite
// limit, so such a candidate is neither chosen nor assigned.
constexpr float infinity = std::numeric_limits<float>::infinity();
} // namespace

const AssignmentConfig &AssignmentConfig::desktop()
{
    // With these values a segment at distance 0.5 and duration 5 is assigned, since 0.5 < 0.65,
    // but does not update the speaker, since 0.5 > 0.45.
    static const AssignmentConfig value{0.65f, 0.45f, 4.0f, 1.0f};
    return value;
}

const AssignmentConfig &AssignmentConfig::mobile()
{
    // Differs from desktop in the first value alone: a distance of 0.6 passes there and is refused
    // here.
    static const AssignmentConfig value{0.55f, 0.45f, 4.0f, 1.0f};
    return value;
}

// The two default dates come from separate clock readings, so they can differ slightly when both
// are absent.
SpeakerCreationParams::SpeakerCreationParams(QString id, std::optional<QString> name, float duration,
                                             std::vector<float> embedding, std::optional<SpeakerTime> createdAt,
                                             std::optional<SpeakerTime> updatedAt)
    : id(std::move(id)),
      duration(duration),
      embedding(std::move(embedding)),
      createdAt(createdAt.value_or(SpeakerClock::now())),
      updatedAt(updatedAt.value_or(SpeakerClock::now()))
{
    // The id parameter has been moved from by now, so the text must come from the member. A name
    // that is present but empty is kept.
    this->name = name ? *name : QStringLiteral("Speaker ") + this->id;
}

namespace SpeakerUtilities {

// One minus the cosine of the angle, so length does not matter: (1,0) and (0,1) give 1 - 0 = 1,
// (1,0) and (-2,0) give 1 - (-2 / 2) = 2.
float cosineDistance(const std::vector<float> &a, const std::vector<float> &b)
{
    if (a.size() != b.size() || a.empty()) {
        logger().error(QStringLiteral("Invalid embeddings: a.count=%1, b.count=%2").arg(a.size()).arg(b.size()));
        return infinity;
    }
    float dot = 0, sa = 0, sb = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        // Each product is rounded to 32 bits before it is added (the build contracts no
        // multiply-add: strict ISO mode).
        dot += a[i] * b[i];
        sa += a[i] * a[i];
        sb += b[i] * b[i];
    }
    const float na = std::sqrt(sa), nb = std::sqrt(sb);
    // A NaN norm fails this test too and yields infinity. Squares so small that they sum to 0
    // count as zero magnitude.
    if (na > 0 && nb > 0)
        return 1 - dot / (na * nb);
    logger().warning(QStringLiteral("Zero magnitude embedding detected"));
    return infinity;
}

bool validateEmbedding(const std::vector<float> &embedding, float minMagnitude)
{
    if (embedding.empty()) {
        logger().error(QStringLiteral("Empty embedding"));
        return false;
    }
    const float magnitude = embeddingNorm(embedding);
    // Negated so that a NaN norm, which compares false with everything, is refused here rather
    // than let through.
    if (!(magnitude > minMagnitude)) {
        logger().warning(QStringLiteral("Low magnitude embedding: ") + shortestFloatText(magnitude));
        return false;
    }
    // An infinite entry makes the norm infinite, which passes the magnitude test, so the entries
    // themselves must be scanned.
    if (std::any_of(embedding.begin(), embedding.end(), [](float x) { return !std::isfinite(x); })) {
        logger().error(QStringLiteral("Embedding contains NaN or Inf"));
        return false;
    }
    return true;
}

// Tests run from the closest match outwards. With the desktop values, distance 0.1 and duration
// 0.5 give an assignment without update at confidence 0.9; distance 0.5 with duration 0.5 is
// refused as too short, because 0.5 < 1.0.
AssignmentDecision shouldAssignSpeaker(float distance, float duration, const AssignmentConfig &config)
{
    const float confidence = 1 - distance;
    // Below 0.2 neither the configured distance limits nor the minimum segment duration is
    // consulted; duration decides the update alone.
    if (distance < 0.2f)
        return {true, duration >= config.minSpeakerDuration, confidence, QStringLiteral("Very high confidence match")};
    if (distance < config.maxDistanceForAssignment && duration >= config.minSegmentDuration)
        return {true, distance <= config.maxDistanceForUpdate && duration >= config.minSpeakerDuration, confidence,
                QStringLiteral("Sufficient confidence and duration")};
    // Tested before duration is blamed, so a segment that is both too far and too short is
    // reported as too far.
    if (distance >= config.maxDistanceForAssignment)
        return {false, false, confidence, QStringLiteral("Distance too far")};
    return {false, false, confidence, QStringLiteral("Duration too short")};
}

// A linear scan that copies the candidate each time a nearer one turns up. With no candidates, or
// none with a valid distance, the speaker stays absent and the distance infinite.
ClosestSpeaker findClosestSpeaker(const std::vector<float> &embedding, const std::vector<Speaker> &candidates)
{
    ClosestSpeaker best{std::nullopt, infinity};
    for (const Speaker &candidate : candidates) {
        const float d = cosineDistance(embedding, candidate.currentEmbedding);
        // Strictly less, so the earliest of equally near candidates wins.
        if (d < best.distance) {
            best.speaker = candidate;
            best.distance = d;
        }
    }
    return best;
}

SpeakerCreationResult validateSpeakerCreation(const QString &id, const std::optional<QString> &name, float duration,
                                              const std::vector<float> &embedding, const AssignmentConfig &config)
{
    // A duration equal to the minimum is accepted; the negated form refuses NaN as well.
    if (!(duration >= config.minSpeakerDuration))
        return SpeakerCreationFailure{QStringLiteral("Duration %1 < minimum %2") .arg(
            shortestFloatText(duration), shortestFloatText(config.minSpeakerDuration))};
    if (!validateEmbedding(embedding))
        return SpeakerCreationFailure{QStringLiteral("Invalid embedding: failed quality checks")};
    return SpeakerCreationParams(id, name, duration, embedding);
}

std::optional<Speaker> createSpeaker(const QString &id, const std::optional<QString> &name, float duration,
                                     const std::vector<float> &embedding, const AssignmentConfig &config)
{
    const SpeakerCreationResult result = validateSpeakerCreation(id, name, duration, embedding, config);
    if (const auto *failure = std::get_if<SpeakerCreationFailure>(&result)) {
        logger().error(QStringLiteral("Failed to create speaker: ") + failure->reason);
        return std::nullopt;
    }
    const auto &p = std::get<SpeakerCreationParams>(result);
    // p.name is already filled in, so Speaker's own fallback to the bare id does not apply: id 7
    // without a name becomes "Speaker 7", not "7".
    return Speaker(p.id, p.name, p.embedding, p.duration, p.createdAt, p.updatedAt);
}

// alpha is the share kept from current: with 0.9, current (1,0) and next (0,1) give about
// (0.9,0.1). The result is not rescaled to unit length, and current is checked for its size but
// not its magnitude.
std::optional<std::vector<float>> updateEmbedding(const std::vector<float> &current, const std::vector<float> &next,
                                                  float alpha)
{
    if (current.size() != next.size() || current.empty() || !validateEmbedding(next)) {
        logger().error(QStringLiteral("Invalid embeddings for update"));
        return std::nullopt;
    }
    std::vector<float> result(current.size());
    for (size_t i = 0; i < current.size(); ++i)
        result[i] = (alpha * current[i]) + ((1 - alpha) * next[i]);
    return result;
}

std::optional<RawAddition> addRawEmbedding(const std::vector<RawEmbedding> &list, const QUuid &segmentId,
                                           const std::vector<float> &embedding, SpeakerTime timestamp, int maxCapacity)
{
    if (!validateEmbedding(embedding)) {
        logger().warning(QStringLiteral("Invalid embedding for segment ") + uuidText(segmentId));
        return std::nullopt;
    }
    std::vector<RawEmbedding> updated = list;
    // The floor of 1 keeps erase away from an empty list, which a capacity of 0 would otherwise
    // reach, and stops a negative capacity from turning into a huge unsigned one. At most one
    // entry is dropped per call.
    if (updated.size() >= size_t(std::max(1, maxCapacity)))
        updated.erase(updated.begin());
    updated.push_back(RawEmbedding{segmentId, embedding, timestamp});
    const bool recalculate = updated.size() > 2;
    return RawAddition{std::move(updated), recalculate};
}

RawRemoval removeRawEmbedding(const std::vector<RawEmbedding> &list, const QUuid &segmentId)
{
    std::vector<RawEmbedding> updated = list;
    const auto it = std::find_if(updated.begin(), updated.end(),
                                 [&](const RawEmbedding &entry) { return entry.segmentId == segmentId; });
    if (it == updated.end())
        return {std::move(updated), std::nullopt, false};
    RawEmbedding removed = *it;
    updated.erase(it);
    // Read before the return statement moves the list away; a moved-from vector would report
    // itself empty.
    const bool recalculate = !updated.empty();
    return {std::move(updated), std::move(removed), recalculate};
}

std::optional<SpeakerUpdateResult> updateSpeakerWithSegment(const std::vector<float> &currentMainEmbedding,
                                                            const std::vector<RawEmbedding> &currentRawEmbeddings,
                                                            float currentDuration, float segmentDuration,
                                                            const std::vector<float> &segmentEmbedding,
                                                            const QUuid &segmentId, float alpha,
                                                            float minSegmentDuration)
{
    if (!(segmentDuration >= minSegmentDuration))
        return std::nullopt;
    if (!validateEmbedding(segmentEmbedding))
        return std::nullopt;
    auto addition = addRawEmbedding(currentRawEmbeddings, segmentId, segmentEmbedding, SpeakerClock::now(), 50);
    if (!addition)
        return std::nullopt;
    SpeakerUpdateResult result;
    // Can be empty inside a successful result, when the current embedding is empty or of another
    // length. The history and duration still advance, so the caller must test it before storing.
    result.updatedMainEmbedding = updateEmbedding(currentMainEmbedding, segmentEmbedding, alpha);
    result.updatedRawEmbeddings = std::move(addition->updated);
    result.updatedDuration = currentDuration + segmentDuration;
    result.shouldRecalculate = addition->shouldRecalculate;
    return result;
}

MergeResult mergeSpeakers(const std::vector<RawEmbedding> &speaker1Raw, float speaker1Duration,
                          const std::vector<RawEmbedding> &speaker2Raw, float speaker2Duration, int maxCapacity)
{
    std::vector<RawEmbedding> merged = speaker1Raw;
    merged.insert(merged.end(), speaker2Raw.begin(), speaker2Raw.end());
    const size_t capacity = size_t(std::max(0, maxCapacity));
    if (merged.size() > capacity) {
        // Newest first, so that the resize cuts off the oldest: 30 and 30 entries at capacity 50
        // lose the 10 oldest. Equal timestamps keep speaker1's entries ahead. Under capacity
        // nothing is sorted.
        std::stable_sort(merged.begin(), merged.end(),
                         [](const RawEmbedding &a, const RawEmbedding &b) { return a.timestamp > b.timestamp; });
        merged.resize(capacity);
    }
    std::vector<std::vector<float>> embeddings;
    embeddings.reserve(merged.size());
    for (const RawEmbedding &entry : merged)
        embeddings.push_back(entry.embedding);
    // A plain mean over the entries kept, not weighted by either duration; absent when no entry is
    // left.
    auto average = averageEmbeddings(embeddings);
    return {std::move(merged), speaker1Duration + speaker2Duration, std::move(average)};
}

// The first entry sets the length, and entries of another length are neither summed nor counted:
// (1,3), (3,5) and (9) give (4,8) / 2 = (2,4).
std::optional<std::vector<float>> averageEmbeddings(const std::vector<std::vector<float>> &embeddings)
{
    if (embeddings.empty() || embeddings.front().empty())
        return std::nullopt;
    const size_t dimension = embeddings.front().size();
    std::vector<float> sum(dimension, 0.0f);
    int count = 0;
    for (const auto &embedding : embeddings) {
        if (embedding.size() != dimension)
            continue;
        for (size_t i = 0; i < dimension; ++i)
            sum[i] += embedding[i];
        ++count;
    }
    if (count == 0)
        return std::nullopt;
    for (float &value : sum)
        value /= float(count);
    return sum;
}

} // namespace SpeakerUtilities

} // namespace sonavex
