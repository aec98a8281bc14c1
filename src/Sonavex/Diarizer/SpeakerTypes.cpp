/*
 * Keeps a speaker's main embedding in step with its raw history and converts speakers to and from
 * JSON. Changes to the history end in recalculateMainEmbedding, which overwrites currentEmbedding
 * with the mean; updateMainEmbedding then blends the new segment on top. Reading goes through
 * small typed accessors that throw the JSON library's errors on a missing key or wrong type.
 * Nothing here locks, so a Speaker shared between threads needs its caller's synchronisation.
 */
#include "Sonavex/Diarizer/SpeakerTypes.h"

#include "Sonavex/Diarizer/DiarizerTypes.h"

#include <QHash>

#include <algorithm>
#include <cmath>
#include <limits>

namespace sonavex {

namespace {

// 2001-01-01 00:00:00 UTC in Unix seconds.
constexpr double referenceEpoch = 978307200.0;

// An empty embedding has norm 0 and a NaN norm compares false, so both are refused.
bool passesNormTest(const std::vector<float> &embedding)
{
    return embeddingNorm(embedding) > 0.1f;
}

using json = nlohmann::json;

// The reference points into object and must not outlive it. A missing key makes at() throw the
// library's out_of_range error.
const json &member(const json &object, const char *key)
{
    if (!object.is_object())
        throw json::type_error::create(302, "expected an object", &object);
    return object.at(key);
}

double number(const json &object, const char *key)
{
    const json &value = member(object, key);
    if (!value.is_number())
        throw json::type_error::create(302, std::string("'") + key + "' must be a number", &value);
    return value.get<double>();
}

QString text(const json &object, const char *key)
{
    const json &value = member(object, key);
    if (!value.is_string())
        throw json::type_error::create(302, std::string("'") + key + "' must be a string", &value);
    return QString::fromStdString(value.get<std::string>());
}

std::vector<float> floats(const json &object, const char *key)
{
    const json &value = member(object, key);
    if (!value.is_array())
        throw json::type_error::create(302, std::string("'") + key + "' must be an array", &value);
    std::vector<float> out;
    out.reserve(value.size());
    for (const json &element : value) {
        // The library's conversion to float also takes booleans and would read true as 1, hence
        // the explicit type test.
        if (!element.is_number())
            throw json::type_error::create(302, std::string("'") + key + "' must hold numbers", &element);
        out.push_back(element.get<float>());
    }
    return out;
}

// The reference-date seconds a SpeakerTime can hold (its clock counts nanoseconds in 64 bits,
// about ±292 years around 1970), a little inside the limit so that rounding cannot pass it.
constexpr double latestReferenceSeconds =
    double(std::chrono::duration_cast<std::chrono::seconds>(SpeakerClock::duration::max()).count()) * 0.999 -
    referenceEpoch;
// The factor pulls the negative bound towards zero as well. The range is lopsided because 2001
// lies after 1970: about -10.19e9 to +8.24e9 seconds.
constexpr double earliestReferenceSeconds =
    double(std::chrono::duration_cast<std::chrono::seconds>(SpeakerClock::duration::min()).count()) * 0.999 -
    referenceEpoch;

// A stored date: a finite number of seconds the clock can hold; anything else is refused.
SpeakerTime date(const json &object, const char *key)
{
    const json &value = member(object, key);
    const double seconds = number(object, key);
    // Checked before converting, because fromReferenceDateSeconds would clamp a bad value into a
    // plausible date instead of reporting it.
    if (!std::isfinite(seconds) || seconds < earliestReferenceSeconds || seconds > latestReferenceSeconds)
        throw json::out_of_range::create(406, std::string("'") + key + "' is not a date the clock can hold", &value);
    return fromReferenceDateSeconds(seconds);
}

} // namespace

// The Unix epoch gives -978307200. A double resolves present-day times to a fraction of a
// microsecond, so a time in nanoseconds need not survive the round trip exactly.
double referenceDateSeconds(SpeakerTime time)
{
    return std::chrono::duration<double>(time.time_since_epoch()).count() - referenceEpoch;
}

SpeakerTime fromReferenceDateSeconds(double seconds)
{
    // Clamped to what the clock holds (the conversion of a larger value is undefined).
    if (std::isnan(seconds))
        seconds = 0;
    // clamp would hand a NaN straight through, since its comparisons are false, which is why NaN
    // is replaced first.
    seconds = std::clamp(seconds, earliestReferenceSeconds, latestReferenceSeconds);
    return SpeakerTime(
        std::chrono::duration_cast<SpeakerClock::duration>(std::chrono::duration<double>(seconds + referenceEpoch)));
}

// (3,4) gives the square root of 25, which is 5; an empty embedding gives 0. A NaN entry makes the
// result NaN, so callers compare in the direction that refuses it.
float embeddingNorm(const std::vector<float> &embedding)
{
    float sum = 0;
    for (float x : embedding)
        sum += x * x;
    return std::sqrt(sum);
}

// "12" runs through 0, -1 and -12 and is negated at the end to 12. Leading zeros are accepted, so
// "007" is 7; an empty text, a lone sign or a space gives no number.
std::optional<int64_t> parseSpeakerNumber(const QString &text)
{
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-'))) {
        negative = text[i] == QLatin1Char('-');
        ++i;
    }
    if (i == text.size())
        return std::nullopt;
    // Accumulated as a negative number, which reaches the 64-bit minimum.
    int64_t value = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        // Compared with the ASCII range because QChar's own digit test also accepts the digits of
        // other scripts.
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const int digit = c - u'0';
        // Tests whether value * 10 - digit would pass the minimum before computing it. Division
        // rounds towards zero, which gives the exact bound: for digit 8 it is -922337203685477580,
        // and that value yields the minimum itself; for digit 9 it is -922337203685477579, so the
        // same value is refused.
        if (value < (std::numeric_limits<int64_t>::min() + digit) / 10)
            return std::nullopt;
        value = value * 10 - digit;
    }
    if (negative)
        return value;
    // 9223372036854775808 without a minus sign is one above the maximum, and negating the minimum
    // would overflow.
    if (value == std::numeric_limits<int64_t>::min())
        return std::nullopt;
    return -value;
}

