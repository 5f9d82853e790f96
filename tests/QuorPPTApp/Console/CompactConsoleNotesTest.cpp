/*
 * Checks the notes card: cues typed or picked as quick phrases and sent to the glasses, the page's
 * notes with their count and empty-page hints, and the row for the next page. Cues leave through
 * one view model callback, which the rig here records in a list; notes and hints are driven by
 * view model setters and read from the text view. The last tests cover scrolling and drawn sizes,
 * which need a settled layout.
 */
#include "support/Rigs/ConsoleRig.h"

#include <QLineEdit>
#include <QScrollBar>
#include <QTextEdit>
#include <gtest/gtest.h>

namespace {

// A console rig that keeps every cue sent, in order. The callback captures this, so a rig must
// stay where it was built; a test that wants no listener sets the callback to nullptr.
struct NotesRig : ConsoleRig
{
    NotesRig()
    {
        vm.onSendDirectorCue = [this](const QString &cue) { cues.append(cue); };
    }
    QLineEdit *cueField() const { return named<QLineEdit>(QStringLiteral("cueField")); }
    QTextEdit *notes() const { return named<QTextEdit>(QStringLiteral("notesView")); }
    QString count() const { return named<ConsoleText>(QStringLiteral("notesCount"))->text(); }
    QStringList cues;
};

} // namespace

TEST(CompactConsoleNotes, SendingTrimsTheCueAndBlankTextSendsNothing)
{
    struct Row
    {
        QString typed;
        QStringList sent;
        QString left;
    };
    // Trimming takes the ideographic space U+3000 too. Blank text is not sent and stays in the
    // field as it was, while a sent cue empties it.
    const Row rows[] = {
        {QStringLiteral(" 请看时间 "), {QStringLiteral("请看时间")}, QString()},
        {QStringLiteral(" \t\n "), {}, QStringLiteral(" \t\n ")},
        {QString(), {}, QString()},
        {QStringLiteral("\u3000还有两页\u3000"), {QStringLiteral("还有两页")}, QString()},
    };
    for (const Row &row : rows) {
        NotesRig rig;
        // Set as text, not typed key by key, so that the tab and the line break are part of it.
        rig.console().setCueText(row.typed);
        rig.pressReturn(rig.cueField());
        EXPECT_EQ(rig.cues, row.sent) << row.typed.toStdString();
        EXPECT_EQ(rig.console().cueText(), row.left) << row.typed.toStdString();
    }

    NotesRig rig;
    rig.type(rig.cueField(), QStringLiteral("最后一页了"));
    rig.click(rig.button(QStringLiteral("发到眼镜")));
    EXPECT_EQ(rig.cues, QStringList{QStringLiteral("最后一页了")});
    EXPECT_EQ(rig.console().cueText(), QString());

    // Nobody listening: the field still empties.
    rig.vm.onSendDirectorCue = nullptr;
    rig.type(rig.cueField(), QStringLiteral("没人收"));
    rig.click(rig.button(QStringLiteral("发到眼镜")));
    EXPECT_EQ(rig.console().cueText(), QString());
}

TEST(CompactConsoleNotes, QuickPhrasesReplaceTheTypedTextAndWithdrawKeepsIt)
{
    NotesRig rig;
    rig.type(rig.cueField(), QStringLiteral("写了一半"));
    rig.click(rig.button(QStringLiteral("语速放慢")));
    EXPECT_EQ(rig.cues, QStringList{QStringLiteral("语速放慢")});
    EXPECT_EQ(rig.console().cueText(), QString());

    // The first cue came from the single click above, so mid(1) is what this loop sent, one cue
    // per phrase in the list's order.
    for (const QString &phrase : CompactConsole::quickPhrases())
        rig.click(rig.button(phrase));
    EXPECT_EQ(rig.cues.mid(1), CompactConsole::quickPhrases());
    EXPECT_EQ(CompactConsole::quickPhrases().first(), QStringLiteral("剩余 5 分钟"));

    rig.type(rig.cueField(), QStringLiteral("又写了一半"));
    rig.click(rig.button(QStringLiteral("撤回")));
    // Withdrawing sends an empty cue through the same callback, which is why blank text from the
    // field must send nothing: it would read as a withdrawal.
    EXPECT_EQ(rig.cues.last(), QString());
    EXPECT_EQ(rig.console().cueText(), QStringLiteral("又写了一半"));

    // With no listener a withdrawal does nothing, and a quick phrase still empties the field.
    rig.vm.onSendDirectorCue = nullptr;
    rig.click(rig.button(QStringLiteral("撤回")));
    rig.click(rig.button(QStringLiteral("直接总结")));
    EXPECT_EQ(rig.console().cueText(), QString());
}

