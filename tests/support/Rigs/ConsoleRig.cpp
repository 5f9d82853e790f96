/*
 * Builds the console window over a view model and drives it with synthetic mouse, key and input
 * method events. Widgets are looked up by the text they show, and each action ends in `settle`, so
 * the next lookup or snapshot sees a finished layout. Changes made straight to the view model do
 * not settle by themselves, except through `showATalk`. The update check is the one part that runs
 * in real time, against the canned server whose manifest is served, held and released here.
 */
#include "ConsoleRig.h"
#include "support/Time/RealTimeBounds.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

ConsoleRig::ConsoleRig()
{
    // The clock and the URL opener are callbacks into the rig: a test can change `wallTime` later
    // and the window reads the new value, and opened links are kept in a list.
    view = std::make_unique<MainConsoleView>(
        vm, CompactConsole::Environment{loop.main(), settings, [this] { return wallTime; },
                                        [this](const QUrl &url) { openedUrls.append(url); }, &updates});
    view->resize(CompactConsole::designSize());
    view->show();
    settle();
}

ConsoleRig::~ConsoleRig() = default;

QList<QAbstractButton *> ConsoleRig::buttons(const QString &title) const
{
    QList<QAbstractButton *> found;
    for (QAbstractButton *button : view->findChildren<QAbstractButton *>()) {
        if (button->text() == title && button->isVisible())
            found.append(button);
    }
    return found;
}

QAbstractButton *ConsoleRig::button(const QString &title) const
{
    const QList<QAbstractButton *> found = buttons(title);
    // Reports the wrong count as a test failure but carries on, so the caller must expect null.
    EXPECT_EQ(found.size(), 1) << "buttons titled " << title.toStdString();
    return found.size() == 1 ? found.front() : nullptr;
}

QList<ConsoleText *> ConsoleRig::texts(const QString &text) const
{
    QList<ConsoleText *> found;
    // The range is evaluated before the loop's own `view` exists, so the search starts at the
    // window; inside the loop `view` is the text widget.
    for (ConsoleText *view : view->findChildren<ConsoleText *>()) {
        if (view->text() == text && view->isVisible())
            found.append(view);
    }
    return found;
}

void ConsoleRig::click(QWidget *widget) const
{
    // A fatal assertion leaves only this method; the test that called it goes on.
    ASSERT_NE(widget, nullptr);
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
    settle();
}

// The text is cut into runs that are wholly ASCII or wholly not: "AI发布" becomes two key clicks and
// then one commit of "发布". Both halves of a surrogate pair are above 0x80, so a character is never
// split between runs.
void ConsoleRig::type(QLineEdit *field, const QString &text, bool pressReturnAfter) const
{
    ASSERT_NE(field, nullptr);
    field->setFocus();
    field->selectAll();
    // With everything selected, one Backspace empties the field, as a user would do it.
    QTest::keyClick(field, Qt::Key_Backspace);
    // ASCII as keys; anything else as an input method commits it, as Chinese is typed.
    for (qsizetype i = 0; i < text.size();) {
        qsizetype end = i;
        const bool ascii = text[i].unicode() < 0x80;
        while (end < text.size() && (text[end].unicode() < 0x80) == ascii)
            ++end;
        const QString run = text.mid(i, end - i);
        if (ascii) {
            QTest::keyClicks(field, run);
        } else {
            QInputMethodEvent commit;
            commit.setCommitString(run);
            QApplication::sendEvent(field, &commit);
        }
        i = end;
    }
    if (pressReturnAfter)
        pressReturn(field);
    settle();
}

void ConsoleRig::pressReturn(QLineEdit *field) const
{
    ASSERT_NE(field, nullptr);
    QTest::keyClick(field, Qt::Key_Return);
    settle();
}

namespace {

// Counts the layout requests delivered anywhere in the application while it lives.
class LayoutRequests final : public QObject
{
public:
    // A filter on the application object sees the events of all the main thread's objects, so no
    // widget has to be watched by itself.
    LayoutRequests() { qApp->installEventFilter(this); }
    ~LayoutRequests() override { qApp->removeEventFilter(this); }
    // Reads and resets in one step, so each round counts only its own requests.
    int take() { return std::exchange(count_, 0); }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::LayoutRequest)
            ++count_;
        // False lets the event go on to its receiver; the filter only counts.
        return false;
    }

private:
    int count_ = 0;
};

} // namespace