// Addition overflows only when both operands have the same sign, so the sign of b tells which end
// was passed: the maximum plus 1 stays the maximum.
int64_t saturatingAdd(int64_t a, int64_t b)
{
    int64_t sum;
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
    return sum;
}

// ---- RawEmbedding ----

nlohmann::ordered_json RawEmbedding::toJson() const
{
    // The ordered type keeps keys in insertion order, so the order of these assignments is the
    // order in the output.
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["segmentId"] = uuidText(segmentId).toStdString();
    out["embedding"] = embedding;
    out["timestamp"] = referenceDateSeconds(timestamp);
    return out;
}

RawEmbedding RawEmbedding::fromJson(const nlohmann::json &object)
{
    const QString idText = text(object, "segmentId");
    const QUuid id = QUuid::fromString(idText);
    // fromString returns a null UUID for malformed text but also accepts the form in braces, which
    // has 38 characters; the length test leaves just the bare form of 36.
    if (id.isNull() || idText.size() != 36)
        throw json::type_error::create(302, "'segmentId' must be a UUID", &object);
    RawEmbedding entry;
    entry.segmentId = id;
    entry.embedding = floats(object, "embedding");
    entry.timestamp = date(object, "timestamp");
    return entry;
}

// ---- SendableSpeaker ----

SendableSpeaker::SendableSpeaker(int64_t id, QString name, float duration, std::vector<float> mainEmbedding,
                                 SpeakerTime createdAt, SpeakerTime updatedAt)
    : id(id),
      name(std::move(name)),
      duration(duration),
      mainEmbedding(std::move(mainEmbedding)),
      createdAt(createdAt),
      updatedAt(updatedAt)
{}

