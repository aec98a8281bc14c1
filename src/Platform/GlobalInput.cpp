#include "Platform/GlobalInput.h"

namespace talvoro::platform {

namespace {

// Stands in where no global input is possible; reports why.
class UnavailableGlobalInput : public GlobalInput {
public:
    explicit UnavailableGlobalInput(QString reason)
        : m_reason(std::move(reason))
    {}
    bool isAvailable() const override { return false; }
    QString unavailableReason() const override { return m_reason; }
    void setModifierWatching(bool) override {}
    void setMouseWatching(bool) override {}
    bool grab(const Shortcut &) override { return false; }
    void ungrab(const Shortcut &) override {}

private:
    QString m_reason;
};
} // namespace

std::unique_ptr<GlobalInput> makeUnavailableGlobalInput(const QString &reason)
{
    return std::make_unique<UnavailableGlobalInput>(reason);
}

} // namespace talvoro::platform
