#include <gtest/gtest.h>

#include "Platform/Log.h"
#include "Platform/SettingKey.h"
#include "Platform/Settings.h"
#include "Platform/SettingsSalvage.h"
#include "Support/LogCapture.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QSignalSpy>
#include <QSize>
#include <QTemporaryDir>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <tuple>

#include <unistd.h>

using namespace talvoro::platform;
using talvoro::testing::LogCapture;

namespace {

void fillEveryType(Settings &s)
{
    s.setBool(QStringLiteral("IsMenuBarOnly"), true);
    s.setInt(QStringLiteral("count"), -42);
    s.setInt(QStringLiteral("big"), std::numeric_limits<qint64>::max());
    s.setDouble(QStringLiteral("ratio"), 0.1);
    s.setDouble(QStringLiteral("notANumber"), std::numeric_limits<double>::quiet_NaN());
    s.setString(QStringLiteral("name"), QStringLiteral("Grüße \"quoted\"\n"));
    s.setData(QStringLiteral("blob"), QByteArray("\x00\x01\xff{}", 5));
    s.setStringList(QStringLiteral("list"), {QStringLiteral("a"), QString(), QStringLiteral("ç")});
    s.setStringMap(QStringLiteral("map"), {{QStringLiteral("en"), QStringLiteral("Hello")},
                                            {QStringLiteral("de"), QStringLiteral("Hallo")}});
    s.setDate(QStringLiteral("when"), QDateTime(QDate(2025, 3, 4), QTime(5, 6, 7, 890), Qt::UTC));
}

void expectEveryType(const Settings &s)
{
    EXPECT_EQ(s.optionalBool(QStringLiteral("IsMenuBarOnly")), true);
    EXPECT_EQ(s.intValue(QStringLiteral("count")), -42);
    EXPECT_EQ(s.intValue(QStringLiteral("big")), std::numeric_limits<qint64>::max());
    EXPECT_DOUBLE_EQ(s.doubleValue(QStringLiteral("ratio")), 0.1);
    EXPECT_TRUE(std::isnan(s.doubleValue(QStringLiteral("notANumber"))));
    EXPECT_EQ(s.stringValue(QStringLiteral("name")), QStringLiteral("Grüße \"quoted\"\n"));
    EXPECT_EQ(s.dataValue(QStringLiteral("blob")), QByteArray("\x00\x01\xff{}", 5));
    EXPECT_EQ(s.stringListValue(QStringLiteral("list")),
                                (QStringList{QStringLiteral("a"), QString(), QStringLiteral("ç")}));
    const auto map = s.stringMapValue(QStringLiteral("map"));
    EXPECT_EQ(map.size(), 2);
    EXPECT_EQ(map.value(QStringLiteral("de")), QStringLiteral("Hallo"));
    EXPECT_EQ(s.dateValue(QStringLiteral("when")), QDateTime(QDate(2025, 3, 4), QTime(5, 6, 7, 890), Qt::UTC));
}

} // namespace

TEST(Settings, KeepsEveryTypeAndTellsAbsentFromPresent)
{
    auto s = Settings::makeInMemory();
    EXPECT_FALSE(s->contains(QStringLiteral("IsMenuBarOnly")));
    EXPECT_EQ(s->optionalBool(QStringLiteral("IsMenuBarOnly")), std::nullopt);
    EXPECT_TRUE(s->boolValue(QStringLiteral("IsMenuBarOnly"), true)); // the default when absent

    s->setBool(QStringLiteral("IsMenuBarOnly"), false);
    EXPECT_TRUE(s->contains(QStringLiteral("IsMenuBarOnly")));
    EXPECT_EQ(s->optionalBool(QStringLiteral("IsMenuBarOnly")), false);
    EXPECT_FALSE(s->boolValue(QStringLiteral("IsMenuBarOnly"), true)); // present false wins

    fillEveryType(*s);
    expectEveryType(*s);

    // A key of another type reads as absent / the default, never converted.
    EXPECT_EQ(s->optionalString(QStringLiteral("count")), std::nullopt);
    EXPECT_EQ(s->optionalBool(QStringLiteral("name")), std::nullopt);
    EXPECT_EQ(s->intValue(QStringLiteral("ratio"), 7), 7);
    // Whole numbers read as doubles.
    EXPECT_EQ(s->optionalDouble(QStringLiteral("count")), -42.0);

    s->remove(QStringLiteral("count"));
    EXPECT_FALSE(s->contains(QStringLiteral("count")));
}

