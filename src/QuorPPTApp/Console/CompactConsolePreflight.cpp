// The pre-show checklist sheet: seven rows that turn green as the talk's needs are met, and
// the keys to close it or start the show.
#include "CompactConsole.h"

#include "ConsoleCardParts.h"
#include "Coordinator/ConsoleViewModel.h"

#include <QBoxLayout>

using namespace ConsoleStyle;

namespace {

// One line of the checklist as plain values. Both texts are always filled in, and the row shows
// okText when ok is true and fix when it is not.
struct ChecklistRow
{
    QString title;
    bool ok;
    QString okText;
    QString fix;
};

// Takes a snapshot in display order. Each view model value read here needs its change signal in
// the follow call of preflightSheet, or its row goes stale. With 0 pages the first row still
// builds its "0 页" text, but the fix is what shows. The ring's row is fixed as met, so its empty
// fix never appears.
QList<ChecklistRow> checklist(const ConsoleViewModel &vm)
{
    const QString pages = QString::number(vm.totalPages());
    return {
        {QStringLiteral("演示文件"), vm.totalPages() >= 1,
         vm.activeAppName() + QStringLiteral(" · ") + pages + QStringLiteral(" 页"),
         QStringLiteral("先打开 PPT / Keynote / WPS")},
        {QStringLiteral("放映状态"), vm.isPresenting(), QStringLiteral("正在放映"),
         QStringLiteral("点「开始播放」，确认扫码后自动放映")},
        {QStringLiteral("眼镜"), vm.isConnected(),
         vm.glassesNickname().isEmpty() ? QStringLiteral("已连接") : QStringLiteral("已连接 · ") + vm.glassesNickname(),
         QStringLiteral("靠近电脑、确认眼镜有电，点重连")},
        // Only the local-network link counts here: a relay link alone does not.
        {QStringLiteral("手机遥控器"), vm.directorLink().has_value(), QStringLiteral("二维码已就绪，扫码即用"),
         QStringLiteral("点手机卡片里的「生成二维码」")},
        {QStringLiteral("Halvo Ring"), true, QStringLiteral("戴上即用 · 右转下一页 / 左转上一页"), QString()},
        {QStringLiteral("提示音量"), vm.cueVolume() > 0, QString::number(vm.cueVolume()) + QStringLiteral("%"),
         QStringLiteral("音量被静音了，眼镜听不到提示音")},
        {QStringLiteral("讲稿同步"), vm.notesSyncedCount() > 0,
         QStringLiteral("已同步 ") + QString::number(vm.notesSyncedCount()) + QStringLiteral(" 页备注"),
         QStringLiteral("这份稿没有备注，眼镜只显示页码（不影响使用）")},
    };
}

} // namespace

// The state is fixed when the row is built: symbol, detail, colours and badge all derive from ok,
// and nothing updates them later. A change of state means a new row.
QWidget *CompactConsole::preflightRow(const QString &title, bool ok, const QString &okText, const QString &fix)
{
    const QColor status = ok ? green : orange;
    auto *box = new RoundedPanel(12, softFill);
    box->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    box->setObjectName(QStringLiteral("preflightRow"));
    box->setAccessibleName(title);
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(14, 10, 14, 10);
    row->setSpacing(12);
    auto *symbol = new SymbolView(ok ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("exclamationmark.triangle.fill"),
                                  20, Weight::semibold, status);
    // The two symbols have different shapes; a common width keeps the titles of all rows on one
    // vertical line.
    symbol->setFixedWidth(26);
    row->addWidget(symbol);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(new ConsoleText(title, systemFont(15, Weight::semibold), ink));
    auto *detail = new ConsoleText(ok ? okText : fix, systemFont(14), ok ? inkSoft : orangeText);
    detail->setMaxLines(0);
    texts->addWidget(detail);
    row->addLayout(texts, 1);
    KeyLook badge;
    badge.font = systemFont(12, Weight::bold);
    // Text and background of the badge both derive from the status colour, so a new status colour
    // needs no second change here.
    badge.text = textTone(status);
    badge.fill = faded(status, 0.12);
    badge.capsule = true;
    badge.padding = QMargins(10, 4, 10, 4);
    row->addWidget(new TextTag(ok ? QStringLiteral("就绪") : QStringLiteral("待处理"), badge));
    return box;
}

