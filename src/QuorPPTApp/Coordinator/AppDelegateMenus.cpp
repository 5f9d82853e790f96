// The application menu bar and the status-bar item with its menu: the console's commands for
// when the show covers the console. Every item reaches the coordinator weakly.
#include "AppDelegate.h"

#include "Settings.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QWidget>

namespace {

// Titles the first menu, the about item and the about panel. The hide and quit items and the tray
// tool tip spell out a shorter name themselves, so changing this constant leaves them as they are.
const QString applicationName = QStringLiteral("奎若PPT提词翻页器");

// The toggle handlers pass the value they read back from the view model after setting it, so the
// log line tells the new state: off before the click gives 开启.
QString onOff(bool on)
{
    return on ? QStringLiteral("开启") : QStringLiteral("关闭");
}

// Key equivalents use the Command key, which Qt names Control.
QKeySequence command(Qt::Key key)
{
    return QKeySequence(Qt::CTRL | key);
}

// The status-bar item's image: the first character of the name on the console's colour.
QIcon statusImage()
{
    // A new pixmap's contents are undefined, so it is cleared first. Otherwise the 2-pixel margin
    // (the square runs from 2 to 62 of 64) and the rounded corners would show leftover memory.
    QPixmap image(64, 64);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgbF(0.06f, 0.08f, 0.13f));
    painter.drawRoundedRect(QRectF(2, 2, 60, 60), 14, 14);
    QFont font = painter.font();
    font.setPixelSize(40);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(image.rect(), Qt::AlignCenter, QStringLiteral("奎"));
    // Painting has to be finished before the pixmap is shared with the icon, because the painter
    // would still be active on it at the return.
    painter.end();
    return QIcon(image);
}

// Returns at once: open() shows the panel without a nested event loop. The panel therefore lives
// on the heap and deletes itself when closed. The parent may be null, which leaves it a window of
// its own.
void showAboutPanel(QWidget *parent)
{
    auto *panel = new QMessageBox(QMessageBox::Information, QStringLiteral("关于 ") + applicationName,
                                  applicationName + QStringLiteral(" v") + ConsoleViewModel::appVersion(),
                                  QMessageBox::Ok, parent);
    panel->setTextFormat(Qt::PlainText);
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->open();
}

// The menu bar's key equivalents, for the whole application: its items are children of its
// menus, which are its children.
QList<QAction *> keyEquivalents(const QMenuBar &bar)
{
    // The search is recursive, so items in nested submenus are found too. A submenu's own action
    // and items added without a key have an empty shortcut and drop out in the next step.
    QList<QAction *> keyed = bar.findChildren<QAction *>();
    keyed.removeIf([](const QAction *item) { return item->shortcut().isEmpty(); });
    return keyed;
}

// A sheet blocks the console window, and the menu bar in it: each window the console opens
// (its sheets, panels and prompts) carries the menu bar's keyed items as well, as it shows.
// Each item stays one shortcut, so it fires once.
class KeyEquivalentsCarrier final : public QObject
{
public:
    // The console is both parent and watched object. That ties the filter's life to the console's
    // and lets eventFilter() recognise the console by comparing with parent().
    KeyEquivalentsCarrier(QWidget *console, QMenuBar *bar) : QObject(console), bar_(bar)
    {
        console->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // ChildPolished reaches the parent when the child is about to be shown, by which time the
        // child is fully constructed. ChildAdded would come too early, while the child is still in
        // its base constructor. A bar that is already gone leaves nothing to carry.
        if (watched != parent() || event->type() != QEvent::ChildPolished || !bar_)
            return false;
        auto *child = qobject_cast<QWidget *>(static_cast<QChildEvent *>(event)->child());
        // Widgets embedded in the console belong to its own window and need nothing. Popups, such
        // as menus and drop-down lists, are left out as well.
        if (!child || !child->isWindow() || child->windowType() == Qt::Popup)
            return false;
        // The list is gathered anew for each child, so it matches the bar as it is now. The
        // actions are shared, not copied: they still belong to their menus, and a child that has
        // them already is left alone.
        for (QAction *item : keyEquivalents(*bar_)) {
            if (!child->actions().contains(item))
                child->addAction(item);
        }
        return false;
    }

private:
    // The bar is not owned here. The guarded pointer turns null if the bar is deleted before the
    // console.
    QPointer<QMenuBar> bar_;
};

