#pragma once

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

namespace talvoro::platform {

// What reading a browser's active tab gave.
struct BrowserTabResult {
    enum class Status {
        ok,                  // text holds the address
        noAccessibilityBus,  // the session has no accessibility bus
        applicationNotFound, // the browser is not on the accessibility bus
        failed,              // the browser did not answer as expected (detail says why)
        timedOut,            // no answer within the time limit
    };
    Status status = Status::failed;
    QString text;
    QString detail;
};

// Reads the address of the active tab of a browser's front window through the accessibility
// bus (AT-SPI over D-Bus): the web document of the active frame, else its address field. The
// reading runs off the main thread and gives up after the time limit. The title of the
// browser's front window, when known, tells its windows apart where the browser marks none
// of them active (Chromium).
class BrowserTabReader {
public:
    virtual ~BrowserTabReader() = default;
    virtual QCoro::Task<BrowserTabResult> readActiveTabURL(qint64 processId, std::chrono::milliseconds timeLimit,
                                                           QString windowTitle = QString()) = 0;
};

std::unique_ptr<BrowserTabReader> makeAtSpiBrowserTabReader();

// A reader whose answer the test sets.
class FakeBrowserTabReader final : public BrowserTabReader {
public:
    BrowserTabResult result{BrowserTabResult::Status::ok, QString(), QString()};
    std::function<BrowserTabResult(qint64)> answer;
    int reads = 0;
    qint64 lastProcessId = 0;
    std::chrono::milliseconds lastTimeLimit{0};
    QString lastWindowTitle;

    QCoro::Task<BrowserTabResult> readActiveTabURL(qint64 processId, std::chrono::milliseconds timeLimit,
                                                   QString windowTitle = QString()) override
    {
        ++reads;
        lastProcessId = processId;
        lastTimeLimit = timeLimit;
        lastWindowTitle = windowTitle;
        co_return answer ? answer(processId) : result;
    }
};

} // namespace talvoro::platform