// Different id texts can end up with the same number: "7", "+7" and "007" all become 7. The name
// is copied as it is, and label() supplies a substitute when it is empty.
SendableSpeaker::SendableSpeaker(const Speaker &speaker)
    : name(speaker.name),
      duration(speaker.duration),
      mainEmbedding(speaker.currentEmbedding),
      createdAt(speaker.createdAt),
      updatedAt(speaker.updatedAt)
{
    if (const auto number = parseSpeakerNumber(speaker.id)) {
        id = *number;
    } else {
        // Seed 0: the same value in every run. The magnitude of the minimum does not exist,
        // so it is taken as the maximum.
        const int64_t hash = int64_t(qHash(speaker.id, size_t(0)));
        id = hash == std::numeric_limits<int64_t>::min() ? std::numeric_limits<int64_t>::max() : std::abs(hash);
    }
}

QString SendableSpeaker::label() const
{
    return name.isEmpty() ? QStringLiteral("Speaker #%1").arg(id) : name;
}

// ---- Speaker ----

Speaker::Speaker(std::optional<QString> id, std::optional<QString> name, std::vector<float> currentEmbedding,
                 float duration, std::optional<SpeakerTime> createdAt, std::optional<SpeakerTime> updatedAt)
    : currentEmbedding(std::move(currentEmbedding)),
      duration(duration)
{
    // One reading serves both dates, so they are equal when neither is given.
    const SpeakerTime now = SpeakerClock::now();
    this->id = id ? *id : uuidText(QUuid::createUuid());
    // Needs the member id set on the line before, since the parameter may be absent and the id
    // newly generated.
    this->name = name ? *name : this->id;
    this->createdAt = createdAt.value_or(now);
    this->updatedAt = updatedAt.value_or(now);
}

// History comes first, so the mean already contains the new embedding before it is blended in
// again. With (1,0) in the history, adding (0,1) gives the mean (0.5,0.5) and, at alpha 0.9, about
// (0.45,0.55). The next recalculation starts from the history, not from this blend.
void Speaker::updateMainEmbedding(float segmentDuration, const std::vector<float> &embedding, const QUuid &segmentId,
                                  float alpha)
{
    // Returning here leaves the duration, the dates and the update count untouched as well.
    if (!passesNormTest(embedding))
        return;
    addRawEmbedding(RawEmbedding{segmentId, embedding, SpeakerClock::now()});
    // The mean takes the length of the first history entry, which can differ from this
    // embedding's. The blend is then skipped, while the duration and the count still advance.
    if (currentEmbedding.size() == embedding.size())
        for (size_t i = 0; i < embedding.size(); ++i)
            currentEmbedding[i] = alpha * currentEmbedding[i] + (1 - alpha) * embedding[i];
    duration += segmentDuration;
    updatedAt = SpeakerClock::now();
    updateCount = saturatingAdd(updateCount, 1);
}

// The entry must not refer to an element of rawEmbeddings: the erase shifts the elements before
// the entry is copied.
void Speaker::addRawEmbedding(const RawEmbedding &entry)
{
    if (!passesNormTest(entry.embedding))
        return;
    if (rawEmbeddings.size() >= maxRawEmbeddings)
        rawEmbeddings.erase(rawEmbeddings.begin());
    rawEmbeddings.push_back(entry);
    recalculateMainEmbedding();
}

void Speaker::recalculateMainEmbedding()
{
    // With no usable history the present main embedding stays, so a speaker created with an
    // embedding alone keeps it, as does one whose last raw entry was removed.
    if (rawEmbeddings.empty() || rawEmbeddings.front().embedding.empty())
        return;
    const size_t dimension = rawEmbeddings.front().embedding.size();
    std::vector<float> sum(dimension, 0.0f);
    int count = 0;
    for (const RawEmbedding &entry : rawEmbeddings) {
        if (entry.embedding.size() != dimension)
            continue;
        for (size_t i = 0; i < dimension; ++i)
            sum[i] += entry.embedding[i];
        ++count;
    }
    if (count == 0)
        return;
    for (float &value : sum)
        value /= float(count);
    currentEmbedding = std::move(sum);
    updatedAt = SpeakerClock::now();
}

