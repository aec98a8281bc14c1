#include "Notifications/AppNotifications.h"
#include "Platform/NotificationCenter.h"

#include <gtest/gtest.h>

namespace AppNotification = talvoro::AppNotification;

TEST(AppNotificationNames, RawStringsAreFixed)
{
    const std::vector<std::pair<QLatin1StringView, const char *>> names = {
        {AppNotification::toggleMiniRecorder, "toggleMiniRecorder"},
        {AppNotification::dismissMiniRecorder, "dismissMiniRecorder"},
        {AppNotification::aiProviderKeyChanged, "aiProviderKeyChanged"},
        {AppNotification::navigateToDestination, "navigateToDestination"},
        {AppNotification::transcriptionCompleted, "transcriptionCompleted"},
        {AppNotification::openFileForTranscription, "openFileForTranscription"},
    };
    EXPECT_EQ(names.size(), 6u);
    for (const auto &[constant, raw] : names)
        EXPECT_EQ(QString(constant), QString::fromLatin1(raw));
}

TEST(AppNotificationNames, ObserversMatchTheRawStringExactly)
{
    talvoro::platform::NotificationCenter center;
    QObject context;
    int lower = 0, upper = 0;
    center.addObserver(QStringLiteral("aiProviderKeyChanged"), &context, [&](const auto &) { ++lower; });
    center.addObserver(QStringLiteral("AiProviderKeyChanged"), &context, [&](const auto &) { ++upper; });
    center.post(AppNotification::aiProviderKeyChanged);
    EXPECT_EQ(lower, 1);
    EXPECT_EQ(upper, 0);
}
