// The update sheet: the version in use and the newest one of the application and of the
// glasses package, their download links, the glasses install over adb, and another check.
#include "CompactConsole.h"

#include "ConsoleCardParts.h"
#include "Updates/UpdateCenter.h"

#include <QBoxLayout>

using namespace ConsoleStyle;

namespace {

// The edge is chosen by comparing the fill with the palette, so a fill of any other colour, such
// as the close key's transparent one, keeps the default border. `horizontal` is the padding to the
// left and right of the label.
KeyLook buttonLook(bool semibold, const QColor &text, const QColor &fill, int horizontal)
{
    KeyLook look;
    look.font = systemFont(15, semibold ? Weight::semibold : Weight::regular);
    look.text = text;
    look.fill = fill;
    // On the rows' soft box a key keeps an edge: teal ones a deeper teal, soft ones the keys'.
    if (fill == ConsolePalette::teal)
        look.border = ConsolePalette::tealDeep;
    else if (fill == ConsolePalette::softFill)
        look.border = ConsolePalette::keyEdge;
    look.radius = 10;
    look.padding = QMargins(horizontal, 9, horizontal, 9);
    return look;
}

// A download link from the manifest opens in the browser only as a web link: a file or
// application link from outside would open or run something on this Mac.
std::optional<QUrl> downloadLink(const std::optional<UpdateEntry> &entry)
{
    if (!entry)
        return std::nullopt;
    // Strict mode rejects a malformed address, where the tolerant default would try to repair it
    // and open something other than what was written.
    const QUrl url(entry->url, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // A web scheme alone is not enough: an address without a host is turned down too, and so is a
    // relative one, which has no scheme. The caller gets no value and opens nothing.
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("https") && scheme != QLatin1String("http")))
        return std::nullopt;
    return url;
}

// One row box of the sheet: a title with its update badge, the version line and the buttons.
struct VersionRow
{
    // The struct only points at the widgets and does not own them. That makes it cheap to copy,
    // and updateSheet() relies on this when its callback keeps a copy of each row.
    QWidget *box;
    QWidget *badgeDot;
    ConsoleText *badge;
    ConsoleText *current;
    ConsoleText *latest;
    QWidget *buttons;

    // The badge follows `hasUpdate` alone, while the newest version and the buttons follow
    // `entry`. Without an entry there is nothing to download, so both are hidden.
    void show(bool hasUpdate, const QString &currentText, const std::optional<UpdateEntry> &entry) const
    {
        badgeDot->setVisible(hasUpdate);
        badge->setText(hasUpdate ? QStringLiteral("有新版本") : QStringLiteral("已是最新"));
        badge->setColor(hasUpdate ? ConsolePalette::redText : ConsolePalette::greenText);
        current->setText(currentText);
        latest->setText(entry ? QStringLiteral("· 最新 v") + entry->version : QString());
        latest->setVisible(entry.has_value());
        // Hiding the container hides however many buttons the row was given.
        buttons->setVisible(entry.has_value());
    }
};

VersionRow versionRow(const QString &title, const QString &objectName, const QList<QWidget *> &buttons)
{
    auto *box = new RoundedPanel(14, faded(ConsolePalette::softFill, 0.7), ConsolePalette::lineColor);
    box->setObjectName(objectName);
    auto *lines = new QVBoxLayout(box);
    lines->setContentsMargins(14, 14, 14, 14);
    lines->setSpacing(8);

    auto *first = new QHBoxLayout;
    first->setSpacing(8);
    first->addWidget(new ConsoleText(title, systemFont(16, Weight::semibold), ConsolePalette::ink));
    auto *dot = new Dot(8, ConsolePalette::red);
    first->addWidget(dot);
    auto *badge = new ConsoleText(QString(), systemFont(13, Weight::semibold), ConsolePalette::greenText);
    // The parts get names derived from the row's name, such as macUpdateRowBadge, so they can be
    // told apart between the two rows.
    badge->setObjectName(objectName + QStringLiteral("Badge"));
    first->addWidget(badge);
    first->addStretch(1);
    lines->addLayout(first);

    auto *second = new QHBoxLayout;
    second->setSpacing(6);
    auto *current = new ConsoleText(QString(), systemFont(13), ConsolePalette::inkSoft);
    current->setObjectName(objectName + QStringLiteral("Current"));
    auto *latest = new ConsoleText(QString(), systemFont(13), ConsolePalette::inkSoft);
    latest->setObjectName(objectName + QStringLiteral("Latest"));
    second->addWidget(current);
    second->addWidget(latest);
    second->addStretch(1);
    lines->addLayout(second);

    // The buttons sit in a widget of their own and not in a bare layout, because a layout cannot
    // be hidden as a whole.
    auto *third = new QWidget;
    auto *row = new QHBoxLayout(third);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    for (QWidget *button : buttons)
        row->addWidget(button);
    row->addStretch(1);
    lines->addWidget(third);
    // The values fill the struct by position and must keep the order of its fields. `badge`,
    // `current` and `latest` have the same type, so swapping them would still compile and put
    // texts in the wrong place.
    return {box, dot, badge, current, latest, third};
}

} // namespace

