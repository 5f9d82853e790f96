// The glasses card: status dot, name, model and serial or link status, the choices menu and
// the rescan key.
#include "CompactConsole.h"

#include "ConsoleCardParts.h"
#include "Coordinator/ConsoleViewModel.h"
#include "TextRules.h"

#include <QBoxLayout>
#include <QMenu>
#include <QPainter>

using namespace ConsoleStyle;

namespace {

// Builds one card that mirrors the view model's glasses fields. The text methods turn those fields
// into strings without changing anything, and a single follow() closure in glassesCard() writes
// them to the labels whenever one of six signals fires. A second closure shows, hides and labels
// the choices menu, whose items are made only when it opens. Clicks leave through the view model's
// callbacks, and each callback is tested first, so an unset one makes the click do nothing.
const QString profileSeparator = QStringLiteral(" · ");

// The last `count` characters of `text` (all of it when shorter).
QString rightCharacters(const QString &text, qsizetype count)
{
    // The boundaries hold one entry more than there are characters, so cutting at an entry never
    // splits a character made of several UTF-16 units. For "AB12CD" and a count of 4 there are 7
    // boundaries and 6 characters; entry 2 is offset 2, which leaves "12CD".
    const std::vector<qsizetype> boundaries = TextRules::characterBoundaries(text);
    const qsizetype characters = qsizetype(boundaries.size()) - 1;
    // Also keeps the index below from going negative when the text is short or empty.
    if (characters <= count)
        return text;
    return text.mid(boundaries[size_t(characters - count)]);
}

// The rescan key: one symbol on a 30 × 30 soft square. It goes by the name the pre-show
// checklist gives it (点重连); its tip says what it does.
class RescanKey final : public ConsoleButton
{
public:
    explicit RescanKey(QWidget *parent = nullptr) : ConsoleButton(QStringLiteral("重连"), parent)
    {
        setFixedSize(30, 30);
        setToolTip(QStringLiteral("重新搜索眼镜"));
    }

protected:
    double cornerRadius() const override { return 9; }
    void paintButton(QPainter &painter) override
    {
        paintRoundedBox(painter, QRectF(rect()), cornerRadius(), ConsolePalette::softFill, ConsolePalette::keyEdge);
        // The symbol's box is centred by halving what the key's width and height leave over.
        const double side = SymbolImage::side(13);
        SymbolImage::draw(painter, QStringLiteral("arrow.clockwise"),
                          QRectF((width() - side) / 2, (height() - side) / 2, side, side), ConsolePalette::inkSoft,
                          Weight::semibold);
    }
};

// Menu texts treat "&" as a mnemonic; a glasses title is outside text.
QString menuText(QString text)
{
    // A title such as "R&D" becomes "R&&D", which the menu shows as "R&D"; left alone, the "&"
    // would vanish and underline the D.
    return text.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

} // namespace

// A nickname wins even while disconnected, so the title alone does not tell the link state; the
// dot and the detail line do.
QString CompactConsole::glassesTitle() const
{
    if (!vm_.glassesNickname().isEmpty())
        return vm_.glassesNickname();
    return vm_.isConnected() ? QStringLiteral("Halvo 眼镜已连接") : QStringLiteral("眼镜还没连上");
}

QString CompactConsole::glassesModelName() const
{
    // The profile text is split at " · ": "A · B · C" gives "A" here and "B · C" in
    // glassesResolution(). An empty profile gives an empty name, which glassesModelText() takes as
    // not yet identified.
    return vm_.glassesProfileText().section(profileSeparator, 0, 0);
}

QString CompactConsole::glassesResolution() const
{
    const QStringList parts = vm_.glassesProfileText().split(profileSeparator);
    // The parts after the first are joined again, so further separators in the profile survive;
    // with no separator the result is empty.
    return parts.mid(1).join(profileSeparator);
}

QString CompactConsole::glassesModelText() const
{
    const QString name = glassesModelName();
    if (name.isEmpty())
        return QStringLiteral("正在识别型号…");
    const QString resolution = glassesResolution();
    // The separator is added only when something follows it, so a profile with a name alone does
    // not end in a dangling dot.
    return resolution.isEmpty() ? name : name + profileSeparator + resolution;
}

// Prefers the full serial and falls back to the tail alone; with neither, the line is empty.
QString CompactConsole::glassesSerialLine() const
{
    const QString &serial = vm_.glassesSerial();
    const QString &code = vm_.glassesSerialTail();
    if (!serial.isEmpty()) {
        // A tail held by the view model takes precedence over one cut from the serial. Serial
        // "AB12CD" without a tail reads "SN AB12CD（尾号 12CD）".
        const QString tail = code.isEmpty() ? rightCharacters(serial, 4) : code;
        return QStringLiteral("SN ") + serial + QStringLiteral("（尾号 ") + tail + QStringLiteral("）");
    }
    if (!code.isEmpty())
        return QStringLiteral("SN 尾号 ") + code;
    return QString();
}

QWidget *CompactConsole::glassesCard()
{
    const CardShell shell = cardShell(10);
    shell.card->setObjectName(QStringLiteral("glassesCard"));
    // Its wrapped texts make its height follow its width: never cap it at the unwrapped height.
    shell.card->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    shell.stack->addWidget(sectionTitle(QStringLiteral("眼镜"), QStringLiteral("eyeglasses")));

    auto *row = new QHBoxLayout;
    row->setSpacing(12);
    auto *dot = new Dot(10, orange);
    row->addWidget(dot, 0, Qt::AlignVCenter);

    auto *identity = new QVBoxLayout;
    identity->setSpacing(3);
    auto *title = new ConsoleText(QString(), systemFont(17, Weight::semibold), ink);
    title->setMinimumScale(0.8);
    auto *model = new ConsoleText(QString(), systemFont(14, Weight::semibold), tealDeep);
    auto *detail = new ConsoleText(QString(), monospacedFont(12, Weight::medium), inkSoft);
    detail->setMaxLines(2);
    title->setObjectName(QStringLiteral("glassesTitle"));
    model->setObjectName(QStringLiteral("glassesModel"));
    detail->setObjectName(QStringLiteral("glassesDetail"));
    dot->setObjectName(QStringLiteral("glassesStatusDot"));
    identity->addWidget(title);
    identity->addWidget(model);
    identity->addWidget(detail);
    // The stretch gives the texts all the spare width and keeps the menu and the rescan key at the
    // right edge.
    row->addLayout(identity, 1);

    PullDownLook look;
    look.font = systemFont(14, Weight::semibold);
    look.color = blueText;
    look.fill = faded(blue, 0.12);
    look.border = blue;
    look.radius = 9;
    look.padding = QMargins(10, 6, 10, 6);
    look.spacing = 5;
    look.chevronOpacity = 0.6;
    auto *choices = new PullDownButton(look);
    choices->setObjectName(QStringLiteral("glassesChoicesMenu"));
    row->addWidget(choices, 0, Qt::AlignVCenter);
    auto *rescan = new RescanKey;
    rescan->setObjectName(QStringLiteral("glassesRescan"));
    rescan->setAction([this] {
        // The callback is looked up at the click, not when the card is built, so it may be set or
        // replaced later.
        if (vm_.onRescan)
            vm_.onRescan();
    });
    row->addWidget(rescan, 0, Qt::AlignVCenter);
    shell.stack->addLayout(row);

    // One closure serves all six signals because the fields overlap: a change of connection alone
    // alters the dot, the detail line and, without a nickname, the title.
    follow(
        shell.card,
        [this, dot, title, model, detail] {
            dot->setColor(vm_.isConnected() ? green : orange);
            title->setText(glassesTitle());
            model->setText(glassesModelText());
            // The same line carries the serial while connected and the Bluetooth status while not.
            detail->setText(vm_.isConnected() ? glassesSerialLine() : vm_.bleStatusText());
        },
        &vm_, &ConsoleViewModel::isConnectedChanged, &ConsoleViewModel::glassesNicknameChanged,
        &ConsoleViewModel::glassesProfileTextChanged, &ConsoleViewModel::glassesSerialChanged,
        &ConsoleViewModel::glassesSerialTailChanged, &ConsoleViewModel::bleStatusTextChanged);
    follow(
        choices,
        [this, choices] {
            // No glasses hides the menu, one pair labels it 管理, and two or more label it 换一副.
            const qsizetype count = vm_.glassesChoices().size();
            choices->setVisible(count > 0);
            choices->setLabel(count < 2 ? QStringLiteral("管理") : QStringLiteral("换一副"));
            // Comes after setLabel() because the spoken name is built from the label just set,
            // giving 管理眼镜 or 换一副眼镜.
            choices->setAccessibleName(choices->text() + QStringLiteral("眼镜"));
        },
        &vm_, &ConsoleViewModel::glassesChoicesChanged);

    QMenu *menu = choices->menu();
    // The items are made as the menu opens, so they follow the list as it is then.
    connect(menu, &QMenu::aboutToShow, menu, [this, menu] {
        // Without this each opening would add the whole list again below the old one.
        menu->clear();
        for (const BleCentralService::GlassesChoice &choice : vm_.glassesChoices()) {
            if (choice.isConnected) {
                QAction *current = menu->addAction(menuText(QStringLiteral("✓ ") + choice.title + QStringLiteral("（当前）")));
                // The connected pair is listed for orientation but disabled, so it cannot be
                // chosen as a switch target.
                current->setEnabled(false);
                continue;
            }
            // The id is copied into the action because the loop's reference is gone by the time
            // the item is clicked.
            menu->addAction(menuText(choice.title), menu, [this, id = choice.id] {
                if (vm_.onSwitchGlasses)
                    vm_.onSwitchGlasses(id);
            });
        }
        menu->addSeparator();
        // Sits below the list whatever its length and, unlike the switch, passes no id to its
        // callback.
        menu->addAction(QStringLiteral("给这副眼镜起个名…"), menu, [this] {
            if (vm_.onRenameGlasses)
                vm_.onRenameGlasses();
        });
    });
    return shell.card;
}
