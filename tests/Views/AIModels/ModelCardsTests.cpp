/*
 * Checks the functions behind the model cards on plain values: which card a model gets, which
 * models a filter tab lists and in what order, what a card shows for its flags, and how a rating
 * becomes dots, a colour and a text. Models come either from the predefined list, looked up by
 * name, or are built by small helpers with fixed filler data. Expected results mostly stand in
 * tables that a loop runs through, so a new case is a new row. The tests share no state and can
 * run in any order.
 */
#include "Models/PredefinedModels.h"
#include "Views/AIModels/ModelCards.h"

#include <gtest/gtest.h>

using namespace talvoro;
using namespace talvoro::views;

namespace {

// Compares the exact name, case included, and returns a copy of the first match. The table below
// dereferences the result at once, so a name used there has to be in the predefined list.
std::optional<TranscriptionModel> builtIn(const QString &name)
{
    for (const auto &model : PredefinedModels::predefinedModels())
        if (model.name() == name)
            return model;
    return std::nullopt;
}

// Draws a new random id on every call, so two calls with one name give models with different ids.
// A test that wants to find its model again keeps the value it made.
CustomCloudModel custom(const QString &name)
{
    return CustomCloudModel(QUuid::createUuid(), name, QStringLiteral("Custom ") + name, QStringLiteral("d"),
                            QStringLiteral("https://api.example.com/v1"), QStringLiteral("k"), QStringLiteral("m"));
}

// Everything but the provider is fixed, so a different card kind can come from the provider alone.
CloudModel cloudWith(ModelProvider provider)
{
    return CloudModel(QStringLiteral("odd"), QStringLiteral("Odd"), QStringLiteral("d"), provider, 0.5, 0.5, true,
                      {{QStringLiteral("en"), QStringLiteral("English")}});
}

// Keeps the order of the list, so comparing the result checks both which models are there and
// where they stand.
QStringList names(const QList<TranscriptionModel> &models)
{
    QStringList list;
    for (const auto &model : models)
        list << model.name();
    return list;
}

} // namespace

TEST(ModelCards, EachProviderAndKindGetsItsCardAndAMismatchNone)
{
    // Imported, custom and cloud models convert to TranscriptionModel here, so one table covers
    // all of them.
    const struct {
        TranscriptionModel model;
        ModelCardKind kind;
    } cases[] = {
        {*builtIn(QStringLiteral("ggml-base.en")), ModelCardKind::whisper},
        {ImportedLocalModel(QStringLiteral("my-finetune")), ModelCardKind::imported},
        {*builtIn(QStringLiteral("parakeet-tdt-0.6b-v3")), ModelCardKind::parakeet},
        {*builtIn(QStringLiteral("apple-speech")), ModelCardKind::native},
        {*builtIn(QStringLiteral("whisper-large-v3-turbo")), ModelCardKind::cloud},
        {*builtIn(QStringLiteral("scribe_v1")), ModelCardKind::cloud},
        {*builtIn(QStringLiteral("nova-2")), ModelCardKind::cloud},
        {*builtIn(QStringLiteral("voxtral-mini-latest")), ModelCardKind::cloud},
        {*builtIn(QStringLiteral("gemini-2.5-pro")), ModelCardKind::cloud},
        {custom(QStringLiteral("mine")), ModelCardKind::custom},
        // A cloud model value made with a provider that is not a speech service.
        {cloudWith(ModelProvider::custom), ModelCardKind::none},
        {cloudWith(ModelProvider::local), ModelCardKind::none},
        {cloudWith(ModelProvider::parakeet), ModelCardKind::none},
        {cloudWith(ModelProvider::nativeApple), ModelCardKind::none},
    };
    // The model's name goes into the failure message because the rows share one assertion line.
    for (const auto &c : cases)
        EXPECT_EQ(cardKind(c.model), c.kind) << c.model.name().toStdString();
}