// Closing the watched window asks for the application's end, on the event loop's next turn:
// the end closes every window in turn, this one again.
class ClosingQuits final : public QObject
{
public:
    ClosingQuits(QWidget *window, std::function<void()> quit) : QObject(window), quit_(std::move(quit))
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The filter sees the event before the window does and doesn't consume it, so the window
        // still handles its own closing. `quit_` runs inside that handling and must therefore put
        // off the real work.
        if (watched == parent() && event->type() == QEvent::Close)
            quit_();
        return false;
    }

private:
    std::function<void()> quit_;
};

// Adds an item whose action is a method of the coordinator, held weakly.
QAction *addItem(QMenu &menu, const QString &title, const std::weak_ptr<AppDelegate> &delegate,
                 void (AppDelegate::*action)(), const QKeySequence &key = {})
{
    QAction *item = menu.addAction(title);
    // An omitted key is an empty sequence, which leaves the item without a shortcut and out of
    // keyEquivalents().
    item->setShortcut(key);
    // The item is also the connection's context, so the connection ends with it. Locking gives a
    // shared pointer that keeps the coordinator alive through the call; once the coordinator is
    // gone, a click does nothing.
    QObject::connect(item, &QAction::triggered, item, [delegate, action] {
        if (const auto d = delegate.lock())
            (*d.*action)();
    });
    return item;
}

// Adds items, each tagged with its number and handing it to `action`.
void addTaggedItems(QMenu &menu, const std::vector<std::pair<QString, int>> &items,
                    const std::weak_ptr<AppDelegate> &delegate, void (AppDelegate::*action)(int))
{
    for (const auto &[title, tag] : items) {
        QAction *item = menu.addAction(title);
        item->setData(tag);
        // The tag is copied into the lambda, because `items` is usually a temporary that is gone
        // long before the item is clicked.
        QObject::connect(item, &QAction::triggered, item, [delegate, action, tag = tag] {
            if (const auto d = delegate.lock())
                (*d.*action)(tag);
        });
    }
}

// Items titled with their tag followed by `unit`.
std::vector<std::pair<QString, int>> numbered(std::initializer_list<int> tags, const QString &unit)
{
    // For example, the tags 80 and 100 with the unit "%" give ("80%", 80) and ("100%", 100), in
    // the order given.
    std::vector<std::pair<QString, int>> items;
    for (const int tag : tags)
        items.emplace_back(QString::number(tag) + unit, tag);
    return items;
}

// A disabled item serves as a line of text in the menu. It is returned so that the caller can keep
// hold of it.
QAction *addInert(QMenu &menu, const QString &title)
{
    QAction *item = menu.addAction(title);
    item->setEnabled(false);
    return item;
}

} // namespace

// Called once for the menu bar and once for the status-bar menu. Each call makes its own submenu
// and actions, so neither menu depends on the other's lifetime.
void AppDelegate::makeBrightnessSubmenuItem(QMenu &menu)
{
    // The tag is the percentage itself: choosing 35 calls onSelectBrightness(35), which passes 35
    // on to applyDisplay().
    addTaggedItems(*menu.addMenu(QStringLiteral("光波导亮度场景")),
                   {{QStringLiteral("暗场报告厅 (35%)"), 35},
                    {QStringLiteral("常规教室 (65%)"), 65},
                    {QStringLiteral("强光舞台 (100%)"), 100}},
                   weak_from_this(), &AppDelegate::onSelectBrightness);
}

