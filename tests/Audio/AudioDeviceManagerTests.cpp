#include "AudioTestSupport.h"
#include "Models/SettingsSchema.h"

#include "Audio/AudioDeviceConfiguration.h"
#include "Audio/AudioDeviceManager.h"
#include "Audio/AudioInputSettings.h"

#include <gtest/gtest.h>

#include <thread>

using namespace talvoro;
using talvoro::platform::FakeAudioSystem;
using namespace talvoro::audiotest;

namespace {

class DeviceManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        system = std::make_shared<FakeAudioSystem>();
        system->addDevice({1, QStringLiteral("mic-a"), QStringLiteral("Mic A")}, false);
        system->addDevice({2, QStringLiteral("out.monitor"), QStringLiteral("Monitor of Out"), 0}, false);
        system->addDevice({3, QStringLiteral("mic-b"), QStringLiteral("Mic B")}, false);
        system->setDefaultInput(1);
        settings = platform::Settings::makeInMemory();
    }

    std::unique_ptr<AudioDeviceManager> make()
    {
        auto manager = std::make_unique<AudioDeviceManager>(*system, *settings, center);
        drainEvents();
        return manager;
    }
    void storePriorities(const QList<PrioritizedDevice> &devices)
    {
        AudioInputSettings::setPrioritizedDevicesData(*settings, PrioritizedDevice::encodeList(devices));
    }

    std::shared_ptr<FakeAudioSystem> system;
    platform::NotificationCenter center;
    std::unique_ptr<platform::Settings> settings;
};

} // namespace

TEST_F(DeviceManagerTest, ListsOnlyReadableInputDevicesInOrder)
{
    system->addDevice({7, QStringLiteral("no-name"), QStringLiteral("X"), 1, false, true}, false);
    system->addDevice({8, QStringLiteral("no-uid"), QStringLiteral("Y"), 1, true, false}, false);
    LogCapture log;
    auto manager = make();
    ASSERT_EQ(manager->availableDevices().size(), 2);
    EXPECT_EQ(manager->availableDevices()[0], (AvailableDevice{1, QStringLiteral("mic-a"), QStringLiteral("Mic A")}));
    EXPECT_EQ(manager->availableDevices()[1].uid, QStringLiteral("mic-b"));
    EXPECT_EQ(manager->fallbackDeviceID(), std::optional<AudioDeviceID>(1));
    EXPECT_TRUE(log.contains(QStringLiteral("Found 5 total audio devices")));
    EXPECT_TRUE(log.contains(QStringLiteral("Found 2 input devices")));
    EXPECT_TRUE(log.contains(QStringLiteral("Fallback device set to: Mic A (ID: 1)")));
}

TEST_F(DeviceManagerTest, UnreadableDeviceListPublishesNothingAndRestoresNothing)
{
    system->listStatus = 6;
    AudioInputSettings::setSelectedAudioDeviceUID(*settings, QStringLiteral("mic-b"));
    LogCapture log;
    auto manager = make();
    EXPECT_TRUE(manager->availableDevices().isEmpty());
    EXPECT_FALSE(manager->selectedDeviceID());
    EXPECT_EQ(AudioInputSettings::selectedAudioDeviceUID(*settings), QStringLiteral("mic-b"));
    EXPECT_TRUE(log.contains(QStringLiteral("Error getting audio devices: 6")));
}

