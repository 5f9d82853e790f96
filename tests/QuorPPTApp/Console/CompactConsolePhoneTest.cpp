/*
 * Checks the phone card and its network help: which link's code is shown, what the buttons copy or
 * call, how the network is described and how the popover opens and closes. Links, network name and
 * address go in through the view model, the rig is settled, and the widgets are then found by
 * object name and compared. Clicks come out again as recorded callbacks or as clipboard text. The
 * clipboard belongs to the whole application, so the tests put a known text there before they rely
 * on a copy.
 */
#include "Console/ConsoleCardParts.h"
#include "support/Rigs/ConsoleRig.h"

#include <QClipboard>
#include <QGuiApplication>
#include <gtest/gtest.h>

namespace {

const QUrl relayLink(QStringLiteral("https://relay.example.com/ppt/relay.html#r:ROOM42:9f8e7d6c5b4a3928"));
const QUrl localLink(QStringLiteral("http://192.168.1.23:8765/#t=0123456789abcdef"));
// Longer than any QR code holds: it can be linked to, but no code can be made of it.
const QUrl unencodable(QStringLiteral("https://relay.example.com/ppt/relay.html#r:") + QString(3000, QLatin1Char('k')));

// Reads the application's shared clipboard, so a text left by an earlier step is returned too if a
// click copied nothing.
QString clipboardText()
{
    return QGuiApplication::clipboard()->text();
}

// The button of that title inside `scope`.
QAbstractButton *buttonIn(QWidget *scope, const QString &title)
{
    // The search goes through all levels below `scope` and takes the first match. The scope
    // matters because both tiles have a button with the title 换一张码, and a search of the whole
    // console could find the wrong one.
    for (QAbstractButton *button : scope->findChildren<QAbstractButton *>()) {
        if (button->text() == title)
            return button;
    }
    // Records the failure without ending the test and returns null.
    ADD_FAILURE() << "no button " << title.toStdString();
    return nullptr;
}

} // namespace

TEST(PhoneCard, ShowsTheRelayCodeFirstThenTheLocalOneThenNone)
{
    // `tile` is the object name of the one tile expected to be visible, and `coded` is the link
    // whose code it has to draw.
    struct Row
    {
        const char *what;
        std::optional<QUrl> relay, local;
        const char *tile; // "" for none
        std::optional<QUrl> coded;
    };
    // Relay first, then local, but a relay link counts only if a code can be made of it. With the
    // unencodable relay link and a local link the local tile shows; with the unencodable link
    // alone no tile does.
    const Row rows[] = {
        {"both links", relayLink, localLink, "relayTile", relayLink},
        {"the relay's room still opening", std::nullopt, localLink, "localTile", localLink},
        {"only the relay", relayLink, std::nullopt, "relayTile", relayLink},
        {"a relay link no code can hold counts as absent", unencodable, localLink, "localTile", localLink},
        {"neither link", std::nullopt, std::nullopt, "", std::nullopt},
        {"no code can be made at all", unencodable, std::nullopt, "", std::nullopt},
    };
    ConsoleRig rig;
    auto *relayTile = rig.named<QWidget>(QStringLiteral("relayTile"));
    auto *localTile = rig.named<QWidget>(QStringLiteral("localTile"));
    // Both tiles exist from the start and are shown or hidden from then on, so the pointers hold
    // for the whole table.
    ASSERT_TRUE(relayTile && localTile);
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        rig.vm.setRelayLink(row.relay);
        rig.vm.setDirectorLink(row.local);
        rig.settle();
        const QString tile = QString::fromLatin1(row.tile);
        // Both visibilities are compared in each row, so two tiles at once would fail. With an
        // empty name both have to be hidden.
        EXPECT_EQ(relayTile->isVisible(), tile == "relayTile");
        EXPECT_EQ(localTile->isVisible(), tile == "localTile");
        if (row.coded) {
            auto *shown = (tile == "relayTile" ? relayTile : localTile)->findChild<QrSquare *>();
            EXPECT_EQ(shown->size(), QSize(108, 108));
            // The image is compared with a code made afresh from the expected link, so the right
            // tile with the other link's code fails too.
            EXPECT_EQ(shown->image(), *CompactConsole::qrImage(*row.coded));
        }
    }
    // The links themselves never show as text in the card.
    rig.vm.setRelayLink(relayLink);
    rig.vm.setDirectorLink(localLink);
    rig.settle();
    // findChildren returns hidden texts as well, so a link in the tile that is not showing would
    // also be caught.
    for (ConsoleText *text : rig.named<QWidget>(QStringLiteral("phoneCard"))->findChildren<ConsoleText *>())
        EXPECT_FALSE(text->text().contains(QStringLiteral("://"))) << text->text().toStdString();
}

