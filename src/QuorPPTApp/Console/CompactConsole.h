#pragma once

#include "ConsoleBuildingBlocks.h"
#include "ConsoleStyle.h"
#include "Presentation/PresentationController.h"
#include "Scheduler.h"

#include <QDateTime>
#include <QImage>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <optional>

class ConsoleViewModel;
class QDialog;
class QLineEdit;
class QVBoxLayout;
class Settings;
class UpdateCenter;

// The content of the console window: the header bar over two columns of cards (stage and
// notes on the left; glasses, phone, display and hints in the 452-pt right column, which
// scrolls only while the window is shorter than its cards need), the four
// sheets, the palette (inherited: `teal`, `ink`… are members) and the building blocks every
// card is made of. It shows the view model's published fields as they change and acts only
// through the view model's callbacks, a few of its flags and its own view state below.
//
// Each card is one member function returning the card, built once when the window is:
// start it with cardShell(spacing, fillsColumn), add rows to the shell's stack (widgets that
// keep their natural width go in with Qt::AlignLeft), follow() the fields it shows, and
// return shell.card. Each sheet is one member function that adds its content to the stack
// it is given (vertical, with the sheet's spacing, padding and width already set); it is
// built afresh each time its flag presents it and goes when the sheet closes. Files:
//   header, targetMenu                CompactConsoleHeader.cpp
//   stageCard                         CompactConsoleStage.cpp
//   notesCard                         CompactConsoleNotes.cpp
//   glassesCard                       CompactConsoleGlasses.cpp
//   phoneCard                         CompactConsolePhone.cpp
//   displayCard, hintsCard            CompactConsoleDisplay.cpp
//   preflightSheet                    CompactConsolePreflight.cpp
//   onboardingSheet, scanReminderSheet CompactConsoleOnboarding.cpp
//   updateSheet                       CompactConsoleUpdates.cpp
//   the diagnostics terminal          CompactConsoleDiagnostics.cpp
// Everything here runs on the main thread.
class CompactConsole final : public QWidget, public ConsolePalette
{
    Q_OBJECT

public:
    // What the window needs beyond the view model.
    struct Environment
    {
        // The main thread's scheduler: the wall clock's once-a-second redraw.
        Scheduler &main;
        // The user defaults the sheets read and write directly.
        Settings &settings;
        std::function<QDateTime()> wallClock = [] { return QDateTime::currentDateTime(); };
        // Opens a download link in the browser.
        std::function<void(const QUrl &url)> openUrl;
        // The update center whose flags badge the update key and which the update sheet
        // shows; null where there is none to ask: no badge, no check.
        UpdateCenter *updates = nullptr;
    };

    CompactConsole(ConsoleViewModel &vm, Environment environment, QWidget *parent = nullptr);
    ~CompactConsole() override;

    // The size the cards are laid out for, and the least the console takes: a smaller window
    // scrolls it (MainConsoleView). Texts that wrap onto more lines make it taller.
    static constexpr QSize designSize() { return {1260, 866}; }
    int heightForWidth(int width) const override;

    ConsoleViewModel &vm() const { return vm_; }
    const Environment &environment() const { return env_; }
    UpdateCenter *updates() const { return env_.updates; }

    // View state.
    bool showNetHelp() const { return showNetHelp_; }
    void setShowNetHelp(bool shown);
    Q_SIGNAL void showNetHelpChanged();
    QString gotoText() const;
    void setGotoText(const QString &text);
    QString gotoHint() const { return gotoHint_; }
    void setGotoHint(const QString &hint);
    Q_SIGNAL void gotoHintChanged();
    QString cueText() const;
    void setCueText(const QString &text);
    bool showUpdates() const { return showUpdates_; }
    void setShowUpdates(bool shown);
    Q_SIGNAL void showUpdatesChanged();

    // The card look on any widget: see ConsoleCard.
    static ConsoleCard *card(QWidget *content, const QColor &bg, const QColor &line);

    // A card of the columns: a vertical stack with `spacing`, padded 20 on every side, as wide
    // as its column; `fillsColumn` stretches it to the bottom of the column (notes, hints):
    // give one row the rest of the height, or end the stack with addStretch() to keep the
    // rows at the top. The blocks below are made without a parent: add them to a layout.
    struct CardShell
    {
        ConsoleCard *card;
        QVBoxLayout *stack;
    };
    CardShell cardShell(int spacing, bool fillsColumn = false);

