#pragma once

#include "Views/ContentViewModel.h"
#include "Views/Permissions/SessionCapabilitiesModel.h"

namespace talvoro {

namespace platform {
class Clock;
class NotificationCenter;
class OpenPanel;
class Settings;
class SystemPermissions;
} // namespace platform

class AIEnhancementService;
class AIService;
class AudioDeviceManager;
class AudioTranscriptionManager;
class DictationControl;
class DictionaryManager;
struct DataPrivacySources;
class SettingsPageModel;
class SetupSource;
class TalvoroCSVExportService;
class TranscriptionHistory;
class WindowMenuModel;
class WordReplacementManager;

namespace views {
struct MetricsSources;
struct ModelLibrarySources;
struct PlaybackSources;
struct PowerModeServices;
} // namespace views

// What one main content and its pages are built over: the content's own sources (centre,
// settings, permissions, set-up answers, window menu) and each page's services. The application
// fills it with its services, a test with the ones it gives; a page whose services are missing
// shows its placeholder (the page table says which each page needs).
struct PageSources {
    platform::NotificationCenter &center;
    platform::Settings &settings;
    platform::SystemPermissions &permissions;
    SetupSource *setup = nullptr;
    TranscriptionHistory *history = nullptr;
    TalvoroCSVExportService *csvExport = nullptr;
    platform::Clock *clock = nullptr;
    const views::ModelLibrarySources *modelLibrary = nullptr;
    const views::MetricsSources *metrics = nullptr;
    const views::PowerModeServices *powerMode = nullptr;
    AIEnhancementService *enhancement = nullptr;
    AIService *ai = nullptr;
    AudioTranscriptionManager *fileTranscription = nullptr;
    platform::OpenPanel *openPanel = nullptr;
    views::PlaybackSources *playback = nullptr;
    AudioDeviceManager *audioDevices = nullptr;
    const DataPrivacySources *dataPrivacy = nullptr;
    WindowMenuModel *windowMenu = nullptr;
    SettingsPageModel *settingsPage = nullptr;
    // The session the Permissions page describes (an X11 session's when left out).
    views::SessionSources session = {};
    // The dictation whose copy confirmation the content shows (none: none).
    DictationControl *dictation = nullptr;
    // The vocabulary and the replacement rules, one store each for the whole application.
    DictionaryManager *dictionary = nullptr;
    WordReplacementManager *wordReplacements = nullptr;

    ContentViewModel::Sources content() const
    {
        return {center, settings, permissions, setup, windowMenu, dictation};
    }
};

} // namespace talvoro