void AppDelegate::makeFontScaleSubmenuItem(QMenu &menu)
{
    addTaggedItems(*menu.addMenu(QStringLiteral("提词字号缩放")), numbered({80, 100, 120, 140}, QStringLiteral("%")),
                   weak_from_this(), &AppDelegate::onSelectFontScale);
}

// These tags are codes, not amounts. onSelectGazeOffset() turns 1 into "top" and 3 into "bottom",
// and anything else into "center", so a new entry needs a case there too.
void AppDelegate::makeGazeOffsetSubmenuItem(QMenu &menu)
{
    addTaggedItems(*menu.addMenu(QStringLiteral("光波导视线偏置")),
                   {{QStringLiteral("上移 · 不挡学员眼神"), 1},
                    {QStringLiteral("居中 · 经典视角"), 2},
                    {QStringLiteral("下移 · 提词机视角"), 3}},
                   weak_from_this(), &AppDelegate::onSelectGazeOffset);
}

// The items carry no check mark. Each click flips the current value, and the handler's log line
// tells which way it went.
void AppDelegate::makeHalvoHardwareSubmenuItem(QMenu &menu)
{
    QMenu &hardware = *menu.addMenu(QStringLiteral("Halvo 硬件增强玩法"));
    addItem(hardware, QStringLiteral("切换低头自动隐稿"), weak_from_this(), &AppDelegate::onToggleTiltMenu);
    addItem(hardware, QStringLiteral("切换小声提示音（仅你听到）"), weak_from_this(), &AppDelegate::onToggleEarMenu);
    addItem(hardware, QStringLiteral("切换「单绿色更省电」"), weak_from_this(), &AppDelegate::onToggleEcoMenu);
}

void AppDelegate::makeDurationSubmenuItem(QMenu &menu)
{
    addTaggedItems(*menu.addMenu(QStringLiteral("演讲目标时长")), numbered({15, 30, 45, 60, 90}, QStringLiteral(" 分钟")),
                   weak_from_this(), &AppDelegate::onSelectTargetMinutes);
}

QMenuBar *AppDelegate::appMenuBar() const
{
    return appMenuBar_.data();
}