TEST(Settings, RawValuesAreNormalisedOrRefused)
{
    auto s = Settings::makeInMemory();
    s->setValue(QStringLiteral("i"), QVariant(int(5)));
    EXPECT_EQ(s->value(QStringLiteral("i"))->typeId(), QMetaType::LongLong);
    s->setValue(QStringLiteral("l"), QVariantList{QStringLiteral("x"), QStringLiteral("y")});
    EXPECT_EQ(s->stringListValue(QStringLiteral("l")), (QStringList{QStringLiteral("x"), QStringLiteral("y")}));
    s->setValue(QStringLiteral("m"), QVariantMap{{QStringLiteral("k"), QStringLiteral("v")}});
    EXPECT_EQ(s->stringMapValue(QStringLiteral("m")).value(QStringLiteral("k")), QStringLiteral("v"));

    LogCapture capture;
    QSignalSpy spy(s.get(), &Settings::keyChanged);
    s->setValue(QStringLiteral("bad"), QVariantList{1, 2}); // not a list of texts
    s->setValue(QStringLiteral("bad"), QVariant(QSize(1, 2)));
    EXPECT_FALSE(s->contains(QStringLiteral("bad")));
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(capture.lines().size(), 2);

    s->setValue(QStringLiteral("i"), QVariant()); // an invalid value removes the key
    EXPECT_FALSE(s->contains(QStringLiteral("i")));
}

TEST(Settings, AnnouncesEveryWriteWithTheKeyAlsoWhenUnchanged)
{
    auto s = Settings::makeInMemory();
    QSignalSpy spy(s.get(), &Settings::keyChanged);
    s->setString(QStringLiteral("SelectedLanguage"), QStringLiteral("en"));
    s->setString(QStringLiteral("SelectedLanguage"), QStringLiteral("en")); // same value
    s->setBool(QStringLiteral("isAIEnhancementEnabled"), true);
    s->remove(QStringLiteral("SelectedLanguage"));
    ASSERT_EQ(spy.count(), 4);
    EXPECT_EQ(spy.at(0).at(0).toString(), QStringLiteral("SelectedLanguage"));
    EXPECT_EQ(spy.at(1).at(0).toString(), QStringLiteral("SelectedLanguage"));
    EXPECT_EQ(spy.at(2).at(0).toString(), QStringLiteral("isAIEnhancementEnabled"));
    EXPECT_EQ(spy.at(3).at(0).toString(), QStringLiteral("SelectedLanguage"));
}

TEST(Settings, ValueIsVisibleInsideTheAnnouncement)
{
    auto s = Settings::makeInMemory();
    QString seen;
    QObject::connect(s.get(), &Settings::keyChanged, [&](const QString &key) { seen = s->stringValue(key); });
    s->setString(QStringLiteral("k"), QStringLiteral("new"));
    EXPECT_EQ(seen, QStringLiteral("new"));
}

TEST(Settings, PersistsEveryTypeAtomicallyAndReloads)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("com.tamsek.talvoro/settings.json"));
    {
        auto s = Settings::makeFileStore(path);
        fillEveryType(*s);
    }
    // Only the file itself is left: the temporary file was renamed over it.
    const QStringList entries = QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files | QDir::Hidden);
    EXPECT_EQ(entries, QStringList{QStringLiteral("settings.json")});
    // The file is readable JSON with typed values.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonObject root = QJsonDocument::fromJson(file.readAll()).object();
    EXPECT_EQ(root.value(
        QStringLiteral("values"))
            .toObject()
            .value(QStringLiteral("blob")).toObject().value(QStringLiteral("type")).toString(), QStringLiteral("data"));
    EXPECT_TRUE(file.permissions() & QFileDevice::ReadOwner);
    EXPECT_FALSE(file.permissions() & QFileDevice::ReadOther);

    auto reloaded = Settings::makeFileStore(path);
    expectEveryType(*reloaded);
    EXPECT_EQ(reloaded->keys().size(), 10);
    reloaded->remove(QStringLiteral("blob"));
    EXPECT_FALSE(Settings::makeFileStore(path)->contains(QStringLiteral("blob")));
}

