/*
 * Shows a text in an editable panel near the bottom of the screen, sized to fit the text, and
 * fades it away on copy, on close or when it loses key status. Edits come back through the view
 * model's callbacks and resize the panel. At most one panel is current; showing another dismisses
 * it first. Dismissed panels move to a separate list with their view models until their fade ends,
 * so a new panel can appear while an old one is still fading.
 */
#include "Views/Recorder/TranscriptionFallbackManager.h"

#include "Platform/EditablePanel.h"

#include <QFont>
#include <QFontMetricsF>
#include <QTextLayout>
#include <QTextOption>
#include <QTimer>
#include <QtMath>

#include <algorithm>

namespace talvoro {

namespace {

// The widest text makes the widest panel: 352 plus the 48 added in calculateOptimalSize() is
// exactly its upper limit of 400.
constexpr double kColumnWidth = 352;
constexpr double kLinePadding = 5; // on each side of a line, inside the column
constexpr int kBottomOffset = 40;
const QUrl kViewUrl(QStringLiteral("qrc:/Talvoro/Views/Common/TranscriptionFallbackView.qml"));

} // namespace

// Each callback may be empty and is tested before it is called. The view model knows nothing of
// the manager beyond these three functions.
TranscriptionFallbackViewModel::TranscriptionFallbackViewModel(QString text, std::function<void()> onCopy,
                                                               std::function<void()> onClose,
                                                               std::function<void(const QString &)> onTextChange,
                                                               QObject *parent)
    : QObject(parent),
      m_text(std::move(text)),
      m_onCopy(std::move(onCopy)),
      m_onClose(std::move(onClose)),
      m_onTextChange(std::move(onTextChange))
{}

void TranscriptionFallbackViewModel::copied()
{
    if (m_onCopy)
        m_onCopy();
}

void TranscriptionFallbackViewModel::closeRequested()
{
    if (m_onClose)
        m_onClose();
}

void TranscriptionFallbackViewModel::textChanged(const QString &text)
{
    if (m_onTextChange)
        m_onTextChange(text);
}

TranscriptionFallbackManager::TranscriptionFallbackManager(platform::EditablePanelFactory &factory, QObject *parent)
    : QObject(parent),
      m_factory(factory)
{}

// The observer is cut first, so closing the panel cannot lead back into dismiss(). Panels still
// fading are closed at once as well, without waiting for their animations.
TranscriptionFallbackManager::~TranscriptionFallbackManager()
{
    QObject::disconnect(m_windowObserver);
    if (m_fallbackWindow)
        m_fallbackWindow->close();
    for (auto &closing : m_closing)
        closing.first->close();
}

QSize TranscriptionFallbackManager::calculateOptimalSize(const QString &text)
{
    QFont font;
    font.setPixelSize(14);
    font.setWeight(QFont::Normal);
    const QFontMetricsF metrics(font);

    // Lay the text out in the column, less the padding on each side of every line.
    QString laidOut = text;
    // QTextLayout does not break a line at a newline character, but it does at a line separator.
    // Without this the paragraphs would run together and the height would come out too small.
    laidOut.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(laidOut, font);
    QTextOption option;
    // Breaks at word boundaries where it can and inside a word where it must, so a long unbroken
    // word cannot run past the column.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    const double lineWidth = kColumnWidth - 2 * kLinePadding;
    double usedWidth = 0;
    double usedHeight = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(lineWidth);
        line.setPosition(QPointF(0, usedHeight));
        usedHeight += line.height();
        usedWidth = std::max(usedWidth, line.naturalTextWidth());
    }
    layout.endLayout();
    // An empty text can still yield a line with the font's height, so both measures are set to
    // zero and the result is the minimum, 280 by 80.
    if (text.isEmpty())
        usedHeight = 0;
    usedWidth = text.isEmpty() ? 0 : std::min(usedWidth, lineWidth) + 2 * kLinePadding;

    const double width = std::clamp(usedWidth + 48, 280.0, 400.0);
    const double height = std::clamp(usedHeight + 56, 80.0, 300.0);
    // Rounded up, so a fraction of a pixel is never cut off the text.
    return {qCeil(width), qCeil(height)};
}