TEST_F(DeviceManagerTest, RestoresStoredModeAndDevice)
{
    struct Case {
        const char *storedMode;
        const char *storedUID;
        AudioInputMode expectedMode;
        std::optional<AudioDeviceID> expectedSelection;
        bool uidKept;
    };
    const Case cases[] = {
        {nullptr, "mic-b", AudioInputMode::systemDefault, 3, true}, // a present device is restored in any mode
        {"Custom Device", "mic-b", AudioInputMode::custom, 3, true},
        {"Custom Device", "gone", AudioInputMode::custom, std::nullopt, false},        // a missing one is forgotten
        {"custom device", nullptr, AudioInputMode::systemDefault, std::nullopt, true}, // wrong capitals
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.storedUID ? c.storedUID : "none");
        settings = platform::Settings::makeInMemory();
        if (c.storedMode)
            AudioInputSettings::setAudioInputModeRawValue(*settings, QString::fromLatin1(c.storedMode));
        if (c.storedUID)
            AudioInputSettings::setSelectedAudioDeviceUID(*settings, QString::fromLatin1(c.storedUID));
        auto manager = make();
        EXPECT_EQ(manager->inputMode(), c.expectedMode);
        EXPECT_EQ(manager->selectedDeviceID(), c.expectedSelection);
        EXPECT_EQ(AudioInputSettings::selectedAudioDeviceUID(*settings).has_value(), c.uidKept && c.storedUID);
        if (c.storedMode) // the stored text is never rewritten at start
            EXPECT_EQ(AudioInputSettings::audioInputModeRawValue(*settings), QString::fromLatin1(c.storedMode));
    }
}

TEST_F(DeviceManagerTest, PrioritizedModeAtStartPicksBestPresentDeviceAndMakesItDefault)
{
    AudioInputSettings::setAudioInputModeRawValue(*settings, QStringLiteral("Prioritized"));
    storePriorities({{QStringLiteral("gone"), QStringLiteral("Gone"), 0},
                      {QStringLiteral("mic-b"), QStringLiteral("Mic B"), 1},
                       {QStringLiteral("mic-a"), QStringLiteral("Mic A"), 2}});
    ChangeCounter changes{center};
    auto manager = make();
    EXPECT_EQ(manager->selectedDeviceID(), std::optional<AudioDeviceID>(3));
    EXPECT_EQ(system->currentDefault(), 3u);
    EXPECT_EQ(changes.count, 1);
}

TEST_F(DeviceManagerTest, CurrentDeviceFollowsTheMode)
{
    auto manager = make();
    // System default: the default at creation, even after it changed elsewhere.
    system->setDefaultInput(3);
    EXPECT_EQ(manager->getCurrentDevice(), 1u);

    manager->selectInputMode(AudioInputMode::custom);
    drainEvents();
    EXPECT_EQ(manager->getCurrentDevice(), 1u); // the first device was chosen
    manager->selectDevice(3);
    drainEvents();
    EXPECT_EQ(manager->getCurrentDevice(), 3u);
    system->removeDevice(3);
    drainEvents();
    EXPECT_FALSE(manager->selectedDeviceID());
    EXPECT_EQ(manager->getCurrentDevice(), 1u); // falls back

    manager->updatePriorities(
        {{QStringLiteral("mic-b"), QStringLiteral("B"), 2},
          {QStringLiteral("mic-a"), QStringLiteral("A"), 0}, {QStringLiteral("x"), QStringLiteral("X"), 1}});
    manager->selectInputMode(AudioInputMode::prioritized);
    system->addDevice({3, QStringLiteral("mic-b"), QStringLiteral("Mic B")});
    drainEvents();
    EXPECT_EQ(manager->getCurrentDevice(), 1u); // priority 0 wins over list position
    manager->updatePriorities(
        {{QStringLiteral("mic-b"), QStringLiteral("B"), 0}, {QStringLiteral("mic-a"), QStringLiteral("A"), 0}});
    EXPECT_EQ(manager->getCurrentDevice(), 3u); // equal numbers: the earlier entry
    manager->updatePriorities({{QStringLiteral("x"), QStringLiteral("X"), 0}});
    EXPECT_EQ(manager->getCurrentDevice(), 1u); // nothing present: the fallback
}

TEST_F(DeviceManagerTest, NoFallbackAndNoDeviceGivesZero)
{
    system->defaultReadStatus = 5;
    LogCapture log;
    auto manager = make();
    EXPECT_FALSE(manager->fallbackDeviceID());
    EXPECT_TRUE(log.contains(QStringLiteral("Failed to get fallback device")));
    EXPECT_EQ(manager->getCurrentDevice(), 0u);
}