TEST(Settings, ACorruptFileIsSetAsideAndTheStoreStartsEmpty)
{
    struct Case {
        const char *name;
        QByteArray content;
        int keptKeys;
    };
    const QList<Case> cases = {
        {"not JSON", QByteArray("{\"format\": \"com.tamsek.talvoro.settings\", \"val"), 0},
        {"binary garbage", QByteArray("\x00\xff\x13garbage", 10), 0},
        {"empty file", QByteArray(), 0},
        {"JSON of another form", QByteArray("[1, 2, 3]"), 0},
        {"one value of a wrong form",
         QByteArray("{\"format\": \"com.tamsek.talvoro.settings\", \"version\": 1, \"values\": {"
                    "\"good\": {\"type\": \"bool\", \"value\": true},"
                    "\"bad\": {\"type\": \"int\", \"value\": \"twelve\"}}}"),
         1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("settings.json"));
        {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.content);
        }
        LogCapture capture;
        auto s = Settings::makeFileStore(path);
        EXPECT_EQ(s->keys().size(), c.keptKeys);
        // One clear line that names the file and where it went.
        const auto lines = capture.lines();
        ASSERT_EQ(lines.size(), 1);
        EXPECT_EQ(lines[0].level, LogLevel::Error);
        EXPECT_TRUE(lines[0].message.contains(path)) << lines[0].message.toStdString();
        EXPECT_TRUE(lines[0].message.contains(QStringLiteral(".corrupt-"))) << lines[0].message.toStdString();
        // The damaged file is kept beside, byte for byte.
        const QStringList aside = QDir(dir.path()).entryList({QStringLiteral("settings.json.corrupt-*")});
        ASSERT_EQ(aside.size(), 1);
        QFile kept(dir.filePath(aside[0]));
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), c.content);
        // The store works and writes a fresh file.
        s->setInt(QStringLiteral("after"), 1);
        EXPECT_EQ(Settings::makeFileStore(path)->intValue(QStringLiteral("after")), 1);
    }
}

TEST(Settings, AnUnreadableFileDoesNotStopTheStore)
{
    // A folder where the file should be cannot be read as one (and root reads every file).
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("settings.json"));
    ASSERT_TRUE(QDir().mkpath(path));
    LogCapture capture;
    auto s = Settings::makeFileStore(path);
    EXPECT_TRUE(s->keys().isEmpty());
    ASSERT_EQ(capture.lines().size(), 1);
    EXPECT_TRUE(capture.lines()[0].message.contains(QStringLiteral("cannot be read")))
                << capture.lines()[0].message.toStdString();
    s->setBool(QStringLiteral("a"), true); // moved aside, so the store can write again
    EXPECT_TRUE(Settings::makeFileStore(path)->boolValue(QStringLiteral("a")));
}

// A settings file that is the user's link to a file of their own (a dotfile manager's set-up)
// is read through it, and every write replaces that file with the link kept: nothing is set
// aside and no setting starts empty. A link to another user's file is set aside as any file that
// cannot be read (the link moves, the file it names stays as it was).
TEST(Settings, TheUsersLinkedFileIsReadAndWrittenThroughTheLink)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString target = home.filePath(QStringLiteral("dotfiles/talvoro/settings.json"));
    fillEveryType(*Settings::makeFileStore(target));
    const QString folder = home.filePath(QStringLiteral("config/com.tamsek.talvoro"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString path = folder + QStringLiteral("/settings.json");
    ASSERT_TRUE(QFile::link(target, path));
    {
        LogCapture capture;
        auto s = Settings::makeFileStore(path);
        EXPECT_TRUE(capture.lines().isEmpty()) << capture.lines().value(0).message.toStdString();
        EXPECT_FALSE(s->loadProblem());
        expectEveryType(*s);
        s->setInt(QStringLiteral("after"), 7);
    }
    EXPECT_EQ(QFile::symLinkTarget(path), target);
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("settings.json")});
    auto direct = Settings::makeFileStore(target);
    EXPECT_EQ(direct->intValue(QStringLiteral("after")), 7);
    expectEveryType(*direct);

    if (::geteuid() != 0)
        return; // only root can hand the file to another user
    QFile original(target);
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    const QByteArray before = original.readAll();
    ASSERT_EQ(::chown(QFile::encodeName(target).constData(), 65534, 65534), 0);
    LogCapture capture;
    auto refused = Settings::makeFileStore(path);
    EXPECT_TRUE(refused->keys().isEmpty());
    ASSERT_TRUE(refused->loadProblem());
    EXPECT_EQ(refused->loadProblem()->problem,
              QStringLiteral("cannot be read (is a symbolic link to another user's file (uid 65534))"));
    const QString aside = refused->loadProblem()->setAsideAs;
    EXPECT_EQ(QFile::symLinkTarget(aside), target);
    refused->setBool(QStringLiteral("mine"), true);
    EXPECT_FALSE(QFileInfo(path).isSymLink());
    EXPECT_TRUE(Settings::makeFileStore(path)->boolValue(QStringLiteral("mine")));
    QFile untouched(target);
    ASSERT_TRUE(untouched.open(QIODevice::ReadOnly));
    EXPECT_EQ(untouched.readAll(), before);
}

