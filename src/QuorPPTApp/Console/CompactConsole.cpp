// The window's shell: view state, the two columns, the card shells, the building blocks, the
// sheets and the QR and clipboard helpers.
#include "CompactConsole.h"

#include "Coordinator/ConsoleViewModel.h"
#include "QrCodeImage.h"
#include "Updates/UpdateCenter.h"

#include <QApplication>
#include <QBoxLayout>
#include <QClipboard>
#include <QDialog>
#include <QLineEdit>
#include <QPainter>
#include <QShowEvent>

using namespace ConsoleStyle;

// One sheet: what presents it, how it is framed and what fills it.
struct CompactConsole::Sheet
{
    // The flag read here is the record of whether the sheet should be up; present() brings the
    // dialog into line with it.
    std::function<bool()> isShown;
    // Lowers that flag after the dialog was closed by other means; not called when the lowered
    // flag itself closed the dialog.
    std::function<void()> dismissed;
    int spacing;
    int padding;
    int width;
    bool light;
    // Builds the content anew for each presentation, and also serves as the sheet's identity in
    // presentedSheet().
    void (CompactConsole::*fill)(QVBoxLayout *);
    QPointer<QDialog> dialog;
};

CompactConsole::CompactConsole(ConsoleViewModel &vm, Environment environment, QWidget *parent)
    : QWidget(parent), vm_(vm), env_(std::move(environment))
{
    // The light scheme, whatever the system's.
    setPalette(lightPalette());
    setMinimumSize(designSize());
    ShadowCaster::markAsHost(this);
    buildBody();
    buildSheets();
    FocusRing::install(this);
}

CompactConsole::~CompactConsole()
{
    // The dialogs' finished handlers refer to the Sheets in sheets_, so the dialogs go while those
    // still exist. A sheet that is not up has a null pointer, which delete ignores.
    for (const auto &sheet : sheets_)
        delete sheet->dialog.data();
    delete diagnostics_.data();
}

void CompactConsole::buildBody()
{
    // 24 pt around everything, 16 between the bar and the columns and between the columns.
    // The right column reaches to the window's right and bottom edges: its cards keep those
    // margins inside it, where its shadows fall and its scroll bar shows.
    constexpr int padding = 24;
    constexpr int spacing = 16;
    // A widget joins the window's focus chain when it joins the window: every layout is in
    // place before its cards go in, header first, then the left column, then the right, so
    // that Tab reads the window as a presenter does.
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(padding, padding, 0, 0);
    outer->setSpacing(spacing);
    auto *top = new QHBoxLayout;
    top->setContentsMargins(0, 0, padding, 0);
    outer->addLayout(top);
    auto *columns = new QHBoxLayout;
    columns->setSpacing(0);
    outer->addLayout(columns, 1);
    auto *left = new QVBoxLayout;
    left->setContentsMargins(0, 0, 0, padding);
    left->setSpacing(spacing);
    columns->addLayout(left, 1);

    top->addWidget(header());
    left->addWidget(stageCard());
    left->addWidget(notesCard(), 1);

    // Where the window is shorter than the right column's cards need (968 pt with a phone code
    // and this system font), that column scrolls; taller, it looks as it always does.
    auto *right = new CardColumn(452, QMargins(spacing, 0, padding, padding), spacing, this);
    right->setObjectName(QStringLiteral("rightColumn"));
    columns->addWidget(right);
    right->stack()->addWidget(glassesCard());
    right->stack()->addWidget(phoneCard());
    right->stack()->addWidget(displayCard());
    right->stack()->addWidget(hintsCard(), 1);
}

int CompactConsole::heightForWidth(int width) const
{
    // As tall as every card's content needs at that width, wrapped texts included, and never
    // shorter than the design: the window's body scrolls the rest.
    return std::max(designSize().height(), layout()->totalMinimumHeightForWidth(width));
}

void CompactConsole::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), windowBackground());
    ShadowCaster::paintShadowsOf(this, painter);
}

void CompactConsole::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A new showing of the window, not a restore from the Dock: every one checks for updates.
    if (!event->spontaneous()) {
        setGotoText(QString());
        if (env_.updates)
            env_.updates->check();
    }
    // Runs for spontaneous show events too: present() opens nothing while the window is hidden, so
    // a flag raised in the meantime takes effect here.
    presentSheets();
    presentDiagnostics();
}

// View state

void CompactConsole::setShowNetHelp(bool shown)
{
    // The signal goes out for real changes only, so a slot may set the same value again without
    // starting a loop.
    if (shown == showNetHelp_)
        return;
    showNetHelp_ = shown;
    Q_EMIT showNetHelpChanged();
}

QString CompactConsole::gotoText() const
{
    return gotoField_ ? gotoField_->text() : QString();
}

void CompactConsole::setGotoText(const QString &text)
{
    // Without a field the text is dropped, not kept for later, and gotoText() goes on returning an
    // empty string.
    if (gotoField_ && gotoField_->text() != text)
        gotoField_->setText(text);
}

