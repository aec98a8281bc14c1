/*
 * Exercises PowerModeManager over an in-memory settings store: which configuration answers for an
 * address or an application, how list edits change order and content, and what a new manager reads
 * back. The fixture keeps one settings object for a whole test while restart() replaces only the
 * manager, so a value seen after restart() has come through the stored data. Configurations are
 * built by the two helpers below or in place, handed to the manager, then looked up again by
 * address, application, id or list position.
 */
#include "Platform/Settings.h"
#include "Models/SettingsSchema.h"
#include "PowerMode/PowerModeManager.h"

#include <gtest/gtest.h>

using namespace talvoro;

namespace {

// The trigger list is assigned even when no addresses are given, so urlConfigs then holds an empty
// list instead of being unset.
PowerModeConfig withURLs(const QString &name, QStringList urls, bool enabled = true)
{
    PowerModeConfig config{.name = name, .emoji = "🌐", .isEnabled = enabled};
    QList<URLConfig> triggers;
    for (const QString &url : urls)
        triggers.append(URLConfig{.url = url});
    config.urlConfigs = triggers;
    return config;
}

// The one string serves as both identifier and display name, which is enough here because lookups
// go by the identifier.
PowerModeConfig withApp(const QString &name, const QString &app, bool enabled = true)
{
    PowerModeConfig config{.name = name, .emoji = "💻", .isEnabled = enabled};
    config.appConfigs = QList<AppConfig>{AppConfig{.bundleIdentifier = app, .appName = app}};
    return config;
}

struct Store : ::testing::Test {
    // Declared before the manager, which is built from a reference to it: members are constructed
    // in this order and destroyed in reverse, so the settings outlive the manager.
    std::unique_ptr<platform::Settings> settings = platform::Settings::makeInMemory();
    std::unique_ptr<PowerModeManager> store = std::make_unique<PowerModeManager>(*settings);

    // Stands for a new process. The new manager is constructed, and so loads from the settings,
    // before the assignment destroys the old one.
    void restart() { store = std::make_unique<PowerModeManager>(*settings); }
    QStringList names() const
    {
        QStringList list;
        for (const auto &c : store->configurations())
            list << c.name;
        return list;
    }
};

} // namespace

TEST(PowerModeURLs, CleaningAndWebsiteMatchingByTable)
{
    struct Case {
        const char *trigger;
        const char *url;
        bool matches;
    };
    // A trigger matches when its cleaned text occurs in the cleaned address. "github.com/" is not
    // contained in "github.com" but is in "github.com/talvoro/issues". A trigger that cleans to
    // nothing has to match nothing, although an empty text is contained in every string.
    const Case cases[] = {
        {"github.com", "https://www.GitHub.com/ ", true}, // scheme, www., case, blanks
        {"https://github.com", "http://github.com/pulls", true},
        {"github.com/", "https://github.com", false}, // trailing "/" in the trigger
        {"github.com/", "https://github.com/talvoro/issues", true},
        {"github.com/talvoro", "github.com", false},        // the URL must contain the trigger
        {"mail", "https://mail.google.com/mail/u/0", true}, // any part of the address
        {"docs.google.com", "https://a.com/?next=https://www.docs.google.com", true}, // removed anywhere
        {"https://", "https://example.com", false},                                   // empty after cleaning
        {"www.", "https://example.com", false},
        {"   ", "https://example.com", false},
    };
    for (const Case &c : cases) {
        // New settings for each row, so a trigger from an earlier row cannot produce the match.
        auto settings = platform::Settings::makeInMemory();
        PowerModeManager store(*settings);
        store.addConfiguration(withURLs("Web", {QString::fromUtf8(c.trigger)}));
        EXPECT_EQ(store.getConfigurationForURL(QString::fromUtf8(c.url)).has_value(), c.matches)
            << c.trigger << " vs " << c.url;
    }
    // Lower-casing covers the path too, while the query and fragment stay in the text that
    // triggers are searched in.
    EXPECT_EQ(PowerModeManager::cleanURL(" HTTPS://WWW.Example.com/Path?q=1#x "),
              QStringLiteral("example.com/path?q=1#x"));
    // Other schemes, the port and a trailing slash are kept.
    EXPECT_EQ(PowerModeManager::cleanURL("ftp://host:8080/"), QStringLiteral("ftp://host:8080/"));
}