    // Building blocks. Icons are symbol names (SymbolImage); actions run on a click.
    SectionTitle *sectionTitle(const QString &title, const QString &icon,
                               const std::optional<QString> &trailing = std::nullopt);
    NumberedRow *hintRow(const QString &number, const QString &text);
    NumberedRow *reminderStep(const QString &number, const QString &text);
    TextKey *tinyButton(const QString &title, bool accent, bool big, std::function<void()> action);
    BigKey *bigKey(const QString &icon, const QString &title, bool primary, std::function<void()> action);
    SmallKey *smallKey(const QString &icon, const QString &title, bool active, std::function<void()> action);
    TextTag *statPill(const QString &text, const QColor &color);
    static KeyLook statPillLook(const QColor &color);
    // A slider over whole percents, moving 1 % a step.
    SliderRow *sliderRow(const QString &label, std::function<double()> get, std::function<void(double)> set,
                         int minimum, int maximum);
    // The link's QR code, each module 8 × 8 pixels; absent when none can be made.
    static std::optional<QImage> qrImage(const QUrl &url);
    // Puts the link (an empty text when absent) on the clipboard in place of what was there.
    static void copy(const std::optional<QUrl> &url);

    // Header bar.
    QWidget *header();
    QWidget *targetMenu();
    // The talk time as "mm:ss"; minutes are not capped.
    static QString clockText(qint64 elapsedSeconds);
    QString clockText() const;
    // The wall clock in the locale's short time style.
    static QString wallClockText(const QDateTime &time);

    // Stage card.
    QWidget *stageCard();
    QLayout *stageHeading();
    QLayout *pageRow();
    QLayout *stageKeys();
    QLayout *stageTools();
    QLayout *gotoRow();
    QWidget *sourceChips();
    TextKey *sourceChip(const QString &label, bool active, std::function<void()> action);
    static KeyLook sourceChipLook(bool active);
    // Goes to the page typed in the field, or says why not beside it.
    void jump();
    // Goes `amount` pages from the current one, kept within the deck.
    void bump(qint64 amount);

    // Notes card.
    QWidget *notesCard();
    QWidget *nextPageRow();
    QLayout *cueComposer();
    QLayout *quickPhraseRow();
    QString emptyNotesHint() const;
    // Sends the typed cue, trimmed, and empties the field; blank text sends nothing.
    void sendCue();
    static const QStringList &quickPhrases();

    // The right column.
    QWidget *glassesCard();
    QWidget *phoneCard();
    QWidget *displayCard();
    QWidget *hintsCard();

    // Glasses card texts, from the view model's fields.
    QString glassesTitle() const;
    QString glassesModelName() const;
    QString glassesResolution() const;
    QString glassesModelText() const;
    QString glassesSerialLine() const;

    // Phone card: the network summary line, the network help popover's content and its steps.
    QString netSummary() const;
    QWidget *netHelpPanel();
    // Where a phone code would be while there is none: a `side`-square tile with the key that
    // starts the phone console (the scan reminder's and the phone card's).
    QWidget *codePlaceholder(int side, double radius, double symbolSize);
    NumberedRow *helpStep(const QString &number, const QString &text);

    // Sheets.
    void updateSheet(QVBoxLayout *stack);
    void scanReminderSheet(QVBoxLayout *stack);
    void onboardingSheet(QVBoxLayout *stack);
    void preflightSheet(QVBoxLayout *stack);
    // One checklist row: the detail while ready, the remedy while not.
    QWidget *preflightRow(const QString &title, bool ok, const QString &okText, const QString &fix);
    QWidget *onboardingStep(const QString &number, const QString &title, const QString &body);
    // The sheet open now for that filler, or null.
    QDialog *presentedSheet(void (CompactConsole::*fill)(QVBoxLayout *)) const;

    // The console log in a window of its own, shown while `vm.showDiagnostics` is set; null
    // until first shown. Closing it clears the flag.
    QWidget *diagnosticsTerminal() const { return diagnostics_; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    struct Sheet;
    void buildBody();
    void buildSheets();
    void presentSheets();
    void present(Sheet &sheet);
    void presentDiagnostics();

    ConsoleViewModel &vm_;
    Environment env_;
    bool showNetHelp_ = false;
    QString gotoHint_;
    bool showUpdates_ = false;
    QLineEdit *gotoField_ = nullptr;
    QLineEdit *cueField_ = nullptr;
    TimerHandle wallClockTimer_;
    std::vector<std::unique_ptr<Sheet>> sheets_;
    QPointer<QWidget> diagnostics_;
};
