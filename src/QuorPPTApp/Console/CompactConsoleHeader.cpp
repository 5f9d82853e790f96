// The bar across the top: logo and name, status pills, the application selector, the wall
// clock with the talk and page timers, and the timer, update and diagnostics keys.
#include "CompactConsole.h"

#include "Coordinator/ConsoleViewModel.h"
#include "Updates/UpdateCenter.h"

#include <QBoxLayout>
#include <QLocale>
#include <QMenu>
#include <QPainter>
#include <QRegularExpression>

using namespace ConsoleStyle;
using OfficeApp = PresentationController::OfficeApp;

namespace {

// Lays out the bar from left to right and ties each changing part to the view model through its
// own follow(), so a signal refreshes only the widgets that depend on it. The wall clock is the
// exception: a repeating timer drives it, since no field announces the passing of time. The keys
// do not redraw themselves on a click; they call a callback or set a flag, and their look changes
// when the resulting signal comes back. The target menu works the same way and makes its items
// each time it opens.
const QString automatic = QStringLiteral("自动");

} // namespace

QString CompactConsole::clockText(qint64 elapsedSeconds)
{
    // A negative time counts as zero and shows "00:00".
    const qint64 seconds = std::max<qint64>(0, elapsedSeconds);
    // Two digits are a minimum for the minutes, not a limit: 3725 seconds give "62:05" and 6000
    // give "100:00".
    return QStringLiteral("%1:%2").arg(seconds / 60, 2, 10, QLatin1Char('0')).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString CompactConsole::clockText() const
{
    return clockText(vm_.elapsedSeconds());
}

// Takes the locale's own short pattern and cuts the seconds out, so the order, the separators and
// any AM/PM mark stay as the locale has them.
QString CompactConsole::wallClockText(const QDateTime &time)
{
    const QLocale locale;
    // Hours and minutes: a few locales' short style (C's among them) carries seconds too.
    static const QRegularExpression seconds(QStringLiteral("[:.]?s+"));
    QString format = locale.timeFormat(QLocale::ShortFormat);
    // The separator before the seconds goes with them: "HH:mm:ss" becomes "HH:mm", and "h:mm:ss
    // AP" becomes "h:mm AP".
    format.remove(seconds);
    // Trimming drops a space left at either end once the seconds are gone.
    return locale.toString(time.time(), format.trimmed());
}

QWidget *CompactConsole::header()
{
    auto *content = new QWidget;
    auto *row = new QHBoxLayout(content);
    row->setContentsMargins(20, 18, 20, 18);
    row->setSpacing(14);

    row->addWidget(new LogoMark(44, 12, 21, DropShadow{faded(teal, 0.28), 8, {0, 3}, 12}));

    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addWidget(new ConsoleText(QStringLiteral("奎若 PPT 提词翻页器"), systemFont(24, Weight::semibold), ink));
    titles->addWidget(new ConsoleText(QStringLiteral("Keynote · PowerPoint · WPS 一屏全控"), systemFont(14), inkSoft));
    row->addLayout(titles);

    auto *status = new QHBoxLayout;
    status->setSpacing(8);
    // Starts without text; the closure below sets text and colour together, so the two cannot
    // disagree.
    TextTag *connection = statPill(QString(), green);
    follow(
        connection,
        [this, connection] {
            const bool connected = vm_.isConnected();
            connection->setText(connected ? QStringLiteral("眼镜已连接") : QStringLiteral("眼镜未连接"));
            connection->setLook(statPillLook(connected ? green : orange));
        },
        &vm_, &ConsoleViewModel::isConnectedChanged);
    status->addWidget(connection);
    status->addWidget(targetMenu());
    TextTag *blank = statPill(QStringLiteral("黑屏中"), purple);
    // The wording of this pill and the next is fixed, and only their visibility follows the flags,
    // so they take room in the bar just while their state holds.
    follow(blank, [this, blank] { blank->setVisible(vm_.isBlank()); }, &vm_, &ConsoleViewModel::isBlankChanged);
    status->addWidget(blank);
    TextTag *hidden = statPill(QStringLiteral("讲稿隐藏"), inkSoft);
    follow(hidden, [this, hidden] { hidden->setVisible(vm_.scriptHidden()); }, &vm_,
           &ConsoleViewModel::scriptHiddenChanged);
    status->addWidget(hidden);
    row->addLayout(status);

    // Takes the spare width, which pushes the clock and the keys to the right edge.
    row->addStretch(1);

    auto *clock = new QVBoxLayout;
    clock->setSpacing(2);
    // Filled in here so that the time shows before the timer first ticks.
    auto *wall = new ConsoleText(wallClockText(env_.wallClock()), systemFont(24, Weight::semibold), ink);
    wall->setObjectName(QStringLiteral("wallClock"));
    wall->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    clock->addWidget(wall, 0, Qt::AlignRight);
    // The closure holds a guarded pointer and its own copy of the clock function, so a tick after
    // the label is gone does nothing and needs no access to the console. The handle is kept in a
    // member because the timer must outlast this method.
    wallClockTimer_ = env_.main.repeat(1, [wall = QPointer<ConsoleText>(wall), now = env_.wallClock] {
        if (wall)
            wall->setText(wallClockText(now()));
    });
    auto *timerLine = new ConsoleText(QString(), systemFont(13, Weight::semibold), inkSoft);
    timerLine->setObjectName(QStringLiteral("timerLine"));
    timerLine->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    follow(
        timerLine,
        [this, timerLine] {
            // Total talk time first, then the time on the current page, which the view model
            // formats itself.
            timerLine->setText(QStringLiteral("总 ") + clockText() + QStringLiteral(" · ") + vm_.formattedPageElapsed());
            timerLine->setColor(vm_.timerRunning() ? tealDeep : inkSoft);
        },
        &vm_, &ConsoleViewModel::elapsedSecondsChanged, &ConsoleViewModel::pageElapsedSecondsChanged,
        &ConsoleViewModel::timerRunningChanged);
    clock->addWidget(timerLine, 0, Qt::AlignRight);
    row->addLayout(clock);

    // The keys show symbols only; their names say what a click does now.
    auto *timerKey = new SquareKey(QStringLiteral("play.fill"), QStringLiteral("开始计时"), ink);
    timerKey->setObjectName(QStringLiteral("timerKey"));
    timerKey->setAction([this] {
        // Only asks for the change. The icon and name below follow timerRunning, so they stay as
        // they are if the request has no effect.
        if (vm_.onToggleTimer)
            vm_.onToggleTimer();
    });
    follow(
        timerKey,
        [this, timerKey] {
            const bool running = vm_.timerRunning();
            // The icon shows what a click will do, not the present state: pause while the timer
            // runs, play while it stands.
            timerKey->setIcon(running ? QStringLiteral("pause.fill") : QStringLiteral("play.fill"));
            timerKey->setAccessibleName(running ? QStringLiteral("暂停计时") : QStringLiteral("开始计时"));
        },
        &vm_, &ConsoleViewModel::timerRunningChanged);
    row->addWidget(timerKey);

    auto *updateKey = new SquareKey(QStringLiteral("arrow.triangle.2.circlepath"), QStringLiteral("检查更新"), ink);
    updateKey->setObjectName(QStringLiteral("updateKey"));
    updateKey->setAction([this] { setShowUpdates(true); });
    // Without an update center the key keeps its plain name and no badge, yet still opens the
    // update sheet.
    if (UpdateCenter *updates = env_.updates) {
        follow(
            updateKey,
            [updates, updateKey] {
                // One badge stands for both kinds of update; the sheet is where they are told
                // apart.
                const bool waiting = updates->hasMacUpdate() || updates->hasGlassesUpdate();
                updateKey->setBadge(waiting);
                // The badge is drawn only: the name says it too.
                updateKey->setAccessibleName(waiting ? QStringLiteral("检查更新（有新版本）") : QStringLiteral("检查更新"));
            },
            updates, &UpdateCenter::updatesChanged);
    }
    row->addWidget(updateKey);

    auto *diagnosticsKey = new SquareKey(QStringLiteral("stethoscope"), QStringLiteral("打开诊断终端"), inkSoft);
    diagnosticsKey->setObjectName(QStringLiteral("diagnosticsKey"));
    // Sets the flag directly instead of going through a callback. Closing the terminal clears the
    // same flag, so the name below stays right however the window was closed.
    diagnosticsKey->setAction([this] { vm_.setShowDiagnostics(!vm_.showDiagnostics()); });
    follow(
        diagnosticsKey,
        [this, diagnosticsKey] {
            diagnosticsKey->setAccessibleName(vm_.showDiagnostics() ? QStringLiteral("关闭诊断终端")
                                                                    : QStringLiteral("打开诊断终端"));
        },
        &vm_, &ConsoleViewModel::showDiagnosticsChanged);
    row->addWidget(diagnosticsKey);

    ConsoleCard *bar = card(content, cardFill, lineColor);
    bar->setObjectName(QStringLiteral("headerBar"));
    // The bar keeps its natural height, leaving extra window height to the cards below.
    bar->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    return bar;
}

QWidget *CompactConsole::targetMenu()
{
    PullDownLook look;
    look.font = systemFont(14, Weight::semibold);
    look.color = blueText;
    look.fill = faded(blue, 0.12);
    look.border = blue;
    look.radius = 10;
    look.padding = QMargins(12, 6, 12, 6);
    look.spacing = 6;
    look.leadingSymbol = QStringLiteral("display");
    look.chevronOpacity = 0.55;
    auto *selector = new PullDownButton(look);
    selector->setObjectName(QStringLiteral("targetMenu"));
    follow(
        selector,
        [this, selector] {
            const QString label = vm_.targetAppLabel();
            // In automatic mode the label also names the application in use, as in "自动 · Keynote";
            // a fixed choice shows its own label alone. This is why both signals are followed.
            selector->setLabel(label == automatic ? automatic + QStringLiteral(" · ") + vm_.activeAppName() : label);
            // What it chooses, and what is chosen now.
            selector->setAccessibleName(QStringLiteral("要控制的演示软件：") + selector->text());
        },
        &vm_, &ConsoleViewModel::targetAppLabelChanged, &ConsoleViewModel::activeAppNameChanged);

    QMenu *menu = selector->menu();
    // An empty optional stands for automatic; a value pins the control to that application.
    auto select = [this](std::optional<OfficeApp> app) {
        if (vm_.onSelectTarget)
            vm_.onSelectTarget(app);
    };
    // The items are made as the menu opens, so their marks follow the current choice.
    connect(menu, &QMenu::aboutToShow, menu, [this, menu, select] {
        // Removes the items of the previous opening, which would otherwise pile up and carry old
        // marks.
        menu->clear();
        menu->addAction(QStringLiteral("自动 · 谁在放映就控谁"), menu, [select] { select(std::nullopt); });
        menu->addSeparator();
        // These names are also compared with targetAppLabel() to place the check mark, so they
        // must match its wording exactly; a renamed entry would lose its mark.
        static const std::pair<QString, OfficeApp> apps[] = {{QStringLiteral("Keynote"), OfficeApp::keynote},
                                                             {QStringLiteral("PowerPoint"), OfficeApp::powerPoint},
                                                             {QStringLiteral("WPS"), OfficeApp::wps}};
        for (const auto &[name, app] : apps) {
            const QString text = vm_.targetAppLabel() == name ? QStringLiteral("✓ ") + name : name;
            // The init-capture copies the value out of the structured binding, so the action does
            // not depend on the loop variable.
            menu->addAction(text, menu, [select, app = app] { select(app); });
        }
    });
    return selector;
}