TEST(PhoneCard, EachTileCopiesItsOwnLinkAndMakesANewCode)
{
    ConsoleRig rig;
    // One list for the three callbacks keeps their order, which separate counters would lose.
    QStringList calls;
    rig.vm.onRestartRelay = [&] { calls.append("restartRelay"); };
    rig.vm.onStopDirector = [&] { calls.append("stopDirector"); };
    rig.vm.onStartDirector = [&] { calls.append("startDirector"); };

    rig.vm.setRelayLink(relayLink);
    rig.vm.setDirectorLink(localLink);
    rig.settle();
    // A text that neither button copies, so the comparison below can pass only if the click
    // replaced it.
    QGuiApplication::clipboard()->setText(QStringLiteral("something else"));
    auto *relayTile = rig.named<QWidget>(QStringLiteral("relayTile"));
    rig.click(buttonIn(relayTile, QStringLiteral("复制链接")));
    EXPECT_EQ(clipboardText(), relayLink.toString(QUrl::FullyEncoded));
    rig.click(buttonIn(relayTile, QStringLiteral("换一张码")));
    // The relay tile's new code must not touch the local server: the list holds this one call and
    // no stop or start.
    EXPECT_EQ(calls, QStringList{"restartRelay"});

    // With both links set the local tile is hidden, so the relay link has to go before its buttons
    // can be clicked.
    rig.vm.setRelayLink(std::nullopt);
    rig.settle();
    auto *localTile = rig.named<QWidget>(QStringLiteral("localTile"));
    rig.click(buttonIn(localTile, QStringLiteral("复制")));
    EXPECT_EQ(clipboardText(), localLink.toString(QUrl::FullyEncoded));
    calls.clear();
    // A new token needs the server stopped and started again, in that order, on one click.
    rig.click(buttonIn(localTile, QStringLiteral("换一张码")));
    EXPECT_EQ(calls, (QStringList{"stopDirector", "startDirector"}));

    calls.clear();
    rig.vm.onStartDirector = nullptr;
    rig.click(buttonIn(localTile, QStringLiteral("换一张码")));
    // Without a start callback the stop still runs, and the click must cope with the one that is
    // unset.
    EXPECT_EQ(calls, QStringList{"stopDirector"});
}

TEST(PhoneCard, SummarisesTheNetworkAndTheHelpNamesThisComputer)
{
    struct Row
    {
        QString wifi, lan, summary;
        std::optional<QString> computerLine;
    };
    const Row rows[] = {
        {"Office-5G", "192.168.1.23", "当前：Office-5G · 电脑 192.168.1.23",
         QStringLiteral("现在这台电脑是 Office-5G，内网地址 192.168.1.23。")},
        {"", "", "当前：未知 Wi-Fi · 电脑 —", std::nullopt},
        {"", "10.0.0.8", "当前：未知 Wi-Fi · 电脑 10.0.0.8", QStringLiteral("现在这台电脑是 未知网络，内网地址 10.0.0.8。")},
        {"Office-5G", "", "当前：Office-5G · 电脑 —", std::nullopt},
    };
    ConsoleRig rig;
    // The help has to be open before the rows run, because isVisible() is false for texts inside a
    // hidden panel.
    rig.console().setShowNetHelp(true);
    rig.settle();
    auto *panel = rig.named<QWidget>(QStringLiteral("netHelpPanel"));
    ASSERT_NE(panel, nullptr);
    for (const Row &row : rows) {
        rig.vm.setWifiName(row.wifi);
        rig.vm.setLanIP(row.lan);
        rig.settle();
        EXPECT_EQ(rig.console().netSummary(), row.summary);
        // The computed summary and the drawn text are checked separately, so a label that stopped
        // following the view model fails here.
        EXPECT_EQ(rig.named<ConsoleText>(QStringLiteral("netSummary"))->text(), row.summary);
        QStringList lines;
        for (ConsoleText *text : panel->findChildren<ConsoleText *>()) {
            if (text->isVisible() && text->text().startsWith(QStringLiteral("现在这台电脑是")))
                lines.append(text->text());
        }
        // Comparing the whole list catches a missing sentence as well as a second one or one left
        // over from the previous row.
        EXPECT_EQ(lines, row.computerLine ? QStringList{*row.computerLine} : QStringList{}) << row.summary.toStdString();
    }
}