TEST(CompactConsoleNotes, TheEmptyPageHintFollowsWhatThePresentationApplicationDoes)
{
    NotesRig rig;
    EXPECT_EQ(rig.notes()->toPlainText(),
              QStringLiteral("打开 Keynote、WPS 或 PowerPoint 的演示文件，进入放映后这里会自动出现这一页的讲稿。"));
    EXPECT_EQ(rig.notes()->palette().color(QPalette::Text), CompactConsole::inkSoft);
    // The hint stands in the text view but is not counted as notes.
    EXPECT_EQ(rig.count(), QStringLiteral("0 字"));

    // The hint depends on two things: no pages gives the advice to open a file; with pages,
    // presenting or not decides between the missing note and the editing state.
    rig.vm.setTotalPages(12);
    rig.vm.setIsPresenting(true);
    EXPECT_EQ(rig.notes()->toPlainText(),
              QStringLiteral("这份文件的这一页没有演讲者备注。在软件里给每页加一句备注，就会同步到眼镜上。"));
    rig.vm.setActiveAppName(QStringLiteral("WPS"));
    rig.vm.setIsPresenting(false);
    EXPECT_EQ(rig.notes()->toPlainText(),
              QStringLiteral("WPS 还在编辑状态。按 ⌘⇧F5（或点工具栏「放映」）开始放映，讲稿会自动同步；眼镜也会跟着这一页走。"));
    // Only a count of exactly 0 means no deck.
    rig.vm.setTotalPages(-1);
    EXPECT_TRUE(rig.notes()->toPlainText().startsWith(QStringLiteral("WPS 还在编辑状态")));

    rig.vm.setCurrentNoteText(QStringLiteral("第一句\n第二句"));
    EXPECT_EQ(rig.notes()->toPlainText(), QStringLiteral("第一句\n第二句"));
    // Real notes replace the hint and change from the soft colour to the full ink.
    EXPECT_EQ(rig.notes()->palette().color(QPalette::Text), CompactConsole::ink);
}

TEST(CompactConsoleNotes, TheCountIsInUserPerceivedCharacters)
{
    // 👍 is two code units but one character, e with U+0301 is one, and so is \r\n. Blanks count:
    // "Hello 世界" is 5 + 1 + 2 = 8.
    const std::pair<QString, QString> rows[] = {
        {QStringLiteral("👍好"), QStringLiteral("2 字")},
        {QStringLiteral("👨‍👩‍👧"), QStringLiteral("1 字")},
        {QStringLiteral("e\u0301\r\n"), QStringLiteral("2 字")},
        {QStringLiteral("Hello 世界"), QStringLiteral("8 字")},
    };
    NotesRig rig;
    for (const auto &[notes, count] : rows) {
        rig.vm.setCurrentNoteText(notes);
        EXPECT_EQ(rig.count(), count) << notes.toStdString();
    }
}

TEST(CompactConsoleNotes, TheNextPageRowShowsOnlyWithACue)
{
    NotesRig rig;
    auto *row = rig.named<QWidget>(QStringLiteral("nextPageRow"));
    // An empty cue hides the row, at the start as well as after a cue is taken back.
    EXPECT_FALSE(row->isVisible());
    rig.vm.setNextSlideCueText(QStringLiteral("接下来讲价格"));
    rig.settle();
    EXPECT_TRUE(row->isVisible());
    EXPECT_EQ(rig.named<ConsoleText>(QStringLiteral("nextSlideCue"))->text(), QStringLiteral("接下来讲价格"));
    rig.vm.setNextSlideCueText(QString());
    rig.settle();
    EXPECT_FALSE(row->isVisible());
}