TEST_F(DeviceManagerTest, ModeChoiceSelectsAnnouncesAndClears)
{
    auto manager = make();
    ChangeCounter changes{center};
    manager->selectInputMode(AudioInputMode::custom);
    EXPECT_EQ(changes.count, 1); // at once ...
    drainEvents();
    EXPECT_EQ(changes.count, 2); // ... and when the chosen device is applied
    EXPECT_EQ(manager->selectedDeviceID(), std::optional<AudioDeviceID>(1));
    EXPECT_EQ(AudioInputSettings::selectedAudioDeviceUID(*settings), QStringLiteral("mic-a"));
    EXPECT_EQ(AudioInputSettings::audioInputModeRawValue(*settings), QStringLiteral("Custom Device"));

    // A selected device stays when switching to prioritized; no search, no default write.
    manager->addPrioritizedDevice(QStringLiteral("mic-b"), QStringLiteral("Mic B"));
    const int writes = system->setDefaultWrites;
    manager->selectInputMode(AudioInputMode::prioritized);
    EXPECT_EQ(manager->selectedDeviceID(), std::optional<AudioDeviceID>(1));
    EXPECT_EQ(system->setDefaultWrites, writes);

    manager->selectInputMode(AudioInputMode::systemDefault);
    EXPECT_FALSE(manager->selectedDeviceID());
    EXPECT_FALSE(settings->contains(settings::selectedAudioDeviceUID));
    EXPECT_EQ(manager->prioritizedDevices().size(), 1);
}

TEST_F(DeviceManagerTest, CustomModeWithoutDevicesSelectsNothing)
{
    system->removeDevice(1, false);
    system->removeDevice(3, false);
    auto manager = make();
    ChangeCounter changes{center};
    manager->selectInputMode(AudioInputMode::custom);
    drainEvents();
    EXPECT_FALSE(manager->selectedDeviceID());
    EXPECT_EQ(changes.count, 1);
}

TEST_F(DeviceManagerTest, SelectingAnUnlistedDeviceKeepsAPresentSelection)
{
    auto manager = make();
    manager->selectDevice(3);
    drainEvents();
    ChangeCounter changes{center};
    LogCapture log;
    manager->selectDevice(42);
    EXPECT_EQ(manager->selectedDeviceID(), std::optional<AudioDeviceID>(3));
    EXPECT_EQ(changes.count, 1);
    EXPECT_TRUE(log.contains(QStringLiteral("Attempted to select unavailable device: 42")));
    EXPECT_EQ(AudioInputSettings::selectedAudioDeviceUID(*settings), QStringLiteral("mic-b"));
}

TEST_F(DeviceManagerTest, PriorityListEditing)
{
    storePriorities({{QStringLiteral("a"), QStringLiteral("A"), 0},
                      {QStringLiteral("b"), QStringLiteral("B"), 1}, {QStringLiteral("c"), QStringLiteral("C"), 5}});
    auto manager = make();
    ASSERT_EQ(manager->prioritizedDevices().size(), 3);

    settings->remove(settings::prioritizedDevices);
    manager->addPrioritizedDevice(QStringLiteral("b"), QStringLiteral("again"));
    EXPECT_FALSE(settings->contains(settings::prioritizedDevices)); // a duplicate writes nothing

    manager->addPrioritizedDevice(QStringLiteral("d"), QStringLiteral("D"));
    EXPECT_EQ(manager->prioritizedDevices().last(), PrioritizedDevice(QStringLiteral("d"), QStringLiteral("D"), 6));

    manager->removePrioritizedDevice(QStringLiteral("b"));
    QList<qint64> priorities;
    for (const auto &d : manager->prioritizedDevices())
        priorities.append(d.priority);
    EXPECT_EQ(priorities, (QList<qint64>{0, 1, 2}));
    EXPECT_EQ(manager->prioritizedDevices()[1].id, QStringLiteral("c"));

    const auto stored = PrioritizedDevice::decodeList(*AudioInputSettings::prioritizedDevicesData(*settings));
    ASSERT_TRUE(stored);
    EXPECT_EQ(*stored, manager->prioritizedDevices());
}