// A second call finds the bar and returns, so no item is made twice.
void AppDelegate::buildAppMenuBar()
{
    if (appMenuBar_)
        return;
    // Created without a parent: on macOS such a bar serves all the application's windows, not just
    // one.
    appMenuBar_ = new QMenuBar;
    // Empty unless a shared pointer already owns the coordinator. Called from the constructor,
    // this would build a menu whose items do nothing.
    const std::weak_ptr<AppDelegate> self = weak_from_this();

    QMenu &application = *appMenuBar_->addMenu(applicationName);
    QAction *about = application.addAction(QStringLiteral("关于 ") + applicationName + QStringLiteral(" v")
                                           + ConsoleViewModel::appVersion());
    // The role, not the title, tells Qt on macOS to move the item to its place in the application
    // menu. The quit item below does the same.
    about->setMenuRole(QAction::AboutRole);
    QObject::connect(about, &QAction::triggered, about, [self] {
        if (const auto d = self.lock())
            showAboutPanel(d->window_);
    });
    application.addSeparator();
    addItem(application, QStringLiteral("打开主控台"), self, &AppDelegate::onShowWindow, command(Qt::Key_0));
    application.addSeparator();
    addItem(application, QStringLiteral("隐藏奎若PPT"), self, &AppDelegate::hideApplication, command(Qt::Key_H));
    addItem(application, QStringLiteral("退出奎若PPT"), self, &AppDelegate::quitApplication, command(Qt::Key_Q))
        ->setMenuRole(QAction::QuitRole);

    QMenu &show = *appMenuBar_->addMenu(QStringLiteral("演示控制"));
    addItem(show, QStringLiteral("开始放映"), self, &AppDelegate::onStartShowMenu);
    addItem(show, QStringLiteral("上台提醒（扫码架好手机）"), self, &AppDelegate::onShowScanReminderMenu, command(Qt::Key_P));
    addItem(show, QStringLiteral("上台自检（放映前 6 项）"), self, &AppDelegate::onShowPreflightMenu);
    addItem(show, QStringLiteral("回安全画面（观众黑屏）"), self, &AppDelegate::onSafeResetMenu);
    addItem(show, QStringLiteral("三步上手说明"), self, &AppDelegate::onShowOnboardingMenu);
    addItem(show, QStringLiteral("上一页"), self, &AppDelegate::onPrevSlideMenu, command(Qt::Key_BracketLeft));
    addItem(show, QStringLiteral("下一页"), self, &AppDelegate::onNextSlideMenu, command(Qt::Key_BracketRight));
    addItem(show, QStringLiteral("切换黑屏 / 恢复画面"), self, &AppDelegate::onToggleBlankMenu, command(Qt::Key_B));
    show.addSeparator();
    addItem(show, QStringLiteral("显示 / 隐藏眼镜讲稿"), self, &AppDelegate::onToggleScriptMenu, command(Qt::Key_K));
    addItem(show, QStringLiteral("重新同步全部讲稿"), self, &AppDelegate::onResyncMenu, command(Qt::Key_R));
    show.addSeparator();
    addItem(show, QStringLiteral("导出彩排逐页耗时复盘报告"), self, &AppDelegate::onExportRehearsalMenu, command(Qt::Key_E));
    show.addSeparator();
    addItem(show, QStringLiteral("开始 / 暂停演讲计时"), self, &AppDelegate::onToggleTimerMenu, command(Qt::Key_T));
    addItem(show, QStringLiteral("重置演讲计时器"), self, &AppDelegate::onResetTimerMenu);

    QMenu &glasses = *appMenuBar_->addMenu(QStringLiteral("眼镜与显示"));
    addItem(glasses, QStringLiteral("重新搜索奎若眼镜"), self, &AppDelegate::onRescanMenu, command(Qt::Key_F));
    glasses.addSeparator();
    makeBrightnessSubmenuItem(glasses);
    makeFontScaleSubmenuItem(glasses);
    makeGazeOffsetSubmenuItem(glasses);
    makeHalvoHardwareSubmenuItem(glasses);
    makeDurationSubmenuItem(glasses);

    QMenu &view = *appMenuBar_->addMenu(QStringLiteral("视图"));
    addItem(view, QStringLiteral("展开 / 收起诊断终端"), self, &AppDelegate::onToggleDiagMenu, command(Qt::Key_D));

    // From whichever window of the application is in front, sheets included.
    for (QAction *item : keyEquivalents(*appMenuBar_))
        item->setShortcutContext(Qt::ApplicationShortcut);
}

// Call this after buildAppMenuBar(), since without a bar nothing is installed, and before the
// console opens its windows, since those already polished are not revisited. The console owns the
// carrier.
void AppDelegate::carryKeyEquivalents(QWidget &console)
{
    if (appMenuBar_)
        new KeyEquivalentsCarrier(&console, appMenuBar_);
}

