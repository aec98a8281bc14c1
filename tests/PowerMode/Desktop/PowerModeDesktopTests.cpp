#include "Platform/BrowserTabReader.h"
#include "Platform/FrontApplication.h"
#include "Platform/NotificationCenter.h"
#include "Platform/HttpClient.h"
#include "Platform/Settings.h"
#include "PowerMode/BrowserURLService.h"
#include "PowerMode/PowerModeManager.h"
#include "Dictation/LivePowerModeSettings.h"
#include "Services/AIEnhancementService.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <unistd.h>

using namespace talvoro;

namespace {

// Two plain X windows with their own class, on a connection of the test's own.
class TestWindows {
public:
    TestWindows()
        : m_display(XOpenDisplay(nullptr))
    {}
    ~TestWindows()
    {
        if (!m_display)
            return;
        for (Window w : m_windows)
            XDestroyWindow(m_display, w);
        XCloseDisplay(m_display);
    }
    bool isOpen() const { return m_display != nullptr; }
    bool hasWindowManager() const
    {
        Atom check = XInternAtom(m_display, "_NET_SUPPORTING_WM_CHECK", True);
        if (check == 0)
            return false;
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char *data = nullptr;
        const bool found = XGetWindowProperty(m_display, DefaultRootWindow(m_display), check, 0, 1, False, XA_WINDOW,
                                              &type, &format, &count, &after, &data) == Success &&
                           count == 1;
        if (data)
            XFree(data);
        return found;
    }

    Window create(const char *instance, const char *windowClass)
    {
        Window w = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 0, 0, 200, 100, 0, 0, 0xffffff);
        XClassHint hint{const_cast<char *>(instance), const_cast<char *>(windowClass)};
        XSetClassHint(m_display, w, &hint);
        const unsigned long pid = unsigned(getpid());
        XChangeProperty(m_display, w, XInternAtom(m_display, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char *>(&pid), 1);
        XMapWindow(m_display, w);
        XSync(m_display, False);
        m_windows.append(w);
        return w;
    }

    // Asks the window manager to make the window the active one.
    void activate(Window w)
    {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = w;
        event.xclient.message_type = XInternAtom(m_display, "_NET_ACTIVE_WINDOW", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = 2; // from a pager: honoured without a timestamp check
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(m_display, DefaultRootWindow(m_display), False, SubstructureRedirectMask | SubstructureNotifyMask,
                   &event);
        XRaiseWindow(m_display, w);
        XSync(m_display, False);
    }

private:
    Display *m_display;
    QList<Window> m_windows;
};

// Waits (for the X server and the window manager, not timing anything) until the window is
// reported in front.
bool waitUntilFront(platform::FrontApplicationSource &source, Window w)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 3000) {
        const auto front = source.frontmostApplication();
        if (front && front->windowId == w)
            return true;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        usleep(20'000);
    }
    return false;
}

} // namespace