TEST_F(Store, FirstEnabledInListOrderWinsAndMovesChangeTheWinner)
{
    // All three triggers occur in the address used below, so list position and the enabled flag
    // decide, not the length of the match.
    store->addConfiguration(withURLs("Short", {"github.com"}));
    store->addConfiguration(withURLs("Long", {"github.com/talvoro/issues"}));
    store->addConfiguration(withURLs("Off", {"github"}, false));
    EXPECT_EQ(store->getConfigurationForURL("https://github.com/talvoro/issues")->name, QStringLiteral("Short"));
    // Takes the entry at index 1 to the front, giving Long, Short, Off.
    store->moveConfigurations({1}, 0);
    EXPECT_EQ(names(), (QStringList{"Long", "Short", "Off"}));
    EXPECT_EQ(store->getConfigurationForURL("https://github.com/talvoro/issues")->name, QStringLiteral("Long"));
    // A disabled configuration never matches but still counts elsewhere.
    store->removeConfiguration(store->configurations().at(0).id);
    // The first removal shifted Short to index 0, so the same call now removes it and leaves Off.
    store->removeConfiguration(store->configurations().at(0).id);
    // The address equals the trigger of Off, so only its disabled state can prevent a match.
    EXPECT_FALSE(store->getConfigurationForURL("github").has_value());
    EXPECT_EQ(store->getAllAvailableConfigurations().size(), 1);
}

TEST_F(Store, ApplicationMatchingIsExactAndDefaultNeedsEnabled)
{
    store->addConfiguration(withApp("Editor", "org.gnome.TextEditor"));
    store->addConfiguration(withApp("Term", "kitty", false));
    EXPECT_EQ(store->getConfigurationForApp("org.gnome.TextEditor")->name, QStringLiteral("Editor"));
    // Identifiers are compared with their letter case, unlike addresses.
    EXPECT_FALSE(store->getConfigurationForApp("org.gnome.texteditor").has_value());
    EXPECT_FALSE(store->getConfigurationForApp("kitty").has_value());

    const QUuid term = store->configurations().at(1).id;
    store->setAsDefault(term);
    EXPECT_TRUE(store->hasDefaultConfiguration());
    EXPECT_FALSE(store->getDefaultConfiguration().has_value()); // the default is disabled
    // Enabling keeps the default mark, so the lookup that gave nothing a moment ago now finds
    // Term.
    store->enableConfiguration(term);
    EXPECT_EQ(store->getDefaultConfiguration()->name, QStringLiteral("Term"));

    // An unknown id still clears the mark Term held; the call is not ignored.
    store->setAsDefault(QUuid::createUuid()); // not in the list
    EXPECT_FALSE(store->hasDefaultConfiguration());
    restart();
    EXPECT_FALSE(store->hasDefaultConfiguration()); // and that was saved
}

TEST_F(Store, ListOperationsSaveOnlyWhenTheyChangeSomething)
{
    PowerModeConfig mail = withApp("Mail", "thunderbird");
    store->addConfiguration(mail);
    // Baseline for the calls that must leave the stored bytes as they are.
    const QByteArray saved = settings->dataValue(settings::powerModeConfigurations);

    // The copy carries the id of mail, so only the name differs.
    PowerModeConfig clash = mail;
    clash.name = "Other";
    store->addConfiguration(clash); // same id: kept as stored
    EXPECT_EQ(store->configurations().first().name, QStringLiteral("Mail"));
    PowerModeConfig stranger = withApp("Stranger", "x");
    store->updateConfiguration(stranger); // not in the list: not added
    store->enableConfiguration(stranger.id);
    store->addAppConfig(AppConfig{.bundleIdentifier = "y"}, stranger);
    EXPECT_EQ(store->configurations().size(), 1);
    EXPECT_EQ(settings->dataValue(settings::powerModeConfigurations), saved);

    // The local mail is never refreshed and serves only to identify the entry: its one application
    // plus the two additions below makes three in the stored configuration.
    store->addURLConfig(URLConfig{.url = "mail.example.com"}, mail);
    AppConfig second{.bundleIdentifier = "evolution", .appName = "Evolution"};
    store->addAppConfig(second, mail);
    store->addAppConfig(second, mail); // no duplicate check
    EXPECT_EQ(store->getConfiguration(mail.id)->appConfigs->size(), 3);
    // Both copies of second share one id, so one call takes three down to one, the original
    // thunderbird.
    store->removeAppConfig(second, mail); // every trigger with that id
    EXPECT_EQ(store->getConfiguration(mail.id)->appConfigs->size(), 1);

    restart();
    ASSERT_EQ(store->configurations().size(), 1);
    EXPECT_EQ(store->configurations().first().urlConfigs->first().url, QStringLiteral("mail.example.com"));
    EXPECT_TRUE(store->isEmojiInUse("💻"));
    // The emoji is compared as exact text, so a trailing blank makes it a different one.
    EXPECT_FALSE(store->isEmojiInUse("💻 "));
}