void AppDelegate::buildStatusBarDropdown()
{
    if (statusItem_)
        return;
    const std::weak_ptr<AppDelegate> self = weak_from_this();
    // Owned here because the tray icon doesn't take ownership of its context menu. The item
    // pointers stored below belong to this menu and are valid only as long as it is.
    statusMenu_ = std::make_unique<QMenu>();
    QMenu &menu = *statusMenu_;

    statusBleMenuItem_ = addInert(menu, QStringLiteral("● 眼镜：搜索中…"));
    statusDeckMenuItem_ = addInert(menu, QStringLiteral("演示：等待连接"));
    menu.addSeparator();
    addItem(menu, QStringLiteral("上一页"), self, &AppDelegate::onPrevSlideMenu);
    addItem(menu, QStringLiteral("下一页"), self, &AppDelegate::onNextSlideMenu);
    addItem(menu, QStringLiteral("切换黑屏"), self, &AppDelegate::onToggleBlankMenu);
    menu.addSeparator();
    statusScriptMenuItem_ = addItem(menu, QStringLiteral("隐藏眼镜讲稿"), self, &AppDelegate::onToggleScriptMenu);
    addItem(menu, QStringLiteral("重新同步讲稿"), self, &AppDelegate::onResyncMenu);
    addItem(menu, QStringLiteral("导出彩排逐页耗时复盘报告"), self, &AppDelegate::onExportRehearsalMenu);
    menu.addSeparator();
    makeBrightnessSubmenuItem(menu);
    makeFontScaleSubmenuItem(menu);
    makeGazeOffsetSubmenuItem(menu);
    makeHalvoHardwareSubmenuItem(menu);
    makeDurationSubmenuItem(menu);
    menu.addSeparator();
    addItem(menu, QStringLiteral("重新搜索眼镜"), self, &AppDelegate::onRescanMenu);
    addItem(menu, QStringLiteral("打开主控台"), self, &AppDelegate::onShowWindow);
    menu.addSeparator();
    addItem(menu, QStringLiteral("退出"), self, &AppDelegate::quitApplication, command(Qt::Key_Q));

    // A tray icon has no title of its own: the deck's "奎若 3/12" is its tool tip.
    statusItem_ = std::make_unique<QSystemTrayIcon>(statusImage());
    statusItem_->setToolTip(QStringLiteral("奎若PPT"));
    statusItem_->setContextMenu(statusMenu_.get());
    // Shown whether or not the desktop has a tray yet: Qt puts it there once one appears.
    statusItem_->show();
    // The console window must exist by now for closing it to be watched; a later call returns
    // early at the top and won't add the filter.
    if (window_) {
        // While there is no tray (a bare X session, a desktop without one, a panel not yet
        // up) nothing could bring a closed console back: closing it ends the application
        // instead of leaving it invisible.
        new ClosingQuits(window_, [self, main = &env_.main] {
            // The tray is looked for when the posted task runs, not when the window closes. `main`
            // is a plain pointer, so env_.main must still exist whenever the console closes.
            main->post([self] {
                if (const auto d = self.lock(); d && !d->hasSystemTray())
                    d->quitApplication();
            });
        });
    }
}

bool AppDelegate::hasSystemTray() const
{
    // A function set in `env_` takes precedence, and Qt is asked only without one.
    return env_.hasSystemTray ? env_.hasSystemTray() : QSystemTrayIcon::isSystemTrayAvailable();
}

// Hiding needs a way back, which is the status-bar item. Without the item or a tray, only the
// console is minimised, and the other windows stay as they are.
void AppDelegate::hideApplication()
{
    if (!statusItem_ || !hasSystemTray()) {
        if (window_)
            window_->showMinimized();
        return;
    }
    for (QWidget *window : QApplication::topLevelWidgets()) {
        // Hides dialogs and sheets along with the console. Popups are skipped, as are windows that
        // are hidden already.
        if (window->isVisible() && window->windowType() != Qt::Popup)
            window->hide();
    }
}

void AppDelegate::quitApplication()
{
    if (env_.quit)
        env_.quit();
    else
        QCoreApplication::quit();
}

void AppDelegate::onShowWindow()
{
    showConsoleWindow();
}

void AppDelegate::onPrevSlideMenu()
{
    executeManualSlideAction(GlassesAction::prev());
}

void AppDelegate::onNextSlideMenu()
{
    executeManualSlideAction(GlassesAction::next());
}

void AppDelegate::onToggleBlankMenu()
{
    performBlankToggle();
}

void AppDelegate::onToggleScriptMenu()
{
    toggleScriptHidden();
}

void AppDelegate::onResyncMenu()
{
    resyncCurrentNotes(true);
}

void AppDelegate::onRescanMenu()
{
    ble_->disconnectAndRescan(QStringLiteral("手动重新搜索眼镜…"));
}

