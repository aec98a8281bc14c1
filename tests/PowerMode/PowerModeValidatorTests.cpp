/*
 * Checks which errors stop a configuration from being saved, in what order and with what text, and
 * pins the offered emoji and the configuration type numbers. The rules run against a manager
 * filled with three configurations, one disabled and one without a name; a candidate is validated
 * against these in add or edit mode without being stored.
 */
#include "Platform/Settings.h"
#include "PowerMode/EmojiManager.h"
#include "PowerMode/PowerModeManager.h"
#include "PowerMode/PowerModeValidator.h"

#include <gtest/gtest.h>

using namespace talvoro;

namespace {

// An empty list leaves the matching field unset. The application name is the identifier in
// capitals, so 'SLACK' in an expected text shows that the message uses the name while the
// comparison may use the identifier.
PowerModeConfig config(const QString &name, QStringList apps = {}, QStringList sites = {}, bool enabled = true)
{
    PowerModeConfig c{.name = name, .isEnabled = enabled};
    if (!apps.isEmpty()) {
        // The optional needs a list in it before anything can be appended through the arrow.
        c.appConfigs = QList<AppConfig>();
        for (const QString &app : apps)
            c.appConfigs->append(AppConfig{.bundleIdentifier = app, .appName = app.toUpper()});
    }
    if (!sites.isEmpty()) {
        c.urlConfigs = QList<URLConfig>();
        for (const QString &site : sites)
            c.urlConfigs->append(URLConfig{.url = site});
    }
    return c;
}

} // namespace

TEST(PowerModeValidation, RulesByTable)
{
    auto settings = platform::Settings::makeInMemory();
    PowerModeManager store(*settings);
    const PowerModeConfig work = config("Work", {"slack", "thunderbird"}, {"github.com"});
    store.addConfiguration(work);
    store.addConfiguration(config("Old", {"slack"}, {}, false));
    // The manager accepts an empty name; the validator is what objects. This entry is why an empty
    // candidate name also counts as taken.
    store.addConfiguration(config("", {}, {"GitLab.com"}));
    const PowerModeValidator validator(store);

    struct Case {
        const char *name;
        PowerModeConfig config;
        ConfigurationMode mode;
        QStringList expected; // the errors' texts in order
    };
    // A copy keeps the id, name and triggers of Work. In edit mode the stored Work is left out of
    // the comparison, so neither its name, thunderbird nor github.com is reported, and slack is
    // reported for Old alone.
    PowerModeConfig editedWork = work;
    editedWork.emoji = "🏢";
    // Blankness is judged without the white space, but names are compared as typed: " \n\t" gives
    // one error, while "" also equals the stored empty name and gives two. Disabled configurations
    // take part in the comparison.
    const Case cases[] = {
        {"blank name", config(" \n\t"), ConfigurationMode::add(), {"Power mode name cannot be empty."}},
        {"empty name also taken",
         config(""),
         ConfigurationMode::add(),
         {"Power mode name cannot be empty.", "A power mode with the name '' already exists."}},
        {"letter case differs", config("work"), ConfigurationMode::add(), {}},
        {"trailing space differs", config("Work "), ConfigurationMode::add(), {}},
        {"name of a disabled one",
         config("Old"),
         ConfigurationMode::add(),
         {"A power mode with the name 'Old' already exists."}},
        {"editing itself: only the disabled one's app",
         editedWork,
         ConfigurationMode::edit(work),
         {"The app 'SLACK' is already configured in the 'Old' power mode."}},
        {"app used twice, store order",
         config("New", {"slack"}),
         ConfigurationMode::add(),
         {"The app 'SLACK' is already configured in the 'Work' power mode.",
          "The app 'SLACK' is already configured in the 'Old' power mode."}},
        {"empty name first, then the app",
         config("", {"thunderbird"}),
         ConfigurationMode::add(),
         {"Power mode name cannot be empty.", "A power mode with the name '' already exists.",
          "The app 'THUNDERBIRD' is already configured in the 'Work' power mode."}},
        {"website case differs",
         config("New", {}, {"gitlab.com", "github.com"}),
         ConfigurationMode::add(),
         {"The website 'github.com' is already configured in the 'Work' power mode."}},
        {"own duplicates are not compared", config("Solo", {"kitty", "kitty"}), ConfigurationMode::add(), {}},
    };
    for (const Case &c : cases) {
        QStringList texts;
        for (const auto &error : validator.validateForSave(c.config, c.mode))
            texts << error.localizedDescription();
        // The lists are compared whole, so order counts: name errors come before trigger errors,
        // and one trigger's clashes follow the order of the store.
        EXPECT_EQ(texts, c.expected) << c.name;
    }

    // Gives three errors, empty name, name taken and application taken, so the alert below shows
    // only the first and index 2 is the application.
    const auto errors = validator.validateForSave(config("", {"thunderbird"}), ConfigurationMode::add());
    EXPECT_EQ(PowerModeValidationAlert::message(errors), QStringLiteral("Power mode name cannot be empty."));
    // Without errors the alert falls back to a general text.
    EXPECT_EQ(PowerModeValidationAlert::message({}), QStringLiteral("Please fix the validation errors before saving."));
    EXPECT_EQ(errors.at(2).id(), QStringLiteral("duplicateAppTrigger"));
    EXPECT_EQ(ConfigurationMode::edit(work).title(), QStringLiteral("Edit Power Mode"));
}

// The offered emoji: twenty, in their order, the two with a presentation selector kept whole,
// and the emoji store's built-in set is the same list.
TEST(PowerModeHelpers, CommonEmojisAndConfigurationTypes)
{
    const QStringList &emojis = commonEmojis();
    ASSERT_EQ(emojis.size(), 20);
    EXPECT_EQ(emojis.first(), QStringLiteral("🏢"));
    EXPECT_EQ(emojis.last(), QStringLiteral("🔧"));
    for (int i = 0; i < emojis.size(); ++i) {
        const bool withSelector = i == 8 || i == 11;
        // A single emoji outside the basic plane takes 4 bytes in UTF-8; the two exceptions are a
        // 3-byte symbol plus the 3-byte selector U+FE0F, making 6.
        EXPECT_EQ(emojis.at(i).toUtf8().size(), withSelector ? 6 : 4) << i;
        EXPECT_EQ(emojis.at(i).endsWith(QChar(0xFE0F)), withSelector) << i;
    }
    EXPECT_EQ(emojis.at(8), QString::fromUtf8("\u270F\uFE0F"));
    EXPECT_EQ(emojis.at(11), QString::fromUtf8("\u2699\uFE0F"));
    EXPECT_EQ(EmojiManager::defaultEmojis(), emojis);

    // The numbers themselves are pinned, so reordering the enumerators fails here even though they
    // stay distinct.
    EXPECT_EQ(static_cast<int>(ConfigurationType::application), 0);
    EXPECT_EQ(static_cast<int>(ConfigurationType::website), 1);
    EXPECT_NE(ConfigurationType::application, ConfigurationType::website);
}