TEST(PowerModeDesktop, TheFrontWindowsConfigurationIsAppliedAtRecordingStart)
{
    TestWindows windows;
    if (!windows.isOpen())
        GTEST_SKIP() << "needs an X server ($DISPLAY)";
    if (!windows.hasWindowManager())
        GTEST_SKIP() << "needs a window manager with _NET_ACTIVE_WINDOW";

    // One application is known by an installed desktop entry, the other only by its class.
    QTemporaryDir dataHome;
    ASSERT_TRUE(QDir(dataHome.path()).mkpath("applications"));
    QFile entry(dataHome.filePath("applications/org.example.TalvoroChat.desktop"));
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
    entry.write("[Desktop Entry]\nType=Application\nName=Talvoro Chat\nExec=true\nStartupWMClass=TalvoroTestChat\n");
    entry.close();
    const QByteArray previousDataHome = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", dataHome.path().toUtf8());
    std::shared_ptr<platform::FrontApplicationSource> source = platform::makeX11FrontApplicationSource();
    qputenv("XDG_DATA_HOME", previousDataHome);

    auto settings = platform::Settings::makeInMemory();
    PowerModeManager store(*settings);
    auto tabs = std::make_shared<platform::FakeBrowserTabReader>();
    BrowserURLService urls(tabs, source);
    ActiveWindowService service(source, store, urls);
    const auto found = [&]() -> QString {
        const auto config = QCoro::waitFor(service.configurationForCurrentApp());
        return config ? config->name : QString();
    };

    PowerModeConfig editor{.name = "Editor", .emoji = "📝"};
    editor.appConfigs = QList<AppConfig>{AppConfig{.bundleIdentifier = "TalvoroTestEditor", .appName = "Editor"}};
    editor.isAIEnhancementEnabled = true;
    editor.selectedLanguage = "de";
    PowerModeConfig chat{.name = "Chat", .emoji = "💬"};
    chat.appConfigs = QList<AppConfig>{AppConfig{.bundleIdentifier = "org.example.TalvoroChat", .appName = "Chat"}};
    chat.selectedLanguage = "fr";
    store.addConfiguration(editor);
    store.addConfiguration(chat);
    const QStringList keys = settings->keys();

    const Window editorWindow = windows.create("talvoro-test-editor", "TalvoroTestEditor");
    const Window chatWindow = windows.create("talvoro-test-chat", "TalvoroTestChat");

    windows.activate(editorWindow);
    ASSERT_TRUE(waitUntilFront(*source, editorWindow));
    EXPECT_EQ(found(), QStringLiteral("Editor"));
    EXPECT_EQ(service.currentApplicationIdentifier(), QStringLiteral("TalvoroTestEditor"));

    windows.activate(chatWindow);
    ASSERT_TRUE(waitUntilFront(*source, chatWindow));
    EXPECT_EQ(found(), QStringLiteral("Chat"));
    EXPECT_EQ(service.currentApplicationIdentifier(), QStringLiteral("org.example.TalvoroChat"));
    EXPECT_EQ(service.currentApplicationName(), QStringLiteral("Talvoro Chat"));
    // Finding a configuration writes no setting.
    EXPECT_EQ(settings->keys(), keys);
    EXPECT_EQ(tabs->reads, 0);

    const auto running = source->runningApplications();
    const bool listsBoth =
        std::count_if(running.cbegin(), running.cend(), [](const platform::RunningApplication &a) {
            return a.bundleIdentifier == "TalvoroTestEditor" || a.bundleIdentifier == "org.example.TalvoroChat";
        }) == 2;
    EXPECT_TRUE(listsBoth);
}

TEST(DesktopEntries, WindowIdentityByTable)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkpath("applications/kde"));
    auto write = [&](const QString &path, const QByteArray &body) {
        QFile f(dir.filePath("applications/" + path));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[Desktop Entry]\nType=Application\n" + body);
    };
    write("org.gnome.TextEditor.desktop", "Name=Text Editor\n");
    write("google-chrome.desktop", "Name=Google Chrome\nStartupWMClass=Google-chrome\n");
    write("firefox-esr.desktop", "Name=Firefox ESR\nStartupWMClass=Firefox-esr\n");
    write("kde/okular.desktop", "Name=Okular\n");
    write("org.mozilla.Thunderbird.desktop", "Name=Thunderbird\n");
    write("hidden.desktop", "Name=Hidden\nHidden=true\nStartupWMClass=Ghost\n");
    write("other.desktop", "[Desktop Action new]\nStartupWMClass=Wrong\n");
    platform::DesktopEntryIndex index({dir.filePath("applications")});

    struct Case {
        const char *appId, *wmClass, *wmInstance;
        const char *expect; // "" for none
    };
    const Case cases[] = {
        {"org.gnome.TextEditor", "Gnome-text-editor", "gnome-text-editor", "org.gnome.TextEditor"},
        {"", "Google-chrome", "google-chrome", "google-chrome"},
        {"", "firefox-esr", "Navigator", "firefox-esr"},        // StartupWMClass, case ignored
        {"", "okular", "okular", ""},                           // a vendor prefix is not guessed
        {"", "thunderbird", "Mail", "org.mozilla.Thunderbird"}, // reverse-domain id ending in the class
        {"", "Ghost", "ghost", ""},                             // hidden entries do not count
        {"", "Wrong", "wrong", ""},                             // only the main group counts
        {"com.unknown.App", "Unknown", "unknown", ""},
    };
    for (const Case &c : cases) {
        const auto entry = index.entryFor(c.appId, c.wmClass, c.wmInstance);
        EXPECT_EQ(entry ? entry->id : QString(), QString::fromUtf8(c.expect)) << c.wmClass;
    }
}