void AppDelegate::onToggleDiagMenu()
{
    // Writes back the opposite of the flag just read, so one item both opens and closes the
    // terminal.
    vm_->setShowDiagnostics(!vm_->showDiagnostics());
}

void AppDelegate::onStartShowMenu()
{
    // The callback may be unset, and then the item does nothing.
    if (vm_->onStartPresentation)
        vm_->onStartPresentation();
}

void AppDelegate::onShowPreflightMenu()
{
    // The flag is set before the console is brought up, so the checklist is already asked for when
    // the window appears.
    vm_->setShowPreflight(true);
    showConsoleWindow();
}

void AppDelegate::onSafeResetMenu()
{
    if (vm_->onSafeReset)
        vm_->onSafeReset();
}

void AppDelegate::onShowOnboardingMenu()
{
    // Shown again at the next launch too, until it is dismissed again.
    env_.settings.setValue(QStringLiteral("QuorOnboardingDone"), false);
    vm_->setShowOnboarding(true);
    showConsoleWindow();
}

void AppDelegate::onShowScanReminderMenu()
{
    // The reminder shows the phone console's link, so the console must be up.
    if (!vm_->directorLink() && vm_->onStartDirector)
        vm_->onStartDirector();
    // The reminder is asked for even if there was no callback to start the phone console, or no
    // link has come of it yet.
    vm_->setShowScanReminder(true);
    showConsoleWindow();
}

void AppDelegate::onToggleTimerMenu()
{
    toggleTimer();
}

void AppDelegate::onResetTimerMenu()
{
    if (vm_->onResetTimer)
        vm_->onResetTimer();
}

void AppDelegate::onExportRehearsalMenu()
{
    exportRehearsalReport();
}

void AppDelegate::onSelectBrightness(int tag)
{
    // applyDisplay() takes both values, so the one not chosen is read back from the view model.
    // The cast drops any fraction.
    applyDisplay(tag, static_cast<int>(vm_->fontScale()));
}

void AppDelegate::onSelectFontScale(int tag)
{
    applyDisplay(static_cast<int>(vm_->brightness()), tag);
}

void AppDelegate::onSelectTargetMinutes(int tag)
{
    // The model is set first because applyCurrentDisplay() takes no arguments and so can't be
    // handed the new value. A rehearsal report exported later uses this target as well.
    vm_->setTargetMinutes(tag);
    applyCurrentDisplay();
    vm_->appendLog(QStringLiteral("演讲目标时长设为 %1 分钟（已同步到眼镜）").arg(tag));
}

void AppDelegate::onSelectGazeOffset(int tag)
{
    // For example, tag 3 fails the first test and passes the second, giving "bottom"; tag 2 fails
    // both and gives "center".
    vm_->setGazeOffset(tag == 1 ? QStringLiteral("top") : tag == 3 ? QStringLiteral("bottom") : QStringLiteral("center"));
    applyCurrentDisplay();
    vm_->appendLog(QStringLiteral("光波导视线偏置已切换为: ") + vm_->gazeOffset());
}

void AppDelegate::onToggleTiltMenu()
{
    // Flip, apply, then log, in that order: the log reads the model again, so it reports what was
    // stored. The two toggles below follow the same pattern.
    vm_->setTiltAutoHide(!vm_->tiltAutoHide());
    applyCurrentDisplay();
    vm_->appendLog(QStringLiteral("低头自动隐稿: ") + onOff(vm_->tiltAutoHide()));
}

void AppDelegate::onToggleEarMenu()
{
    vm_->setEarWhisper(!vm_->earWhisper());
    applyCurrentDisplay();
    vm_->appendLog(QStringLiteral("小声提示音（开放式扬声器，仅你听到）: ") + onOff(vm_->earWhisper()));
}

void AppDelegate::onToggleEcoMenu()
{
    vm_->setEcoMode(!vm_->ecoMode());
    applyCurrentDisplay();
    vm_->appendLog(QStringLiteral("单绿色更省电: ") + onOff(vm_->ecoMode()));
}