void CompactConsole::setGotoHint(const QString &hint)
{
    if (hint == gotoHint_)
        return;
    gotoHint_ = hint;
    Q_EMIT gotoHintChanged();
}

QString CompactConsole::cueText() const
{
    return cueField_ ? cueField_->text() : QString();
}

void CompactConsole::setCueText(const QString &text)
{
    if (cueField_ && cueField_->text() != text)
        cueField_->setText(text);
}

void CompactConsole::setShowUpdates(bool shown)
{
    if (shown == showUpdates_)
        return;
    showUpdates_ = shown;
    // buildSheets() connects this to presentSheets(), so the update sheet opens or closes before
    // the setter returns, provided the window is visible.
    Q_EMIT showUpdatesChanged();
}

// Cards and building blocks

ConsoleCard *CompactConsole::card(QWidget *content, const QColor &bg, const QColor &line)
{
    return new ConsoleCard(content, bg, line);
}

CompactConsole::CardShell CompactConsole::cardShell(int spacing, bool fillsColumn)
{
    auto *content = new QWidget;
    auto *stack = new QVBoxLayout(content);
    stack->setContentsMargins(20, 20, 20, 20);
    stack->setSpacing(spacing);
    ConsoleCard *shell = card(content, cardFill, lineColor);
    // Maximum holds a card at its natural height. One that fills the column may grow, which the
    // stretch given to the hints card in buildBody() relies on.
    shell->setSizePolicy(QSizePolicy::Preferred, fillsColumn ? QSizePolicy::Expanding : QSizePolicy::Maximum);
    return {shell, stack};
}

SectionTitle *CompactConsole::sectionTitle(const QString &title, const QString &icon,
                                           const std::optional<QString> &trailing)
{
    return new SectionTitle(title, icon, trailing);
}

NumberedRow *CompactConsole::hintRow(const QString &number, const QString &text)
{
    return new NumberedRow(number, text, {20, systemFont(13, Weight::bold), systemFont(15), inkSoft, 10});
}

NumberedRow *CompactConsole::reminderStep(const QString &number, const QString &text)
{
    return new NumberedRow(number, text, {18, systemFont(12, Weight::bold), systemFont(14), ink, 8});
}

TextKey *CompactConsole::tinyButton(const QString &title, bool accent, bool big, std::function<void()> action)
{
    KeyLook look;
    look.font = systemFont(big ? 15 : 13, Weight::semibold);
    look.text = accent ? QColor(Qt::white) : ink;
    look.fill = accent ? teal : softFill;
    look.border = accent ? QColor(Qt::transparent) : keyEdge;
    look.radius = 10;
    look.padding = big ? QMargins(14, 10, 14, 10) : QMargins(14, 7, 14, 7);
    auto *key = new TextKey(title, look);
    key->setAction(std::move(action));
    return key;
}

BigKey *CompactConsole::bigKey(const QString &icon, const QString &title, bool primary, std::function<void()> action)
{
    auto *key = new BigKey(icon, title, primary);
    key->setAction(std::move(action));
    return key;
}

SmallKey *CompactConsole::smallKey(const QString &icon, const QString &title, bool active,
                                   std::function<void()> action)
{
    auto *key = new SmallKey(icon, title, active);
    key->setAction(std::move(action));
    return key;
}

KeyLook CompactConsole::statPillLook(const QColor &color)
{
    KeyLook look;
    look.font = systemFont(14, Weight::semibold);
    look.text = textTone(color);
    look.fill = faded(color, 0.12);
    look.border = faded(color, 0.28);
    look.radius = 10;
    look.padding = QMargins(12, 6, 12, 6);
    return look;
}

TextTag *CompactConsole::statPill(const QString &text, const QColor &color)
{
    return new TextTag(text, statPillLook(color));
}

SliderRow *CompactConsole::sliderRow(const QString &label, std::function<double()> get,
                                     std::function<void(double)> set, int minimum, int maximum)
{
    return new SliderRow(label, std::move(get), std::move(set), minimum, maximum);
}

std::optional<QImage> CompactConsole::qrImage(const QUrl &url)
{
    // Encoded in the same way as in copy(), so a scanned address and a pasted one are identical.
    return qrCodeImage(url.toString(QUrl::FullyEncoded).toUtf8(), 8);
}

void CompactConsole::copy(const std::optional<QUrl> &url)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    // The old content goes in either case: without a URL the clipboard ends up with an empty text.
    clipboard->clear();
    clipboard->setText(url ? url->toString(QUrl::FullyEncoded) : QString());
}

// Sheets