TEST(CompactConsoleNotes, NotesStayWhereTheyWereScrolledWhileOtherFieldsChangeWhateverSpacesTheyHold)
{
    // QTextEdit::toPlainText() gives U+00A0 back as an ordinary space. A view that compared that
    // text with the notes would take unchanged notes for new ones, set them again and lose the
    // scroll position.
    for (const QChar space : {QChar(u' '), QChar(u'\u00a0')}) {
        SCOPED_TRACE(int(space.unicode()));
        NotesRig rig;
        rig.vm.setTotalPages(12);
        rig.vm.setIsPresenting(true);
        QStringList lines;
        for (int i = 1; i <= 80; ++i)
            lines.append(QStringLiteral("第%1段").arg(i) + space + QStringLiteral("价格先说，优惠后说。"));
        rig.vm.setCurrentNoteText(lines.join(u'\n'));
        rig.settle();
        QScrollBar *bar = rig.notes()->verticalScrollBar();
        ASSERT_GT(bar->maximum(), 0);
        // Halfway, so that a jump to the top or to the end would both show.
        bar->setValue(bar->maximum() / 2);
        const int scrolled = bar->value();

        // What the hint would read changes; the notes shown do not.
        rig.vm.setActiveAppName(QStringLiteral("PowerPoint"));
        rig.vm.setIsPresenting(false);
        rig.vm.setTotalPages(13);
        rig.settle();
        EXPECT_EQ(bar->value(), scrolled);

        // New notes start at their top.
        rig.vm.setCurrentNoteText(lines.mid(1).join(u'\n'));
        rig.settle();
        // Only one of the 80 lines was dropped, so the notes are new but nearly as long as before.
        EXPECT_EQ(bar->value(), 0);
    }
}

TEST(CompactConsoleNotes, QuickPhrasesAreDrawnAtThirteenAndAHalfAndTheCueFieldIsAsTallAsItsKey)
{
    NotesRig rig;
    // The cast gives null for any other kind of button, and the assertion below catches that. Four
    // ideographs at 13.5 take 54, so the width checked is 74; at 14 it would be 76.
    auto *phrase = qobject_cast<TextKey *>(rig.button(QStringLiteral("语速放慢")));
    auto *send = rig.button(QStringLiteral("发到眼镜"));
    ASSERT_TRUE(phrase && send);
    // Ideographs are one em wide: the key holds four of them at 13.5, not at 14, padded 10 a side.
    EXPECT_EQ(phrase->sizeHint().width(), qCeil(4 * 13.5) + 20);
    EXPECT_EQ(phrase->height(), phrase->sizeHint().height());
    // And they are drawn at that size: wider than at 13, narrower than at 14.
    auto inkWidth = [&](double size) {
        // The same look at another size, with fill and border transparent so that only the glyphs
        // count as ink. The key is 200 wide at every size, so the text has the same room each
        // time.
        KeyLook look = phrase->look();
        look.font = ConsoleStyle::systemFont(size, ConsoleStyle::Weight::semibold);
        look.fill = look.border = Qt::transparent;
        TextKey key(QStringLiteral("语速放慢"), look);
        key.resize(200, key.sizeHint().height());
        const QImage image = key.grab().toImage();
        // Both start beyond the opposite edge, so the first ink pixel sets them; an image with no
        // ink gives a negative width.
        int left = image.width(), right = -1;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qGray(image.pixel(x, y)) < 235) { // any ink on the light background
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
        return right - left;
    };
    // Both comparisons are strict: a size rounded to 13 or 14 when drawn would make two of the
    // widths equal.
    const int at13 = inkWidth(13), atThirteenAndAHalf = inkWidth(13.5), at14 = inkWidth(14);
    EXPECT_LT(at13, atThirteenAndAHalf);
    EXPECT_LT(atThirteenAndAHalf, at14);
    EXPECT_EQ(send->height(), 38);
    // The box around the field is measured, not the line edit in it. Equal heights here and equal
    // tops below put the box and the key level.
    EXPECT_EQ(rig.cueField()->parentWidget()->height(), send->height());
    EXPECT_EQ(rig.cueField()->parentWidget()->mapTo(rig.view.get(), QPoint(0, 0)).y(),
              send->mapTo(rig.view.get(), QPoint(0, 0)).y());
}