TEST(PhoneCard, BothHelpButtonsOpenTheOnePopoverWhichClearsTheFlagWhenItCloses)
{
    ConsoleRig rig;
    auto *popover = rig.named<QWidget>(QStringLiteral("netHelpPopover"));
    ASSERT_NE(popover, nullptr);
    EXPECT_FALSE(popover->isVisible());
    QAbstractButton *phoneHelp = rig.button(QStringLiteral("扫不开？"));
    QAbstractButton *hintsHelp = rig.button(QStringLiteral("扫不开二维码？"));
    ASSERT_TRUE(phoneHelp && hintsHelp);

    for (QAbstractButton *opener : {phoneHelp, hintsHelp}) {
        rig.click(opener);
        EXPECT_TRUE(rig.console().showNetHelp());
        ASSERT_TRUE(popover->isVisible());
        // Anchored under the phone card's button, whichever button opened it.
        const QPoint anchor = phoneHelp->mapToGlobal(QPoint(phoneHelp->width() / 2, phoneHelp->height()));
        // The anchor is the middle of the button's lower edge in global coordinates, the same
        // system as the popover's geometry, so the two can be compared directly.
        EXPECT_TRUE(popover->geometry().contains(anchor));
        EXPECT_LE(anchor.y() - popover->geometry().top(), 30); // only its shadow's reach above the arrow
        EXPECT_EQ(popover->findChild<QWidget *>(QStringLiteral("netHelpPanel"))->width(), 380);

        // Closed from the widget's side and not through setShowNetHelp, so the console has to
        // notice and clear its flag. The second opener then starts from a cleared flag too.
        popover->close(); // a click outside closes it
        rig.settle();
        EXPECT_FALSE(rig.console().showNetHelp());
    }
}

TEST(PhoneCard, ThePopoverCopiesThePublicLinkAndRetriesTheRelayAndStaysOpen)
{
    ConsoleRig rig;
    int restarts = 0;
    rig.vm.onRestartRelay = [&] { ++restarts; };
    rig.console().setShowNetHelp(true);
    rig.settle();
    auto *popover = rig.named<QWidget>(QStringLiteral("netHelpPopover"));

    QGuiApplication::clipboard()->setText(QStringLiteral("something else"));
    rig.click(buttonIn(popover, QStringLiteral("复制公网遥控链接")));
    EXPECT_EQ(clipboardText(), QString()); // no relay link yet: an empty text replaces the old one

    // The popover was opened before there was a relay link, so the copy has to use the link as it
    // stands at the click and not one remembered from the opening.
    rig.vm.setRelayLink(relayLink);
    rig.click(buttonIn(popover, QStringLiteral("复制公网遥控链接")));
    EXPECT_EQ(clipboardText(), relayLink.toString(QUrl::FullyEncoded));
    rig.click(buttonIn(popover, QStringLiteral("重试连接")));
    EXPECT_EQ(restarts, 1);
    EXPECT_TRUE(popover->isVisible());
    EXPECT_TRUE(rig.console().showNetHelp());
}
