/*
 * Checks which power mode configuration is found for the application in front, and how a browser's
 * address is read on the way. In the ActiveWindow fixture, fakes supply the front application and
 * the browser tab; BrowserURLService reads through them, and ActiveWindowService combines its
 * answer with the stored configurations. A test sets the fakes, calls apply and compares the
 * recorded names. The last test puts the same fakes under a BrowserURLService of its own.
 */
#include "Platform/BrowserTabReader.h"
#include "Platform/FrontApplication.h"
#include "Platform/Log.h"
#include "Platform/NotificationCenter.h"
#include "Platform/Settings.h"
#include "PowerMode/BrowserURLService.h"
#include "PowerMode/PowerModeManager.h"
#include "PowerMode/PowerModeSettingsAccess.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

using namespace talvoro;
using platform::BrowserTabResult;
using platform::RunningApplication;

namespace {

// The configurations found, by name.
struct Found {
    // apply adds a name for each configuration found and nothing when there is none. Clear the
    // list between cases, or the earlier names stay in it.
    QStringList begun;
};

// Collects messages of level Error and above as "category: message" while it lives. The logger has
// one sink, which holds a pointer to this object: do not copy or move it, keep one at a time, and
// let the destructor take the sink out before the lines are gone.
struct LogLines {
    QStringList lines;
    LogLines()
    {
        platform::Logger::setSinkFunction(
            [this](platform::LogLevel level, const QString &, const QString &category, const QString &message) {
                if (level >= platform::LogLevel::Error)
                    lines << category + ": " + message;
            });
    }
    ~LogLines() { platform::Logger::setSinkFunction({}); }
};

// Builds an application whose name and window class equal its identifier and whose title derives
// from it: "chromium" gets the title "chromium window".
RunningApplication app(const QString &id, qint64 pid = 4242)
{
    return RunningApplication{.bundleIdentifier = id,
                              .localizedName = id,
                              .processIdentifier = pid,
                              .windowClass = id,
                              .windowTitle = id + QStringLiteral(" window")};
}

// The order of the members matters: the store refers to the settings, and the service to the store
// and the URL service, so each is declared after what it uses. The log comes last, so it is also
// the first to go.
struct ActiveWindow : ::testing::Test {
    std::unique_ptr<platform::Settings> settings = platform::Settings::makeInMemory();
    platform::NotificationCenter center;
    PowerModeManager store{*settings};
    Found sessions;
    std::shared_ptr<platform::FakeFrontApplicationSource> front =
        std::make_shared<platform::FakeFrontApplicationSource>();
    std::shared_ptr<platform::FakeBrowserTabReader> tabs = std::make_shared<platform::FakeBrowserTabReader>();
    BrowserURLService urls{tabs, front};
    ActiveWindowService service{front, store, urls};
    LogLines log;

    void SetUp() override
    {
        // Three kinds of trigger: a website, two applications, and a default without any trigger.
        // Chromium is deliberately in none of them, so only an address can match it.
        PowerModeConfig site{.name = "GitHub"};
        site.urlConfigs = QList<URLConfig>{URLConfig{.url = "github.com"}};
        PowerModeConfig browser{.name = "Browsing"};
        browser.appConfigs = QList<AppConfig>{AppConfig{.bundleIdentifier = "firefox", .appName = "Firefox"},
                                              AppConfig{.bundleIdentifier = "google-chrome", .appName = "Chrome"}};
        PowerModeConfig fallback{.name = "Fallback", .isDefault = true};
        store.addConfiguration(site);
        store.addConfiguration(browser);
        // Added last, so it stands at index 2, where a later test looks it up to disable it.
        store.addConfiguration(fallback);
    }