// A damaged file behind the user's link: a copy of it goes aside, and the user's file keeps its
// link and takes what still read (nothing, when nothing did), so the next start finds it sound.
TEST(Settings, ADamagedLinkedFileIsCopiedAsideAndTheLinkKeepsItsFile)
{
    const struct {
        const char *name;
        bool cut; // else overwritten with what is no settings file at all
    } cases[] = {{"cut off", true}, {"no settings file", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        const QString target = home.filePath(QStringLiteral("dotfiles/settings.json"));
        fillEveryType(*Settings::makeFileStore(target));
        QFile file(target);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        QByteArray damaged = file.readAll();
        file.close();
        damaged = c.cut ? damaged.left(damaged.size() - 40) : QByteArray("[1, 2");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(damaged);
        file.close();
        const QString path = home.filePath(QStringLiteral("settings.json"));
        ASSERT_TRUE(QFile::link(target, path));

        auto store = Settings::makeFileStore(path);
        ASSERT_TRUE(store->loadProblem());
        const QString aside = store->loadProblem()->setAsideAs;
        ASSERT_FALSE(aside.isEmpty());
        EXPECT_FALSE(QFileInfo(aside).isSymLink());
        QFile copy(aside);
        ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
        EXPECT_EQ(copy.readAll(), damaged);
        EXPECT_EQ(QFile::symLinkTarget(path), target);
        EXPECT_EQ(c.cut, !store->keys().isEmpty());

        auto again = Settings::makeFileStore(path);
        EXPECT_FALSE(again->loadProblem());
        EXPECT_EQ(again->keys(), store->keys());
        EXPECT_EQ(QFile::symLinkTarget(path), target);
    }
}

TEST(Settings, TheApplicationsFileLivesInItsConfigFolder)
{
    EXPECT_TRUE(Settings::defaultFilePath().endsWith(QStringLiteral("/com.tamsek.talvoro/settings.json")));
}

// A file cut off or partly overwritten: every entry that still reads is kept (also the ones
// after the damage), the file is written again with them at once, and the store says what it
// set aside and where.
TEST(Settings, ADamagedFileKeepsEveryEntryThatStillReads)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("settings.json"));
    fillEveryType(*Settings::makeFileStore(path));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray whole = file.readAll();
    file.close();
    const QStringList every{QStringLiteral("IsMenuBarOnly"), QStringLiteral("big"), QStringLiteral("blob"),
                            QStringLiteral("count"), QStringLiteral("list"), QStringLiteral("map"),
                            QStringLiteral("name"), QStringLiteral("notANumber"), QStringLiteral("ratio"),
                            QStringLiteral("when")};
    const qsizetype name = whole.indexOf("\"name\"");
    const qsizetype count = whole.indexOf("\"count\"");
    ASSERT_GT(name, 0);
    ASSERT_GT(count, 0);
    QByteArray overwritten = whole;
    overwritten.replace(count + 12, 16, QByteArray(16, '\xff'));
    struct Case {
        const char *name;
        QByteArray content;
        QStringList lost;
    };
    const QList<Case> cases = {
        {"cut off inside an entry", whole.left(name + 12), every.mid(every.indexOf(QStringLiteral("name")))},
        {"bytes overwritten inside an entry", overwritten, {QStringLiteral("count")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QFile damaged(path);
        ASSERT_TRUE(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
        damaged.write(c.content);
        damaged.close();
        for (const QString &aside : QDir(dir.path()).entryList({QStringLiteral("settings.json.corrupt-*")}))
            QFile::remove(dir.filePath(aside));

        LogCapture capture;
        auto s = Settings::makeFileStore(path);
        QStringList kept = every;
        for (const QString &key : c.lost)
            kept.removeAll(key);
        EXPECT_EQ(s->keys().size(), kept.size());
        for (const QString &key : kept)
            EXPECT_TRUE(s->contains(key)) << key.toStdString();
        if (kept.contains(QStringLiteral("map")))
            EXPECT_EQ(s->stringMapValue(QStringLiteral("map")).value(QStringLiteral("de")), QStringLiteral("Hallo"));
        if (kept.contains(QStringLiteral("when")))
            EXPECT_EQ(s->dateValue(QStringLiteral("when")),
                      QDateTime(QDate(2025, 3, 4), QTime(5, 6, 7, 890), Qt::UTC));
        const auto problem = s->loadProblem();
        ASSERT_TRUE(problem);
        EXPECT_EQ(problem->filePath, path);
        EXPECT_EQ(problem->keptCount, kept.size());
        EXPECT_TRUE(problem->setAsideAs.startsWith(path + QStringLiteral(".corrupt-")));
        QFile aside(problem->setAsideAs);
        ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
        EXPECT_EQ(aside.readAll(), c.content);
        // The next start reads a sound file with the kept entries, and nothing to tell.
        auto next = Settings::makeFileStore(path);
        EXPECT_EQ(next->keys().size(), kept.size());
        EXPECT_FALSE(next->loadProblem());
    }
}

namespace {

// A settings file written again in another layout (by an editor, a formatter, a backup tool):
// the same JSON with `indent` for each level, `newline` after each opening bracket and member,
// and `separator` between a name and its value; white space outside strings is dropped first.
// `entryEnds` gets the index of the brace that closes each entry of the values object.
QByteArray relaidOut(const QByteArray &json, const QByteArray &indent, const QByteArray &newline,
                     const QByteArray &separator, QList<qsizetype> *entryEnds)
{
    QByteArray out;
    int depth = 0;
    const auto breakLine = [&] { out += newline + indent.repeated(depth); };
    for (qsizetype i = 0; i < json.size(); ++i) {
        const char c = json.at(i);
        if (c == '"') {
            const qsizetype from = i;
            for (++i; json.at(i) != '"'; ++i)
                if (json.at(i) == '\\')
                    ++i;
            out += json.mid(from, i - from + 1);
        } else if (c == '{' || c == '[') {
            out += c;
            ++depth;
            qsizetype next = i + 1;
            while (std::isspace(static_cast<unsigned char>(json.at(next))))
                ++next;
            if (json.at(next) != (c == '{' ? '}' : ']'))
                breakLine();
        } else if (c == '}' || c == ']') {
            --depth;
            if (out.back() != (c == '}' ? '{' : '['))
                breakLine();
            if (c == '}' && depth == 2)
                entryEnds->append(out.size());
            out += c;
        } else if (c == ',') {
            out += c;
            breakLine();
        } else if (c == ':') {
            out += separator;
        } else if (!std::isspace(static_cast<unsigned char>(c))) {
            out += c;
        }
    }
    return out;
}

} // namespace

// A file cut short at any point (a crash or a full disk while it was written, a copy cut
// off): every entry wholly before the cut is kept and written back, whatever the cut leaves
// after it (half a name, half a value, the file's closing braces) and whatever the file's
// layout, the cut file is kept aside byte for byte, and the next start reads a sound file.
TEST(Settings, AFileCutShortAnywhereKeepsEveryEntryBeforeTheCut)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("settings.json"));
    {
        auto s = Settings::makeFileStore(path);
        fillEveryType(*s);
        // What the user would lose first: the finished onboarding and the custom models.
        s->setBool(QStringLiteral("hasCompletedOnboarding"), true);
        s->setData(QStringLiteral("customCloudModels"), QByteArray(R"([{"name":"my-model","provider":"Custom"}])"));
    }
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray whole = file.readAll();
    file.close();
    const QStringList keys = Settings::makeFileStore(path)->keys();

    // Where each entry ends in the program's own layout: the line that closes it, at the
    // entries' indentation.
    QList<qsizetype> ownEnds;
    for (const QString &key : keys) {
        const qsizetype at = whole.indexOf("\n        \"" + key.toUtf8() + "\": {");
        ASSERT_GT(at, 0) << key.toStdString();
        ownEnds.append(whole.indexOf("\n        }", at) + 9); // the index of its brace
    }
    struct Layout {
        const char *name;
        QByteArray text;
        QList<qsizetype> entryEnds;
    };
    QList<Layout> layouts = {{"the program's own", whole, ownEnds}};
    for (const auto &[name, indent, newline, separator] :
         {std::tuple{"two spaces", "  ", "\n", ": "}, std::tuple{"tabs and CRLF", "\t", "\r\n", " : "},
          std::tuple{"one line", "", "", ":"}}) {
        Layout layout{name, {}, {}};
        layout.text = relaidOut(whole, indent, newline, separator, &layout.entryEnds);
        layouts.append(layout);
    }

    for (const Layout &layout : std::as_const(layouts)) {
        SCOPED_TRACE(layout.name);
        const QByteArray &text = layout.text;
        // Every layout holds the same entries, and reads whole as it is.
        ASSERT_EQ(layout.entryEnds.size(), keys.size());
        {
            QFile relaid(path);
            ASSERT_TRUE(relaid.open(QIODevice::WriteOnly | QIODevice::Truncate));
            relaid.write(text);
        }
        {
            auto backend = Settings::makeFileBackend(path);
            ASSERT_EQ(backend->load().keys(), keys);
            ASSERT_FALSE(backend->loadProblem());
        }
        QMap<qsizetype, QString> entryEnds;
        for (const qsizetype end : layout.entryEnds) {
            ASSERT_EQ(text.at(end), '}');
            // The entry's name: the one before the brace that opens it (no entry's value holds an
            // object, except the map's, whose texts hold no braces).
            qsizetype brace = end;
            for (int depth = 0; brace >= 0; --brace) {
                if (text.at(brace) == '}')
                    ++depth;
                else if (text.at(brace) == '{' && --depth == 0)
                    break;
            }
            ASSERT_GT(brace, 0);
            const qsizetype nameEnd = text.lastIndexOf('"', brace);
            const qsizetype nameStart = text.lastIndexOf('"', nameEnd - 1);
            entryEnds.insert(end, QString::fromUtf8(text.mid(nameStart + 1, nameEnd - nameStart - 1)));
        }
        QStringList named = entryEnds.values();
        named.sort();
        ASSERT_EQ(named, keys);

        // Cuts around the end of every entry (its closing brace, the comma, the next entry's
        // name and brace, the file's closing braces), and some inside the values.
        // (Every cut takes the file's last brace at least.)
        const qsizetype lastBrace = text.lastIndexOf('}');
        QSet<qsizetype> cuts;
        for (auto it = entryEnds.cbegin(); it != entryEnds.cend(); ++it) {
            for (qsizetype cut = it.key() - 2; cut <= std::min(it.key() + 48, lastBrace); ++cut)
                cuts.insert(cut);
        }
        for (qsizetype cut = 0; cut <= lastBrace; cut += 37)
            cuts.insert(cut);
        QList<qsizetype> ordered(cuts.cbegin(), cuts.cend());
        std::sort(ordered.begin(), ordered.end());
        for (const qsizetype cut : std::as_const(ordered)) {
            SCOPED_TRACE(cut);
            const QByteArray cutShort = text.left(cut);
            QFile damaged(path);
            ASSERT_TRUE(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
            damaged.write(cutShort);
            damaged.close();

            LogCapture capture;
            auto backend = Settings::makeFileBackend(path);
            const QVariantMap values = backend->load();
            QStringList expected;
            for (auto it = entryEnds.cbegin(); it != entryEnds.cend() && it.key() < cut; ++it)
                expected << it.value();
            expected.sort();
            ASSERT_EQ(values.keys().join(QLatin1Char(' ')).toStdString(), expected.join(QLatin1Char(' ')).toStdString());

            const auto problem = backend->loadProblem();
            ASSERT_TRUE(problem);
            ASSERT_FALSE(problem->setAsideAs.isEmpty());
            QFile aside(problem->setAsideAs);
            ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
            EXPECT_EQ(aside.readAll(), cutShort);
            aside.close();
            QFile::remove(problem->setAsideAs);
            // Written back at once: the next start reads the kept entries from a sound file.
            if (!expected.isEmpty()) {
                auto next = Settings::makeFileStore(path);
                EXPECT_FALSE(next->loadProblem());
                EXPECT_EQ(next->keys().join(QLatin1Char(' ')).toStdString(),
                          expected.join(QLatin1Char(' ')).toStdString());
            }
        }
        // Cut just before its last brace, the file keeps every value as it was.
        {
            QFile damaged(path);
            ASSERT_TRUE(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
            damaged.write(text.left(text.lastIndexOf('}')));
        }
        auto kept = Settings::makeFileStore(path);
        for (const QString &aside : QDir(dir.path()).entryList({QStringLiteral("settings.json.corrupt-*")}))
            QFile::remove(dir.filePath(aside));
        expectEveryType(*kept);
        EXPECT_EQ(kept->optionalBool(QStringLiteral("hasCompletedOnboarding")), true);
        EXPECT_EQ(kept->dataValue(QStringLiteral("customCloudModels")),
                  QByteArray(R"([{"name":"my-model","provider":"Custom"}])"));
    }
}

namespace {

// A damaged settings file of `size` bytes: the file's start up to its values object and `start`,
// then `unit` again and again (its "%1" numbered), cut at the size; `units` gets the number of
// whole units.
QByteArray damagedFile(const char *start, const char *unit, qsizetype size, int *units = nullptr)
{
    QByteArray text = R"({"format": "com.tamsek.talvoro.settings", "version": 1, "values": {)";
    text += start;
    text.reserve(size + 256);
    int i = 0;
    for (; text.size() < size; ++i)
        text += QByteArray(unit).replace("%1", QByteArray::number(i));
    if (units)
        *units = text.size() > size ? i - 1 : i;
    text.truncate(size);
    return text;
}

} // namespace

// However the file is damaged, reading what is left of it costs work in proportion to its size
// (each member whose end is missing once scanned the rest of the file): twice the size costs
// twice the work, up to the largest file the store reads, and what reads is still kept.
TEST(Settings, SalvagingADamagedFileCostsWorkInProportionToItsSize)
{
    struct Case {
        const char *name;
        const char *start;
        const char *unit;
        qsizetype size;
        int keptPerUnit; // entries kept for each whole unit
    };
    constexpr qsizetype MiB = 1024 * 1024;
    const Case cases[] = {
        // Each member's brace opened and never closed: every later member lies inside it.
        {"unclosed members", "", R"("k%1": {"type": "bool", "value": true, )", 16 * MiB, 0},
        // Whole entries, each followed by one whose list is never closed.
        {"unclosed lists between whole entries", "",
         R"("a%1": {"type": "bool", "value": true}, "b%1": {"type": "stringList", "value": [)", 4 * MiB, 1},
        // A quote overwritten in every entry: each string runs on into the next entry's name.
        {"overwritten quotes", "", R"("k%1": {"type": "string", "value": "a\" }, )", 4 * MiB, 0},
        // Escaped quotes without end in a value that never closes.
        {"escaped quotes", R"("k": {"type": "string", "value": ")", R"(\")", 4 * MiB, 0},
        // Each member nested in the value of the one before, with a whole one beside it.
        {"members nested deep", "",
         R"("k%1": {"type": "bool", "value": true, "n%1": {"type": "int", "value": 1}, "m": )", 4 * MiB, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        int units = 0;
        const QByteArray half = damagedFile(c.start, c.unit, c.size / 2);
        const QByteArray whole = damagedFile(c.start, c.unit, c.size, &units);
        qint64 halfWork = 0, wholeWork = 0;
        salvageSettingsEntries(half, &halfWork);
        const QVariantMap kept = salvageSettingsEntries(whole, &wholeWork);
        EXPECT_GT(halfWork, half.size()); // every byte is looked at
        EXPECT_LE(halfWork, 16 * half.size());
        const double ratio = double(wholeWork) / double(halfWork);
        EXPECT_GT(ratio, 1.9);
        EXPECT_LT(ratio, 2.1);
        EXPECT_GE(kept.size(), c.keptPerUnit * (units - 1));
        EXPECT_LE(kept.size(), c.keptPerUnit * units + 1);
    }
    // The largest file the store takes: every whole entry is kept.
    int units = 0;
    const QByteArray largest = damagedFile(
        "", R"("a%1": {"type": "int", "value": %1}, "b%1": {"type": "bool", "value": [)", 32 * MiB, &units);
    qint64 work = 0;
    const QVariantMap kept = salvageSettingsEntries(largest, &work);
    EXPECT_LE(work, 16 * largest.size());
    EXPECT_GE(kept.size(), units - 1);
    EXPECT_EQ(kept.value(QStringLiteral("a%1").arg(units / 2)), QVariant(qint64(units / 2)));
}

// A schema key reads its default while absent or holding another type, writes the store's own
// form of its type (what the file and the backups hold), and a family builds its names.
TEST(SettingKey, ReadsItsDefaultUntilAValueOfItsTypeIsStored)
{
    auto s = Settings::makeInMemory();
    const SettingKey<bool> flag{"flag", true};
    const SettingKey<qint64> count{"count", 7};
    const SettingKey<QString> text{"text", QStringLiteral("en")};
    const SettingKey<QStringList> list{"list", {QStringLiteral("a")}};
    const SettingKey<QByteArray> data{"data"};
    const SettingKey<Settings::StringMap> map{"map"};

    EXPECT_TRUE(flag.get(*s));
    EXPECT_EQ(count.get(*s), 7);
    EXPECT_EQ(text.get(*s), u"en");
    EXPECT_EQ(list.get(*s), QStringList{QStringLiteral("a")});
    EXPECT_FALSE(text.stored(*s));
    EXPECT_FALSE(text.isStored(*s));

    for (const char *name : {"flag", "count", "text", "list", "data", "map"})
        s->setDouble(QString::fromLatin1(name), 1.5); // another type counts as absent
    EXPECT_TRUE(flag.get(*s));
    EXPECT_EQ(count.get(*s), 7);
    EXPECT_EQ(text.get(*s), u"en");
    EXPECT_FALSE(list.stored(*s));
    EXPECT_FALSE(data.stored(*s));
    EXPECT_FALSE(map.stored(*s));
    EXPECT_TRUE(text.isStored(*s));

    flag.set(*s, false);
    count.set(*s, 0);
    text.set(*s, QString());
    list.set(*s, {});
    data.set(*s, "x");
    map.set(*s, {{QStringLiteral("k"), QStringLiteral("v")}});
    EXPECT_EQ(s->optionalBool(QStringLiteral("flag")), std::optional(false));
    EXPECT_EQ(s->optionalInt(QStringLiteral("count")), std::optional<qint64>(0));
    EXPECT_EQ(s->optionalString(QStringLiteral("text")), std::optional(QString()));
    EXPECT_EQ(text.get(*s), QString()) << "a stored empty text is a value";
    EXPECT_EQ(list.stored(*s), std::optional(QStringList()));
    EXPECT_EQ(s->dataValue(QStringLiteral("data")), "x");
    EXPECT_EQ(map.get(*s).value(QStringLiteral("k")), u"v");
    text.remove(*s);
    EXPECT_FALSE(s->contains(QStringLiteral("text")));

    const SettingKeyFamily<bool> downloaded{"Downloaded_", "", false};
    const SettingKeyFamily<QString> model{"", "SelectedModel"};
    EXPECT_EQ(downloaded.key(QStringLiteral("v3")), u"Downloaded_v3");
    EXPECT_EQ(model.key(QStringLiteral("Groq")), u"GroqSelectedModel");
    downloaded.set(*s, QStringLiteral("v3"), true);
    EXPECT_TRUE(s->boolValue(QStringLiteral("Downloaded_v3")));
    EXPECT_FALSE(downloaded.get(*s, QStringLiteral("v2")));
    QString changed = QStringLiteral("flag");
    EXPECT_TRUE(changed == flag);
    EXPECT_FALSE(QStringLiteral("flags") == flag);
}