namespace {

// A sheet: a window-modal dialog of a fixed width whose height follows its content.
class SheetFrame final : public QDialog
{
public:
    SheetFrame(QWidget *window, int width, bool light) : QDialog(window)
    {
        setWindowModality(Qt::WindowModal);
        QPalette palette = light ? lightPalette() : QApplication::palette();
        palette.setColor(QPalette::Window, Qt::white);
        setPalette(palette);
        setAutoFillBackground(true);
        setFixedWidth(width);
        FocusRing::install(this);
    }

protected:
    bool event(QEvent *event) override
    {
        const bool handled = QDialog::event(event);
        if (event->type() == QEvent::LayoutRequest && layout()) {
            // Wrapped text needs a height worked out for this fixed width; the plain size hint may
            // assume another width and cut the text off or leave a gap.
            const int height = layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width())
                                                             : layout()->totalSizeHint().height();
            if (height > 0 && height != this->height())
                resize(width(), height);
        }
        return handled;
    }
};

} // namespace

void CompactConsole::buildSheets()
{
    auto add = [this](std::function<bool()> isShown, std::function<void()> dismissed, int spacing, int padding,
                      int width, bool light, void (CompactConsole::*fill)(QVBoxLayout *)) {
        // Each Sheet has its own heap allocation, so its address holds while the vector grows. The
        // finished handler in present() keeps a reference to it.
        sheets_.push_back(std::make_unique<Sheet>(
            Sheet{std::move(isShown), std::move(dismissed), spacing, padding, width, light, fill, {}}));
    };
    add([this] { return showUpdates_; }, [this] { setShowUpdates(false); }, 16, 24, 460, false,
        &CompactConsole::updateSheet);
    add([this] { return vm_.showScanReminder(); }, [this] { vm_.setShowScanReminder(false); }, 18, 24, 640, true,
        &CompactConsole::scanReminderSheet);
    add([this] { return vm_.showOnboarding(); }, [this] { vm_.setShowOnboarding(false); }, 20, 28, 660, true,
        &CompactConsole::onboardingSheet);
    add([this] { return vm_.showPreflight(); }, [this] { vm_.setShowPreflight(false); }, 16, 24, 560, true,
        &CompactConsole::preflightSheet);
    using Change = void (ConsoleViewModel::*)();
    // The flags share one slot that goes over the whole list, so a new sheet with a flag in the
    // view model needs an add() above and its change signal in this list.
    for (const Change change : {&ConsoleViewModel::showScanReminderChanged, &ConsoleViewModel::showOnboardingChanged,
                                &ConsoleViewModel::showPreflightChanged})
        connect(&vm_, change, this, &CompactConsole::presentSheets);
    connect(this, &CompactConsole::showUpdatesChanged, this, &CompactConsole::presentSheets);
    connect(&vm_, &ConsoleViewModel::showDiagnosticsChanged, this, &CompactConsole::presentDiagnostics);
}

void CompactConsole::presentSheets()
{
    for (const auto &sheet : sheets_)
        present(*sheet);
}

// Compares the flag with the dialog: a raised flag without a dialog opens one, a lowered flag with
// a dialog closes it, and otherwise nothing happens. Repeated calls therefore change nothing,
// which lets presentSheets() visit each sheet after a change to one.
void CompactConsole::present(Sheet &sheet)
{
    const bool wanted = sheet.isShown();
    if (!wanted && sheet.dialog) {
        // Closed by its own keys through the flag: no dismissal to report.
        QDialog *dialog = sheet.dialog;
        // Cleared before the dialog is hidden, so that the finished handler, should it run, finds
        // a mismatch and reports nothing.
        sheet.dialog.clear();
        dialog->hide();
        // The flag may have been lowered by a button inside this dialog whose handler is still
        // running, so deletion waits for the event loop.
        dialog->deleteLater();
        return;
    }
    // A sheet hangs on a window on screen; a hidden window presents it when it shows again.
    if (!wanted || sheet.dialog || !isVisible())
        return;
    auto *dialog = new SheetFrame(window(), sheet.width, sheet.light);
    auto *stack = new QVBoxLayout(dialog);
    stack->setContentsMargins(sheet.padding, sheet.padding, sheet.padding, sheet.padding);
    stack->setSpacing(sheet.spacing);
    (this->*sheet.fill)(stack);
    // Set only after fill has run, so fill must not change a sheet flag: a nested present() would
    // see no dialog yet and open a second one.
    sheet.dialog = dialog;
    // Dismissed by other means (Escape, the close button): the flag goes back to false.
    connect(dialog, &QDialog::finished, this, [&sheet, dialog] {
        if (sheet.dialog != dialog)
            return;
        // Cleared before dismissed(), which lowers the flag and so leads back into present(). That
        // call then finds neither a raised flag nor a dialog and does nothing.
        sheet.dialog.clear();
        dialog->deleteLater();
        sheet.dismissed();
    });
    // open() returns at once and the sheet stays up while the caller goes on; its end is reported
    // through finished.
    dialog->open();
}

QDialog *CompactConsole::presentedSheet(void (CompactConsole::*fill)(QVBoxLayout *)) const
{
    for (const auto &sheet : sheets_) {
        // A null result can mean that the sheet is not up as well as that no sheet has this fill.
        if (sheet->fill == fill)
            return sheet->dialog;
    }
    return nullptr;
}