std::unique_ptr<platform::EditablePanel> TranscriptionFallbackManager::createFallbackPanel(QSize size,
                                                                                           QObject *viewModel)
{
    auto panel = m_factory.create(kViewUrl, viewModel);
    // Without a known screen area the panel is placed at the origin.
    QPoint topLeft(0, 0);
    if (const auto area = m_factory.mainScreenArea()) {
        // Centred, its bottom edge 40 above the bottom of the screen's available area.
        const int x = area->x() + area->width() / 2 - size.width() / 2;
        // For an area of 1920 by 1080 at the origin and a 400 by 300 panel, x is 960 - 200 = 760,
        // the bottom edge 1040 and the top 740.
        const int bottom = area->y() + area->height() - kBottomOffset;
        topLeft = QPoint(x, bottom - size.height());
    }
    panel->setFrame(QRect(topLeft, size));
    return panel;
}

void TranscriptionFallbackManager::showFallback(const QString &text)
{
    // Sends the current panel off to fade, which frees m_fallbackWindow and m_viewModel for the
    // new pair.
    dismiss();

    // The view model outlives dismiss() by the length of the fade, so its callbacks check that the
    // manager still exists.
    QPointer<TranscriptionFallbackManager> self(this);
    auto viewModel = std::make_unique<TranscriptionFallbackViewModel>(
        text,
        [self] {
            if (self)
                self->dismiss();
        },
        [self] {
            if (self)
                self->dismiss();
        },
        [self](const QString &newText) {
            if (self)
                self->resizeWindow(newText);
        });

    auto panel = createFallbackPanel(calculateOptimalSize(text), viewModel.get());
    // The panel was given only a plain pointer to the view model, so this member keeps it alive,
    // and dismiss() later moves the two together.
    m_viewModel = std::move(viewModel);
    m_fallbackWindow = std::move(panel);

    platform::EditablePanel *shown = m_fallbackWindow.get();
    shown->setOpacity(0);
    shown->show();
    // The panel may be dismissed or deleted before the fade-in ends, or in the turn after it, so
    // both steps go through the guarded pointer and the second also checks for a closed panel.
    QPointer<platform::EditablePanel> guard(shown);
    shown->animateOpacity(1, 300, [guard] {
        // Typing goes to the text area once the user has clicked into the faded-in panel.
        QTimer::singleShot(0, [guard] {
            if (guard && !guard->isClosed())
                guard->focusContent();
        });
    });

    // Queued, so dismiss() runs after the panel has finished its own handling of the loss of key
    // status and not in the middle of it.
    m_windowObserver = connect(
        shown, &platform::EditablePanel::resignedKey, this,
        [self] {
            if (self)
                self->dismiss();
        },
        Qt::QueuedConnection);
}

void TranscriptionFallbackManager::resizeWindow(const QString &text)
{
    if (!m_fallbackWindow)
        return;
    const QSize size = calculateOptimalSize(text);
    const QRect current = m_fallbackWindow->frame();
    // Same centre line and bottom edge; the top edge moves.
    const int x = current.x() + current.width() / 2 - size.width() / 2;
    // Computed as y + height because QRect::bottom() is one less, which would shift the panel up
    // by a pixel at each edit. Going from 400 wide at x 760 to 280 wide keeps the centre at 960
    // and gives x 820.
    const int bottom = current.y() + current.height();
    m_fallbackWindow->animateFrame(QRect(QPoint(x, bottom - size.height()), size), 200);
}

void TranscriptionFallbackManager::dismiss()
{
    if (!m_fallbackWindow)
        return;
    // Emptying the members right away makes a second dismiss() return early, for example when a
    // click on close is followed by the loss of key status.
    std::unique_ptr<platform::EditablePanel> panel = std::move(m_fallbackWindow);
    std::unique_ptr<TranscriptionFallbackViewModel> viewModel = std::move(m_viewModel);
    if (m_windowObserver) {
        // A fading panel can still lose key status. Left connected, it would dismiss whichever
        // panel is current by then.
        QObject::disconnect(m_windowObserver);
        m_windowObserver = {};
    }
    platform::EditablePanel *fading = panel.get();
    // The view model travels with its panel because the view goes on using it until the panel is
    // closed.
    m_closing.emplace_back(std::move(panel), std::move(viewModel));
    QPointer<TranscriptionFallbackManager> self(this);
    fading->animateOpacity(0, 200, [self, fading] {
        if (!self)
            return;
        // Closed and released on the next turn: this runs inside the panel's own animation.
        QTimer::singleShot(0, self, [self, fading] {
            if (!self)
                return;
            auto &closing = self->m_closing;
            // Looked up again by address, since other fades may have added or removed entries
            // meanwhile. If the entry is gone there is nothing left to close.
            auto it = std::find_if(closing.begin(), closing.end(),
                                   [fading](const auto &entry) { return entry.first.get() == fading; });
            if (it == closing.end())
                return;
            it->first->close();
            closing.erase(it);
        });
    });
}

} // namespace talvoro