TEST(ModelCards, FilterTabsListTheirModelsInOrder)
{
    // A raw value is the tab's title and is matched with its case: "Cloud" finds the tab, "cloud"
    // finds none.
    EXPECT_EQ(modelFilterFromRawValue(QStringLiteral("Cloud")), ModelFilter::cloud);
    EXPECT_FALSE(modelFilterFromRawValue(QStringLiteral("cloud")));
    EXPECT_EQ(rawValue(allModelFilters().first()), QStringLiteral("Recommended"));

    QList<TranscriptionModel> all = PredefinedModels::predefinedModels();
    EXPECT_EQ(names(filteredModels(all, ModelFilter::recommended)),
              (QStringList{"ggml-base.en", "ggml-large-v3-turbo-q5_0", "ggml-large-v3-turbo", "whisper-large-v3-turbo"}));

    // A custom model of a recommended name sits at that name's place, after the built-in one.
    const CustomCloudModel namedLikeBase = custom(QStringLiteral("ggml-base.en"));
    // The three additions go after the built-in models. The order matters for the checks on what
    // comes last and on what follows the built-in model of the same name.
    all << namedLikeBase << custom(QStringLiteral("other")) << ImportedLocalModel(QStringLiteral("imported"));
    const auto recommended = filteredModels(all, ModelFilter::recommended);
    // Four built-in models plus the custom one called "ggml-base.en" make five; "other" and
    // "imported" carry no recommended name. The test stops here on another size, because the next
    // lines index the list.
    ASSERT_EQ(recommended.size(), 5);
    // Both first entries have the same name, so the type tells them apart: as<LocalModel>() gives
    // a pointer for the built-in one.
    EXPECT_EQ(recommended[0].as<LocalModel>() != nullptr, true);
    EXPECT_EQ(recommended[1], TranscriptionModel(namedLikeBase));

    const QStringList local = names(filteredModels(all, ModelFilter::local));
    EXPECT_EQ(local.first(), QStringLiteral("parakeet-tdt-0.6b-v2"));
    // Goes through all tabs, not just Local, so the model cannot turn up under another one.
    for (ModelFilter filter : allModelFilters())
        EXPECT_FALSE(names(filteredModels(all, filter)).contains(QStringLiteral("apple-speech")))
            << "no system recogniser on Linux";
    EXPECT_TRUE(local.contains(QStringLiteral("parakeet-tdt-0.6b-v2")));
    EXPECT_EQ(local.last(), QStringLiteral("imported"));
    // The custom models are in the same input but must stay out of this tab, although they are
    // cloud models too.
    EXPECT_EQ(names(filteredModels(all, ModelFilter::cloud)),
              (QStringList{"whisper-large-v3-turbo", "scribe_v1", "nova-2", "nova-3-medical", "voxtral-mini-latest",
                           "gemini-2.5-pro", "gemini-2.5-flash"}));
    EXPECT_EQ(names(filteredModels(all, ModelFilter::custom)), (QStringList{"ggml-base.en", "other"}));
}

