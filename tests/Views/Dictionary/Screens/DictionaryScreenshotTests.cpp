#include "Platform/Clock.h"
#include "Platform/Settings.h"
#include "Platform/SystemPermissions.h"
#include "Services/DictionaryManager.h"
#include "Services/WordReplacementManager.h"
#include "Shell/ShellFixture.h"
#include "Support/ImageChecks.h"
#include "Views/ContentViewModel.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>

using namespace talvoro;

// The Dictionary page with both sections and the add sheet, rendered into build/screenshots/.
TEST(DictionaryScreens, BothSectionsAndTheAddSheet)
{
    auto settings = platform::Settings::makeInMemory();
    platform::ManualClock clock;
    {
        WordReplacementManager rules(*settings);
        rules.addReplacement(QStringLiteral("teh"), QStringLiteral("the"));
        rules.addReplacement(QStringLiteral("paramter, para meter, parametr"), QStringLiteral("parameter"));
        rules.addReplacement(QStringLiteral("my website link"), QStringLiteral("https://tamsek.com/talvoro"));
        rules.setIsEnabled(true);
        DictionaryManager words(*settings, clock);
        for (const char *word : {"Talvoro", "Sonavex", "Kubernetes", "PostgreSQL", "Zürich", "OpenBLAS"}) {
            words.addWord(QString::fromUtf8(word));
            clock.advance(std::chrono::seconds(1));
        }
    }
    platform::NotificationCenter center;
    platform::FakeSystemPermissions permissions;
    ContentViewModel content({center, *settings, permissions, nullptr, nullptr, nullptr, &clock});

    QQuickView view;
    view.engine()->addImportPath(QStringLiteral("qrc:/"));
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.setInitialProperties({{QStringLiteral("viewModel"), QVariant::fromValue(&content)}});
    view.setSource(QUrl(QStringLiteral("qrc:/Talvoro/Views/ContentView.qml")));
    ASSERT_EQ(view.status(), QQuickView::Ready) << view.errors().value(0).toString().toStdString();
    view.resize(1100, 900);
    view.show();
    ASSERT_TRUE(shelltest::waitFor([&] { return view.isExposed(); }));
    content.setCurrentPage(QStringLiteral("Dictionary"));
    shelltest::drainEvents();

    const QString folder = QStringLiteral(TALVORO_BINARY_DIR "/screenshots");
    QDir().mkpath(folder);
    auto capture = [&](const QString &name, const QStringList &mustShow) {
        shelltest::drainEvents();
        const QImage image = view.grabWindow();
        ASSERT_FALSE(image.isNull());
        for (const QString &text : mustShow) {
            auto *item = imagecheck::findText(view.contentItem(), text);
            ASSERT_NE(item, nullptr) << name.toStdString() << ": " << text.toStdString();
            EXPECT_TRUE(imagecheck::hasInk(image, imagecheck::sceneRect(item))) << text.toStdString();
        }
        EXPECT_TRUE(image.save(folder + QStringLiteral("/") + name + QStringLiteral(".png")));
    };

    capture(QStringLiteral("dictionary-replacements"),
            {QStringLiteral("Dictionary Settings"), QStringLiteral("paramter, para meter, parametr"),
             QStringLiteral("parameter")});

    auto *page = imagecheck::findNamed(view.rootObject(), QStringLiteral("dictionarySettingsView"));
    ASSERT_NE(page, nullptr);
    auto *sections = page->property("sectionModel").value<QObject *>();
    ASSERT_NE(sections, nullptr);
    sections->setProperty("selectedSection", QStringLiteral("Correct Spellings"));
    capture(QStringLiteral("dictionary-spellings"),
            {QStringLiteral("Dictionary Items (6)"), QStringLiteral("OpenBLAS"), QStringLiteral("Zürich")});

    // The add sheet over the rules table.
    sections->setProperty("selectedSection", QStringLiteral("Word Replacements"));
    shelltest::drainEvents();
    auto *table = imagecheck::findNamed(view.rootObject(), QStringLiteral("wordReplacementView"));
    ASSERT_NE(table, nullptr);
    auto *tableModel = table->property("viewModel").value<QObject *>();
    ASSERT_NE(tableModel, nullptr);
    tableModel->setProperty("showAddReplacementModal", true);
    ASSERT_TRUE(shelltest::waitFor([&] { return imagecheck::findText(view.contentItem(), QStringLiteral("Add Word Replacement")); }));
    capture(QStringLiteral("dictionary-add-sheet"), {QStringLiteral("Add Word Replacement"), QStringLiteral("Examples")});
}