// Only the rows and the start key depend on the view model's state; the header and the close key
// are built once and stay as they are.
void CompactConsole::preflightSheet(QVBoxLayout *stack)
{
    auto *header = new QHBoxLayout;
    header->setSpacing(12);
    header->addWidget(new IconTile(44, 12, QStringLiteral("checklist"), 20, teal));
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addWidget(new ConsoleText(QStringLiteral("上台前 30 秒自检"), systemFont(22, Weight::semibold), ink));
    auto *lead = new ConsoleText(QStringLiteral("绿灯即可开讲；黄灯按提示补一下，不影响开讲。"), systemFont(14), inkSoft);
    lead->setMaxLines(0);
    titles->addWidget(lead);
    header->addLayout(titles, 1);
    stack->addLayout(header);

    // The rows are made anew whenever a field they read changes, so the sheet updates live.
    auto *rows = new QWidget;
    // This layout belongs to the rows widget, which holds nothing else, so emptying it cannot
    // touch the header or the keys.
    auto *rowStack = new QVBoxLayout(rows);
    rowStack->setContentsMargins(0, 0, 0, 0);
    rowStack->setSpacing(10);
    stack->addWidget(rows);
    follow(
        rows,
        [this, rowStack] {
            // takeAt returns null once the layout is empty, which ends the loop. It hands the item
            // over to the caller, and deleting an item does not delete its widget, so both are
            // deleted here. Without that the old rows would remain as children of the sheet
            // beneath the new ones.
            while (QLayoutItem *item = rowStack->takeAt(0)) {
                delete item->widget();
                delete item;
            }
            // The whole list is rebuilt even if a single value changed, which keeps the order
            // fixed without matching old rows to new ones.
            for (const ChecklistRow &row : checklist(vm_))
                rowStack->addWidget(preflightRow(row.title, row.ok, row.okText, row.fix));
        },
        &vm_, &ConsoleViewModel::totalPagesChanged, &ConsoleViewModel::activeAppNameChanged,
        &ConsoleViewModel::isPresentingChanged, &ConsoleViewModel::isConnectedChanged,
        &ConsoleViewModel::glassesNicknameChanged, &ConsoleViewModel::directorLinkChanged,
        &ConsoleViewModel::cueVolumeChanged, &ConsoleViewModel::notesSyncedCountChanged);

    auto *keys = new QHBoxLayout;
    keys->setSpacing(10);
    keys->addStretch(1);
    keys->addWidget(new SheetButton(QStringLiteral("关闭"), SheetButton::Style::bordered, SheetButton::Size::large,
                                    [this] { vm_.setShowPreflight(false); }));
    auto *start = new SheetButton(QStringLiteral("开始播放"), SheetButton::Style::prominent, SheetButton::Size::large,
                                  [this] {
                                      // The sheet's flag is cleared before the start callback
                                      // runs, so whatever the callback shows next does not meet
                                      // this sheet still flagged as open. Rows that are not met do
                                      // not hold the start back.
                                      vm_.setShowPreflight(false);
                                      if (vm_.onStartPresentation)
                                          vm_.onStartPresentation();
                                  });
    keys->addWidget(start);
    // Once a show is running there is nothing to start, so only the close key remains. The stretch
    // in front of the keys keeps it at the right edge.
    follow(start, [this, start] { start->setVisible(!vm_.isPresenting()); }, &vm_,
           &ConsoleViewModel::isPresentingChanged);
    stack->addLayout(keys);
}