TEST(ModelCards, WhatEachCardShowsForItsFlags)
{
    using K = ModelCardKind;
    using B = CardBadge;
    using C = CardControl;
    // current, downloaded, downloading, warming, configured -> badge, control, menu, progress
    const struct {
        K kind;
        // The same flags can mean different things by kind: downloaded and warming gives the
        // warming control on a whisper card, but setAsDefault on a Parakeet card.
        CardFlags flags;
        // Being current decides badge and control even without a file or a key. The menu still
        // depends on those: a current whisper model has it with its file and lacks it without,
        // while a custom model has it in both of its rows.
        CardLook look;
    } cases[] = {
        // The whisper card's six states.
        {K::whisper, {false, false, false, true, false}, {B::none, C::download, false, false}},
        {K::whisper, {false, false, true, false, false}, {B::none, C::download, false, true}},
        {K::whisper, {false, true, true, false, false}, {B::downloaded, C::setAsDefault, true, true}},
        {K::whisper, {false, true, false, true, false}, {B::downloaded, C::warming, true, false}},
        {K::whisper, {true, true, false, true, false}, {B::defaultModel, C::defaultModel, true, false}},
        {K::whisper, {true, false, false, false, false}, {B::defaultModel, C::defaultModel, false, false}},
        {K::imported, {false, true, false, false, false}, {B::imported, C::setAsDefault, true, false}},
        {K::imported, {false, false, false, false, false}, {B::none, C::none, false, false}},
        {K::imported, {true, false, false, false, false}, {B::defaultModel, C::defaultModel, false, false}},
        // No system recogniser on this platform: nothing to make the default.
        {K::native, {false, false, false, false, false}, {B::builtIn, C::none, false, false}},
        {K::native, {true, false, false, false, false}, {B::defaultModel, C::defaultModel, false, false}},
        // Parakeet: no warm-up, the bar follows the download alone.
        {K::parakeet, {false, false, true, true, false}, {B::none, C::download, false, true}},
        {K::parakeet, {false, true, false, true, false}, {B::downloaded, C::setAsDefault, true, false}},
        {K::parakeet, {true, false, false, false, false}, {B::defaultModel, C::defaultModel, false, false}},
        {K::cloud, {false, false, false, false, false}, {B::setupRequired, C::configure, false, false}},
        {K::cloud, {false, false, false, false, true}, {B::configured, C::setAsDefault, true, false}},
        {K::cloud, {true, false, false, false, false}, {B::defaultModel, C::defaultModel, false, false}},
        {K::cloud, {true, false, false, false, true}, {B::defaultModel, C::defaultModel, true, false}},
        {K::custom, {false, false, false, false, false}, {B::custom, C::setAsDefault, true, false}},
        {K::custom, {true, false, false, false, false}, {B::defaultModel, C::defaultModel, true, false}},
    };
    int row = 0;
    for (const auto &c : cases)
        EXPECT_EQ(cardLook(c.kind, c.flags), c.look) << "row " << row++;
    EXPECT_EQ(badgeText(B::setupRequired), QStringLiteral("Setup Required"));
    EXPECT_EQ(badgeStyle(B::builtIn), QStringLiteral("blue"));
}

TEST(ModelCards, RatingsAsDotsColoursAndOneDecimal)
{
    // Two points make one dot, rounded down and held between 0 and 5: 9.5 / 2 = 4.75 gives 4, -1
    // gives 0 and 12 gives 5. The text is not held to the range, so 12 still reads "12.0".
    const struct {
        double value;
        int dots;
        const char *colour;
        const char *text;
    } cases[] = {
        {9.5, 4, "green", "9.5"},  {10, 5, "green", "10.0"},  {8, 4, "green", "8.0"}, {7.9, 3, "yellow", "7.9"},
        {7.5, 3, "yellow", "7.5"}, {5, 2, "orange", "5.0"},    {3, 1, "red", "3.0"},  {1.9, 0, "red", "1.9"},
        {0, 0, "red", "0.0"},      {-1, 0, "red", "-1.0"},     {12, 5, "red", "12.0"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(rating::filledDots(c.value), c.dots) << c.value;
        // The colour is chosen from a fraction, hence the division by ten: 8 becomes 0.8, which is
        // green, and 7.9 is already yellow. 12 becomes 1.2, lies above the green band and comes
        // out red.
        EXPECT_EQ(rating::colorRole(c.value / 10), QLatin1String(c.colour)) << c.value;
        EXPECT_EQ(rating::text(c.value), QLatin1String(c.text));
    }
    // The edges given directly, without a division before them: 0.79 is still below green, and 1.0
    // still belongs to it.
    EXPECT_EQ(rating::colorRole(0.79), QStringLiteral("yellow"));
    EXPECT_EQ(rating::colorRole(1.0), QStringLiteral("green"));
}