void ConsoleRig::settle() const
{
    // A text that grows a line asks its parents for room, one posted layout request a level,
    // and every level may move what lies below it: rounds of events until one delivers no
    // layout request. Layout comes to rest in a few; the bound only ends one that never would.
    constexpr int maxRounds = 100;
    LayoutRequests requests;
    for (int round = 0; round < maxRounds; ++round) {
        QApplication::processEvents();
        // The first round never ends the wait, even a quiet one: events handled in it may have
        // posted layout requests that only the second delivers.
        if (requests.take() == 0 && round > 0)
            return;
    }
    ADD_FAILURE() << "the window's layout did not come to rest in " << maxRounds << " rounds of events";
}

void ConsoleRig::serveManifest(const QByteArray &json)
{
    // Kept as well as served, so that `holdManifest` can hold this same answer.
    manifestAnswer = {200, json};
    updateServer.setResponse("/ppt/version.json", manifestAnswer);
}

void ConsoleRig::holdManifest()
{
    // Holds the answer last given to `serveManifest`, or the initial 404 when there was none, so a
    // manifest has to be served before it is held.
    updateServer.setResponse("/ppt/version.json", manifestAnswer.untilReleased());
}

void ConsoleRig::releaseManifest()
{
    updateServer.release("/ppt/version.json");
}

bool ConsoleRig::finishUpdateCheck()
{
    const bool ended = QTest::qWaitFor([this] { return !updates.checking(); }, RealTimeBounds::hangMilliseconds);
    // The end of the check may change what the window shows, so its layout is settled even when
    // the wait timed out.
    settle();
    return ended;
}

QImage ConsoleRig::snapshot() const
{
    settle();
    return view->grab().toImage();
}

QImage ConsoleRig::snapshotAt(QSize size) const
{
    // The new size stays after the picture is taken.
    view->resize(size);
    return snapshot();
}

const QUrl &ConsoleRig::talkRelayLink()
{
    static const QUrl link(QStringLiteral("https://relay.example.com/ppt/relay.html#r:ROOM42:9f8e7d6c5b4a39281706f5e4d3c2b1a0"));
    return link;
}

void ConsoleRig::showATalk()
{
    showATalk(vm);
    settle();
}

// Fills whichever view model it is given and runs no events; the overload without arguments also
// settles the window. The values agree with each other: the serial's tail is its last four
// characters, and the local link uses the LAN address.
void ConsoleRig::showATalk(ConsoleViewModel &vm)
{
    vm.setActiveAppName(QStringLiteral("Keynote"));
    vm.setTargetAppLabel(QStringLiteral("Keynote"));
    vm.setDocumentTitle(QStringLiteral("2024 新品发布会 · 主会场"));
    vm.setTotalPages(24);
    vm.setCurrentPage(7);
    vm.setIsPresenting(true);
    vm.setNotesSyncedCount(21);
    vm.setCurrentNoteText(QStringLiteral(
        "先请大家看这张图：过去三年，我们把续航从 6 小时做到了 14 小时。\n"
        "停顿两秒，等大家看清数字。\n"
        "然后讲三点：电池、芯片、散热。每一点只说一句结论，细节放到问答环节。"));
    vm.setNextSlideCueText(QStringLiteral("价格页：先说起售价，再说教育优惠。"));
    vm.setIsConnected(true);
    vm.setBleStatusText(QStringLiteral("已连接"));
    vm.setGlassesNickname(QStringLiteral("讲台左"));
    vm.setGlassesProfileText(QStringLiteral("Halvo X1 · 640x480"));
    vm.setGlassesSerial(QStringLiteral("HX1A2B3C4D5E6F3A"));
    vm.setGlassesSerialTail(QStringLiteral("6F3A"));
    vm.setGlassesChoices({{QStringLiteral("AA:BB:CC:DD:EE:01"), QStringLiteral("讲台左"), -52, true}});
    vm.setRelayLink(talkRelayLink());
    vm.setRelayStatusText(QStringLiteral("跨网络通道已就绪"));
    vm.setDirectorLink(QUrl(QStringLiteral("http://192.168.1.23:8765/#t=0123456789abcdef")));
    vm.setWifiName(QStringLiteral("Quor-Office"));
    vm.setLanIP(QStringLiteral("192.168.1.23"));
    vm.setTimerRunning(true);
    // 754 seconds is 12:34 for the talk and 65 is 1:05 for the page, so a snapshot shows different
    // digits in each timer.
    vm.setElapsedSeconds(754);
    vm.setPageElapsedSeconds(65);
    vm.setBrightness(60);
    vm.setFontScale(120);
}