// A stored list that does not read loads empty and stays as it is; the first change sets it
// aside under a side key instead of overwriting it.
TEST_F(DeviceManagerTest, AnUnreadableStoredListIsSetAsideAtTheFirstChange)
{
    const struct {
        const char *what;
        QVariant stored;
    } cases[] = {
        {"a member missing", QByteArray(R"([{"id":"a","name":"A","priority":0},{"id":"b","name":"B"}])")},
        {"not JSON", QByteArray("\x01\x02garbage")},
        {"text instead of data", QStringLiteral("[]")},
    };
    for (const auto &c : cases) {
        settings = platform::Settings::makeInMemory();
        settings->setValue(settings::prioritizedDevices, c.stored);
        LogCapture log;
        auto manager = make();
        EXPECT_TRUE(manager->prioritizedDevices().isEmpty()) << c.what;
        EXPECT_FALSE(log.contains(QStringLiteral("Loaded"))) << c.what;
        EXPECT_EQ(settings->value(settings::prioritizedDevices), c.stored) << c.what;

        manager->addPrioritizedDevice(QStringLiteral("mic-a"), QStringLiteral("Mic A"));
        EXPECT_EQ(settings->value(QStringLiteral("prioritizedDevices.unreadable")), c.stored) << c.what;
        const auto data = AudioInputSettings::prioritizedDevicesData(*settings);
        ASSERT_TRUE(data) << c.what;
        EXPECT_EQ(PrioritizedDevice::decodeList(*data)->size(), 1) << c.what;
        // Set aside once: later changes write only the list.
        manager->addPrioritizedDevice(QStringLiteral("mic-b"), QStringLiteral("Mic B"));
        EXPECT_FALSE(settings->contains(QStringLiteral("prioritizedDevices.unreadable-2"))) << c.what;
    }
}

TEST_F(DeviceManagerTest, PrioritySearchSkipsARefusedDeviceAndAnnouncesOnce)
{
    auto manager = make();
    manager->updatePriorities(
        {{QStringLiteral("mic-b"), QStringLiteral("B"), 0}, {QStringLiteral("mic-a"), QStringLiteral("A"), 1}});
    system->setDefaultStatus.insert(3, 13);
    system->setDefaultInput(2); // neither candidate is the default yet, so both need a write
    ChangeCounter changes{center};
    LogCapture log;
    manager->selectInputMode(AudioInputMode::prioritized); // nothing selected: the search runs
    EXPECT_EQ(manager->selectedDeviceID(), std::optional<AudioDeviceID>(1));
    EXPECT_EQ(system->currentDefault(), 1u);
    EXPECT_TRUE(log.contains(QStringLiteral("Failed to set prioritized device: Failed to set input device: 13")));
    EXPECT_EQ(changes.count, 2); // one for the search, one for the mode choice
}

TEST_F(DeviceManagerTest, NothingIsAnnouncedWhileRecording)
{
    auto manager = make();
    manager->setRecordingActive(true);
    ChangeCounter changes{center};
    manager->selectInputMode(AudioInputMode::custom);
    manager->updatePriorities({});
    system->removeDevice(1);
    drainEvents();
    manager->setRecordingActive(false);
    drainEvents();
    EXPECT_EQ(changes.count, 0);
    EXPECT_EQ(manager->availableDevices().size(), 1); // the changes themselves still happened
}

