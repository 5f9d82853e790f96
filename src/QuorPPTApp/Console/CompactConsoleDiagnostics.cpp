// The diagnostics terminal: the console log in a window of its own beside the console,
// shown while the view model's diagnostics flag is set.
#include "CompactConsole.h"

#include "Coordinator/ConsoleViewModel.h"

#include <QBoxLayout>
#include <QCloseEvent>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextCursor>

using namespace ConsoleStyle;

namespace {

// Shows the view model's log as a read-only text view. Each logsChanged rebuilds the whole text,
// so nothing here tracks which entries were added or dropped. The view model's diagnostics flag
// decides whether the window should be open, and a close by the user is written back to it.
class DiagnosticsTerminal final : public QWidget
{
public:
    // Qt::Tool keeps this a separate window although it has a parent; the console's window still
    // owns and deletes it.
    DiagnosticsTerminal(ConsoleViewModel &vm, QWidget *window) : QWidget(window, Qt::Tool), vm_(vm)
    {
        setWindowTitle(QStringLiteral("诊断终端"));
        setObjectName(QStringLiteral("diagnosticsTerminal"));
        resize(640, 420);
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        log_ = new QPlainTextEdit(this);
        log_->setObjectName(QStringLiteral("diagnosticsLog"));
        log_->setReadOnly(true);
        log_->setFrameShape(QFrame::NoFrame);
        log_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        log_->document()->setDocumentMargin(12);
        QFont mono(QStringLiteral("Noto Sans Mono CJK SC"));
        mono.setStyleHint(QFont::Monospace);
        mono.setPixelSize(13);
        log_->setFont(mono);
        QPalette palette = log_->palette();
        palette.setColor(QPalette::Base, ConsolePalette::ink);
        palette.setColor(QPalette::Text, QColor(0xdd, 0xe4, 0xea));
        palette.setColor(QPalette::Highlight, faded(ConsolePalette::teal, 0.5));
        log_->setPalette(palette);
        log_->verticalScrollBar()->setStyleSheet(QStringLiteral(
            "QScrollBar:vertical { background: transparent; width: 10px; margin: 0; }"
            "QScrollBar::handle:vertical { background: rgba(255, 255, 255, 56); border-radius: 3px;"
            " min-height: 32px; margin: 2px; }"
            "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
            "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }"));
        layout->addWidget(log_);
        follow(this, [this] { refresh(); }, &vm_, &ConsoleViewModel::logsChanged);
    }

protected:
    void closeEvent(QCloseEvent *event) override
    {
        QWidget::closeEvent(event);
        // Without this the flag would stay set after the user closes the window, and the view
        // model would still count the terminal as shown.
        vm_.setShowDiagnostics(false);
    }

private:
    // Lines go in as plain text with their own colours: a message is never read as markup.
    void refresh()
    {
        QScrollBar *bar = log_->verticalScrollBar();
        // Read before clear(), which empties the document and collapses the scroll range. A bar at
        // 300 of 300 counts as at the end, and so does a log too short to scroll (0 of 0); a bar
        // at 120 of 300 does not.
        const bool atEnd = bar->value() == bar->maximum();
        log_->clear();
        QTextCursor cursor(log_->document());
        QTextCharFormat time;
        time.setForeground(ConsolePalette::teal);
        QTextCharFormat message;
        message.setForeground(QColor(0xdd, 0xe4, 0xea));
        bool first = true;
        for (const ConsoleViewModel::LogEntry &entry : vm_.logs()) {
            // A cleared document still holds one empty block, which the first entry fills.
            // Breaking only before later entries gives three entries exactly three blocks, with no
            // blank line at either end.
            if (!first)
                cursor.insertBlock();
            first = false;
            cursor.insertText(entry.timestamp + QStringLiteral("  "), time);
            cursor.insertText(entry.message, message);
        }
        if (atEnd)
            bar->setValue(bar->maximum());
    }

    ConsoleViewModel &vm_;
    QPlainTextEdit *log_;
};

} // namespace

// Brings the window in line with the flag. It can be called repeatedly: the terminal is made on
// the first showing, then only hidden and shown again.
void CompactConsole::presentDiagnostics()
{
    if (!vm_.showDiagnostics()) {
        if (diagnostics_)
            diagnostics_->hide();
        return;
    }
    // While the console itself is hidden nothing opens; the flag is left set, so a later call can
    // still show the terminal.
    if (!isVisible())
        return;
    // The QPointer turns null if the terminal is deleted along with its parent window, so this
    // test never sees a dangling pointer.
    if (!diagnostics_)
        diagnostics_ = new DiagnosticsTerminal(vm_, window());
    diagnostics_->show();
    diagnostics_->raise();
}