TEST_F(Store, MovesKeepRelativeOrderLikeAListMove)
{
    for (const char *n : {"A", "B", "C", "D", "E"})
        store->addConfiguration(PowerModeConfig{.name = n});
    // The destination counts positions before anything is taken out. A and C leave B, D, E; index
    // 4 less the two removed before it is 2, so they land between D and E.
    store->moveConfigurations({0, 2}, 4);
    EXPECT_EQ(names(), (QStringList{"B", "D", "A", "C", "E"}));
    store->moveConfigurations({4}, 0);
    EXPECT_EQ(names(), (QStringList{"E", "B", "D", "A", "C"}));
    // The list size is a valid destination and means the end.
    store->moveConfigurations({0}, 5);
    EXPECT_EQ(names(), (QStringList{"B", "D", "A", "C", "E"}));
    restart();
    EXPECT_EQ(names(), (QStringList{"B", "D", "A", "C", "E"}));
}

// The active configuration is the running dictation's: never stored, none after a restart,
// and an id an earlier version stored (for a configuration that exists or one that is gone)
// is removed at the start.
TEST_F(Store, TheActiveConfigurationIsNeverStoredAndAStoredOneGoesAtTheStart)
{
    PowerModeConfig chat = withApp("Chat", "slack");
    store->addConfiguration(chat);
    store->setActiveConfiguration(chat);
    EXPECT_EQ(store->currentActiveConfiguration()->name, QStringLiteral("Chat"));
    EXPECT_FALSE(settings->contains(settings::activeConfigurationId));
    restart();
    EXPECT_FALSE(store->currentActiveConfiguration().has_value());

    // One id that is in the list and one that is not; both have to go.
    for (const QUuid &id : {chat.id, QUuid::createUuid()}) {
        settings->setString(settings::activeConfigurationId, id.toString(QUuid::WithoutBraces).toUpper());
        // Constructing the manager is the only step between writing the id and the checks, so the
        // constructor does the removal.
        restart();
        EXPECT_FALSE(store->currentActiveConfiguration().has_value());
        EXPECT_FALSE(settings->contains(settings::activeConfigurationId));
    }
}

TEST_F(Store, UnreadableStoredListIsIgnoredThenKeptAsideOnTheFirstSave)
{
    // "nope" is not a valid id, so the list cannot be decoded and the manager starts empty.
    settings->setData(settings::powerModeConfigurations, R"([{"id":"nope","name":"x"}])");
    restart();
    EXPECT_TRUE(store->configurations().isEmpty());
    // Loading alone must not overwrite the data; the bytes are still under their own key.
    EXPECT_EQ(settings->dataValue(settings::powerModeConfigurations), QByteArray(R"([{"id":"nope","name":"x"}])"));
    store->addConfiguration(PowerModeConfig{.name = "New"});
    // The save that replaces the list first moves the old bytes to a second key, so they are not
    // lost.
    EXPECT_EQ(settings->dataValue(settings::powerModeConfigurationsUnreadable), QByteArray(R"([{"id":"nope","name":"x"}])"));
    restart();
    EXPECT_EQ(names(), QStringList{"New"});
}

TEST_F(Store, ShortcutsActivateByIdAmongEnabledOnes)
{
    store->addConfiguration(PowerModeConfig{.name = "A"});
    store->addConfiguration(PowerModeConfig{.name = "Off", .isEnabled = false});
    store->addConfiguration(PowerModeConfig{.name = "B"});
    // Positions here count enabled entries only: with Off skipped, B is at 1 although it is at 2
    // in the full list.
    const QList<QUuid> ids = store->enabledConfigurationIds();
    ASSERT_EQ(ids.size(), 2);
    EXPECT_EQ(store->getConfiguration(ids.at(1))->name, QStringLiteral("B"));
}