TEST_F(DeviceManagerTest, DeviceListChangeFromAnotherThreadIsHandledOnTheMainThread)
{
    auto manager = make();
    manager->selectInputMode(AudioInputMode::custom);
    manager->selectDevice(3);
    drainEvents();
    ChangeCounter changes{center};
    std::thread foreign([this] { system->removeDevice(3); });
    foreign.join();
    ASSERT_TRUE(waitFor([&] { return manager->availableDevices().size() == 1; }));
    drainEvents();
    EXPECT_FALSE(manager->selectedDeviceID());
    EXPECT_GE(changes.count, 1);
    // The user's choice itself is kept for when the device comes back.
    EXPECT_EQ(AudioInputSettings::selectedAudioDeviceUID(*settings), QStringLiteral("mic-b"));

    // System default mode: a new device is listed, nothing is chosen or announced.
    manager->selectInputMode(AudioInputMode::systemDefault);
    ChangeCounter quiet{center};
    system->addDevice({9, QStringLiteral("usb"), QStringLiteral("USB Mic")});
    drainEvents();
    EXPECT_EQ(manager->availableDevices().size(), 2);
    EXPECT_EQ(quiet.count, 0);
}

TEST(AudioInputSettingsTest, AccessorsReadWriteAndRemove)
{
    auto store = platform::Settings::makeInMemory();
    EXPECT_FALSE(AudioInputSettings::audioInputModeRawValue(*store));
    EXPECT_FALSE(AudioInputSettings::selectedAudioDeviceUID(*store));
    EXPECT_FALSE(AudioInputSettings::prioritizedDevicesData(*store));

    AudioInputSettings::setAudioInputModeRawValue(*store, QStringLiteral("anything"));
    EXPECT_EQ(AudioInputSettings::audioInputModeRawValue(*store), QStringLiteral("anything"));
    AudioInputSettings::setAudioInputModeRawValue(*store, std::nullopt);
    EXPECT_FALSE(store->contains(QStringLiteral("audioInputMode")));

    AudioInputSettings::setPrioritizedDevicesData(*store, QByteArray("[]"));
    EXPECT_EQ(AudioInputSettings::prioritizedDevicesData(*store), QByteArray("[]"));
    store->setString(QStringLiteral("prioritizedDevices"), QStringLiteral("[]"));
    EXPECT_FALSE(AudioInputSettings::prioritizedDevicesData(*store)); // text is not data
}

TEST(AudioDeviceConfigurationTest, WritesOnlyWhenNeededAndReportsTheStatus)
{
    platform::FakeAudioSystem system;
    system.addDevice({1, QStringLiteral("a"), QStringLiteral("A")}, false);
    system.addDevice({2, QStringLiteral("b"), QStringLiteral("B")}, false);
    system.setDefaultInput(1);

    EXPECT_FALSE(AudioDeviceConfiguration::setDefaultInputDevice(1, system));
    EXPECT_EQ(system.setDefaultWrites, 0);

    system.defaultReadStatus = 3; // unreadable default: the write is still tried
    EXPECT_FALSE(AudioDeviceConfiguration::setDefaultInputDevice(1, system));
    EXPECT_EQ(system.setDefaultWrites, 1);
    system.defaultReadStatus = 0;

    system.setDefaultStatus.insert(2, -50);
    const auto error = AudioDeviceConfiguration::setDefaultInputDevice(2, system);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->status, -50);
    EXPECT_EQ(error->errorDescription(), QStringLiteral("Failed to set input device: -50"));
}

TEST(AudioDeviceConfigurationTest, ObserverSeesEveryAnnouncementUntilRemoved)
{
    platform::NotificationCenter center;
    int calls = 0;
    const auto token = AudioDeviceConfiguration::createDeviceChangeObserver(center, [&calls] { ++calls; });
    QObject sender;
    center.post(QStringLiteral("AudioDeviceChanged"));
    center.post(QStringLiteral("AudioDeviceChanged"), &sender, {{QStringLiteral("x"), 1}});
    center.post(QStringLiteral("SomethingElse"));
    drainEvents();
    EXPECT_EQ(calls, 2);
    center.removeObserver(token);
    center.post(QStringLiteral("AudioDeviceChanged"));
    drainEvents();
    EXPECT_EQ(calls, 2);
}