// Adds the sheet's rows to the stack it is given, from top to bottom. Texts that depend on the
// update state start out empty and are filled by the callback at the end.
void CompactConsole::updateSheet(QVBoxLayout *stack)
{
    auto *titleLine = new QHBoxLayout;
    titleLine->addWidget(new ConsoleText(QStringLiteral("检查更新"), systemFont(20, Weight::semibold), ink));
    titleLine->addStretch(1);
    auto *close = new TextKey(QStringLiteral("关闭"), buttonLook(false, inkSoft, Qt::transparent, 0));
    close->setAction([this] { setShowUpdates(false); });
    titleLine->addWidget(close);
    stack->addLayout(titleLine);

    UpdateCenter *updates = env_.updates;
    // The title line with its close key is already in place here, so the sheet can be closed even
    // when there is no update center.
    if (!updates)
        return;

    // Does nothing when the link was turned down or no opener is set. Both download keys keep
    // their own copy of this lambda, since the local one ends with the function.
    auto open = [this](const std::optional<QUrl> &url) {
        if (url && env_.openUrl)
            env_.openUrl(*url);
    };
    auto *downloadMac = new TextKey(QStringLiteral("下载 Mac 新版"), buttonLook(true, Qt::white, teal, 14));
    // The manifest is read at the click, not when the key is built, so the link comes from the
    // latest check. The key holds a plain pointer to the center, which therefore has to outlive
    // it.
    downloadMac->setAction([updates, open] {
        open(downloadLink(updates->manifest() ? updates->manifest()->mac : std::nullopt));
    });
    auto *downloadApk = new TextKey(QStringLiteral("下载 APK"), buttonLook(false, ink, softFill, 12));
    downloadApk->setAction([updates, open] {
        open(downloadLink(updates->manifest() ? updates->manifest()->glasses : std::nullopt));
    });
    auto *install = new TextKey(QString(), buttonLook(true, Qt::white, teal, 12));
    install->setObjectName(QStringLiteral("installGlasses"));
    install->setAction([updates] { updates->installGlasses(); });

    const VersionRow mac = versionRow(QStringLiteral("Mac 控制台"), QStringLiteral("macUpdateRow"), {downloadMac});
    const VersionRow glasses =
        versionRow(QStringLiteral("眼镜端 APK"), QStringLiteral("glassesUpdateRow"), {downloadApk, install});
    stack->addWidget(mac.box);
    stack->addWidget(glasses.box);

    auto *footer = new QHBoxLayout;
    footer->setSpacing(10);
    auto *check = new TextKey(QString(), buttonLook(true, ink, softFill, 14));
    check->setObjectName(QStringLiteral("checkAgain"));
    check->setAction([updates] { updates->check(); });
    footer->addWidget(check);
    auto *lastChecked = new ConsoleText(QString(), systemFont(13), inkSoft);
    lastChecked->setObjectName(QStringLiteral("lastChecked"));
    footer->addWidget(lastChecked);
    footer->addStretch(1);
    stack->addLayout(footer);

    auto *status = new ConsoleText(QString(), systemFont(14), inkSoft);
    status->setObjectName(QStringLiteral("updateStatus"));
    status->setMaxLines(0);
    stack->addWidget(status);

    // Everything follows the center's published fields, whoever started the check or install.
    follow(
        status,
        [updates, mac, glasses, install, check, lastChecked, status] {
            const std::optional<UpdateManifest> &manifest = updates->manifest();
            mac.show(updates->hasMacUpdate(),
                     QStringLiteral("当前 v") + updates->macVersion() + QStringLiteral("（") +
                         QString::number(updates->macBuild()) + QStringLiteral("）"),
                     manifest ? manifest->mac : std::nullopt);
            // Only the Mac line adds a build number in brackets. The glasses line shows just the
            // installed version.
            glasses.show(updates->hasGlassesUpdate(), QStringLiteral("当前 v") + updates->glassesInstalledVersion(),
                         manifest ? manifest->glasses : std::nullopt);
            install->setText(updates->installing() ? QStringLiteral("正在装…") : QStringLiteral("用 ADB 装到眼镜"));
            // Disabled while an install runs, so a second click cannot start another one.
            install->setEnabled(!updates->installing());
            // Takes the present look, changes the fill and sets it back, so font, padding and edge
            // stay as buttonLook() made them. The paler teal marks the running install.
            KeyLook installLook = install->look();
            installLook.fill = updates->installing() ? faded(ConsolePalette::teal, 0.55) : ConsolePalette::teal;
            install->setLook(installLook);
            check->setText(updates->checking() ? QStringLiteral("检查中…") : QStringLiteral("再检查一次"));
            // The time exists only after a check. The line is hidden until then, and the text
            // below tests the value before reading it.
            lastChecked->setVisible(updates->lastChecked().has_value());
            lastChecked->setText(updates->lastChecked()
                                     ? QStringLiteral("上次检查 ") + wallClockText(*updates->lastChecked())
                                     : QString());
            // With no message from the center, the line tells the user what the key above does.
            status->setText(updates->statusLine().isEmpty() ? QStringLiteral("点上面按钮检查，有新版本会在右上角亮红点")
                                                            : updates->statusLine());
        },
        updates, &UpdateCenter::manifestChanged, &UpdateCenter::updatesChanged, &UpdateCenter::checkingChanged,
        &UpdateCenter::installingChanged, &UpdateCenter::lastCheckedChanged, &UpdateCenter::statusLineChanged);
}