// The duration and the update count stay as they were; just the history and what is derived from
// it change.
std::optional<RawEmbedding> Speaker::removeRawEmbedding(const QUuid &segmentId)
{
    const auto it = std::find_if(rawEmbeddings.begin(), rawEmbeddings.end(),
                                 [&](const RawEmbedding &entry) { return entry.segmentId == segmentId; });
    if (it == rawEmbeddings.end())
        return std::nullopt;
    // Copied out before the erase, which invalidates the iterator.
    RawEmbedding removed = *it;
    rawEmbeddings.erase(it);
    recalculateMainEmbedding();
    return removed;
}

// The other speaker's main embedding is not used, just its raw entries: if both histories are
// empty, this speaker's main embedding remains.
void Speaker::mergeWith(const Speaker &other, const std::optional<QString> &keepName)
{
    std::vector<RawEmbedding> combined = rawEmbeddings;
    combined.insert(combined.end(), other.rawEmbeddings.begin(), other.rawEmbeddings.end());
    if (combined.size() > maxRawEmbeddings) {
        // Newest first, so that the resize drops the oldest entries of the two speakers together.
        std::stable_sort(combined.begin(), combined.end(),
                         [](const RawEmbedding &a, const RawEmbedding &b) { return a.timestamp > b.timestamp; });
        combined.resize(maxRawEmbeddings);
    }
    rawEmbeddings = std::move(combined);
    duration += other.duration;
    if (keepName)
        name = *keepName;
    recalculateMainEmbedding();
    // recalculateMainEmbedding sets the date only when it forms a mean, so it is set here for a
    // merge without history too.
    updatedAt = SpeakerClock::now();
    // A fresh speaker counts as 1, so merging two fresh ones gives 2.
    updateCount = saturatingAdd(updateCount, other.updateCount);
}

nlohmann::ordered_json Speaker::toJson() const
{
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["id"] = id.toStdString();
    out["name"] = name.toStdString();
    out["currentEmbedding"] = currentEmbedding;
    out["duration"] = duration;
    out["createdAt"] = referenceDateSeconds(createdAt);
    out["updatedAt"] = referenceDateSeconds(updatedAt);
    out["updateCount"] = updateCount;
    nlohmann::ordered_json history = nlohmann::ordered_json::array();
    for (const RawEmbedding &entry : rawEmbeddings)
        history.push_back(entry.toJson());
    out["rawEmbeddings"] = std::move(history);
    return out;
}

Speaker Speaker::fromJson(const nlohmann::json &object)
{
    Speaker speaker(text(object, "id"), text(object, "name"), floats(object, "currentEmbedding"),
                    float(number(object, "duration")), date(object, "createdAt"), date(object, "updatedAt"));
    const json &count = member(object, "updateCount");
    // Without this test the library would cut 2.7 down to 2 and wrap an unsigned value above the
    // 64-bit signed maximum to a negative count. Negative integers are accepted.
    if (!count.is_number_integer() ||
        (count.is_number_unsigned() && count.get<uint64_t>() > uint64_t(std::numeric_limits<int64_t>::max())))
        throw json::type_error::create(302, "'updateCount' must be an integer", &count);
    speaker.updateCount = count.get<int64_t>();
    const json &history = member(object, "rawEmbeddings");
    if (!history.is_array())
        throw json::type_error::create(302, "'rawEmbeddings' must be an array", &history);
    // Appended directly, because addRawEmbedding would replace the stored main embedding and
    // updatedAt with newly derived ones.
    for (const json &entry : history)
        speaker.rawEmbeddings.push_back(RawEmbedding::fromJson(entry));
    return speaker;
}

} // namespace sonavex