    // Finding one changes nothing: no setting, no active configuration.
    void apply()
    {
        const QStringList keys = settings->keys();
        // waitFor turns the event loop until the coroutine has finished, so the result is there on
        // the next line.
        const auto found = QCoro::waitFor(service.configurationForCurrentApp());
        if (found)
            sessions.begun << found->name;
        EXPECT_EQ(settings->keys(), keys);
        EXPECT_FALSE(store.hasActiveConfiguration());
    }
};

// Runs a task to its end on this thread (its value need not be default-constructible).
template<typename T>
T finish(QCoro::Task<T> task)
{
    // The optional stays empty until the task delivers, so T needs no default value. The callback
    // runs in the context of the application object, which therefore has to exist.
    std::optional<T> result;
    QCoro::connect(std::move(task), QCoreApplication::instance(), [&](T value) { result.emplace(std::move(value)); });
    // Stops as soon as there is a value and makes at most 1000 passes of up to 5 ms each.
    for (int i = 0; i < 1000 && !result; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return std::move(*result);
}

} // namespace

TEST_F(ActiveWindow, ChoosesWebsiteThenApplicationThenDefault)
{
    struct Case {
        const char *name;
        std::optional<QString> frontId;
        BrowserTabResult tab;
        QString expect; // the configuration found
        int reads;
    };
    using S = BrowserTabResult::Status;
    const Case cases[] = {
        {"website wins over the browser's app trigger",
         "firefox",
         {S::ok, " https://www.github.com/x \n", {}},
         "GitHub",
         1},
        {"unmatched tab: the browser's app trigger", "firefox", {S::ok, "https://example.org", {}}, "Browsing", 1},
        {"failed lookup: app trigger still applies", "google-chrome", {S::timedOut, {}, {}}, "Browsing", 1},
        {"empty address: app trigger", "google-chrome", {S::ok, "  ", {}}, "Browsing", 1},
        {"browser without app trigger, tab matches", "chromium", {S::ok, "github.com", {}}, "GitHub", 1},
        {"not a browser: no lookup, default", "org.gnome.TextEditor", {S::ok, "github.com", {}}, "Fallback", 0},
        {"case differs from a browser id: no lookup", "Firefox", {S::ok, "github.com", {}}, "Fallback", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture is shared by all cases, so names and read count start afresh for each.
        sessions.begun.clear();
        tabs->reads = 0;
        tabs->result = c.tab;
        front->front = app(*c.frontId);
        apply();
        EXPECT_EQ(tabs->reads, c.reads);
        EXPECT_EQ(sessions.begun, QStringList{c.expect});
        EXPECT_EQ(service.currentApplicationIdentifier(), *c.frontId);
    }
    // The last two cases read no tab, so these values are still those of the Chromium case, with
    // the process id that app() gives by default.
    EXPECT_EQ(tabs->lastProcessId, 4242);
    EXPECT_EQ(tabs->lastTimeLimit, BrowserURLService::defaultTimeLimit);
    EXPECT_EQ(tabs->lastWindowTitle, QStringLiteral("chromium window")); // picks the front window's frame
}

// A failed tab lookup does not end the search: the application trigger still finds "Browsing". The
// error is logged a single time, with the browser's display name in place of the identifier
// "google-chrome".
TEST_F(ActiveWindow, AFailedLookupLogsOnceNamingTheBrowser)
{
    tabs->result = {BrowserTabResult::Status::failed, {}, "no document"};
    front->front = app("google-chrome");
    apply();
    // Keeps the lines that contain this category, so errors from elsewhere do not disturb the
    // count.
    const QStringList detection = log.lines.filter("browser.detection");
    ASSERT_EQ(detection.size(), 1);
    EXPECT_TRUE(detection.first().contains("❌ Failed to get URL from Google Chrome: "))
        << detection.first().toStdString();
    EXPECT_EQ(sessions.begun, QStringList{"Browsing"});
}

TEST_F(ActiveWindow, NoFrontApplicationOrNoMatchChangesNothing)
{
    front->front = app("kitty");
    // Index 2 is the default configuration. Without it nothing fits "kitty", which is neither a
    // browser nor in an application list.
    store.disableConfiguration(store.configurations().at(2).id); // no default any more
    apply();
    EXPECT_TRUE(sessions.begun.isEmpty());
    EXPECT_FALSE(store.currentActiveConfiguration().has_value());
    EXPECT_EQ(service.currentApplicationIdentifier(), QStringLiteral("kitty"));

    // No front application and one with an empty identifier have the same outcome: nothing is
    // found, and the identifier seen before is kept.
    front->front.reset();
    apply();
    front->front = app(QString());
    apply();
    // The list is not cleared in this test, so this covers all three calls.
    EXPECT_TRUE(sessions.begun.isEmpty());
    EXPECT_EQ(service.currentApplicationIdentifier(), QStringLiteral("kitty")); // the last one seen
}

TEST(BrowserURL, TableAndOutcomes)
{
    EXPECT_EQ(BrowserInfo::allCases().size(), 9);
    EXPECT_EQ(BrowserInfo::forBundleIdentifier("chromium-browser"), BrowserType::chromium);
    EXPECT_EQ(BrowserInfo::forBundleIdentifier("org.mozilla.firefox"), BrowserType::firefox);
    // Identifiers are compared with their letter case, so "Chromium" is no browser although
    // "chromium" is.
    EXPECT_FALSE(BrowserInfo::forBundleIdentifier("Chromium").has_value());

    auto front = std::make_shared<platform::FakeFrontApplicationSource>();
    auto tabs = std::make_shared<platform::FakeBrowserTabReader>();
    BrowserURLService service(tabs, front);
    using S = BrowserTabResult::Status;
    struct Case {
        const char *name;
        QList<RunningApplication> running;
        BrowserTabResult tab;
        // Each case sets either the address or the error, and the loop picks its checks by whether
        // an address is given.
        std::optional<QString> url;
        std::optional<BrowserURLError> error;
        int reads;
    };
    // All cases ask for Vivaldi, which counts as running under "vivaldi-stable" and under
    // "vivaldi". When it is not running, the tab must stay unread, hence the 0. An address of
    // blanks only is a failure, not an empty success.
    const Case cases[] = {
        {"not running: no read", {app("kitty")}, {S::ok, "x", {}}, {}, BrowserURLError::browserNotRunning, 0},
        {"letter case counts for running",
         {app("Vivaldi-stable")},
         {S::ok, "x", {}},
         {},
         BrowserURLError::browserNotRunning,
         0},
        {"trimmed, case kept",
         {app("vivaldi-stable")},
         {S::ok, "  https://Example.com/Error\n", {}},
         QStringLiteral("https://Example.com/Error"), {}, 1},
         {"blank output", {app("vivaldi-stable")}, {S::ok, " \n ", {}}, {}, BrowserURLError::executionFailed, 1},
         {"no accessibility bus",
          {app("vivaldi-stable")},
          {S::noAccessibilityBus, {}, {}},
          {},
          BrowserURLError::scriptNotFound,
          1},
         {"not on the bus",
          {app("vivaldi-stable")},
          {S::applicationNotFound, {}, {}},
          {},
          BrowserURLError::executionFailed,
          1},
         {"time limit", {app("vivaldi")}, {S::timedOut, {}, {}}, {}, BrowserURLError::executionFailed, 1},
        };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The service looks for the browser in the list of running applications; no front
        // application is set in this test.
        front->running = c.running;
        tabs->result = c.tab;
        tabs->reads = 0;
        const auto result = finish(service.getCurrentURL(BrowserType::vivaldi));
        EXPECT_EQ(tabs->reads, c.reads);
        if (c.url) {
            ASSERT_TRUE(result);
            EXPECT_EQ(result.value(), *c.url);
        } else {
            // Has to stop the test on a success, because there would be no error to compare on the
            // next line.
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error(), *c.error);
        }
    }
}
