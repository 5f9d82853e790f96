// The stage card: show status and source chips, the deck's title, the page in large figures
// with its progress, the page-turn, blank, script and start keys, the tools row and the
// go-to row.
#include "CompactConsole.h"

#include "Coordinator/ConsoleViewModel.h"
#include "TextRules.h"

#include <QBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>

using namespace ConsoleStyle;
using OfficeApp = PresentationController::OfficeApp;

namespace {

// The current page in large figures and "/ total" after it, on one baseline.
class PageCounter final : public QWidget
{
public:
    // Both policies are fixed, so a layout gives the counter exactly its sizeHint(). That is why
    // set() has to report every change of text.
    explicit PageCounter(QWidget *parent = nullptr) : QWidget(parent)
    {
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

    void set(qint64 page, qint64 total)
    {
        // The fields start at -1, so a first call with 0 and 0 still passes this test and sets the
        // accessible name.
        if (page == page_ && total == total_)
            return;
        page_ = page;
        total_ = total;
        setAccessibleName(pageText() + QLatin1Char(' ') + totalText());
        // The width depends on the digits: going from page 9 to page 10 needs more room, so the
        // layout has to ask sizeHint() again. update() is still needed for changes that keep the
        // size, such as page 3 to page 4.
        updateGeometry();
        update();
    }
    QString pageText() const { return QString::number(page_); }
    QString totalText() const { return QStringLiteral("/ ") + QString::number(total_); }
    // A page below 1 stands for no current page, so its figure is drawn in the softer ink that the
    // total uses.
    QColor pageColor() const { return page_ >= 1 ? ConsolePalette::ink : ConsolePalette::inkSoft; }

    QSize sizeHint() const override
    {
        const QFontMetricsF big(pageFont());
        const QFontMetricsF small(totalFont());
        // The sum is the large text, a gap of 4 and the small text, which is the same arithmetic
        // paintEvent() uses to place the total. Change the gap in both places, or the total gets
        // clipped. Rounding up keeps a fraction of a point from cutting off the last digit.
        return {qCeil(big.horizontalAdvance(pageText()) + 4 + small.horizontalAdvance(totalText())),
                qCeil(big.height())};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::TextAntialiasing);
        const QFontMetricsF big(pageFont());
        // drawText() with a point takes its y as the baseline, not as the top. Using the large
        // font's ascent for both texts stands the small total on the same line as the large
        // figures.
        const double baseline = big.ascent();
        painter.setFont(pageFont());
        painter.setPen(pageColor());
        painter.drawText(QPointF(0, baseline), pageText());
        painter.setFont(totalFont());
        painter.setPen(ConsolePalette::inkSoft);
        painter.drawText(QPointF(big.horizontalAdvance(pageText()) + 4, baseline), totalText());
    }

private:
    // The font is built on first use and then shared by measuring and painting, so the two work
    // with the same metrics.
    static const QFont &pageFont()
    {
        static const QFont font = ConsoleStyle::systemFont(46, Weight::bold);
        return font;
    }
    static const QFont &totalFont()
    {
        static const QFont font = ConsoleStyle::systemFont(18, Weight::semibold);
        return font;
    }

    qint64 page_ = -1;
    qint64 total_ = -1;
};

// A linear progress bar: a capsule track with the done part in teal.
class ProgressLine final : public QWidget
{
public:
    explicit ProgressLine(QWidget *parent = nullptr) : QWidget(parent)
    {
        setFixedHeight(8);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

    double fraction() const { return fraction_; }
    void set(qint64 value, qint64 total)
    {
        // Raising the total to at least 1 avoids a division by zero while no page count is known,
        // and the clamp keeps the result drawable. Page 3 of 12 gives 0.25, page 15 of 12 gives
        // 1.0, and 0 of 0 gives 0.
        const double fraction = std::clamp(double(value) / double(std::max<qint64>(total, 1)), 0.0, 1.0);
        // Exact comparison of doubles is enough here: equal inputs give equal quotients, and a
        // miss costs no more than one repaint.
        if (fraction == fraction_)
            return;
        fraction_ = fraction;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF track(rect());
        const double radius = track.height() / 2;
        QPainterPath whole;
        whole.addRoundedRect(track, radius, radius);
        painter.fillPath(whole, faded(ConsolePalette::ink, 0.08));
        // The done part is never narrower than the track is high, so its round ends keep their
        // shape. With a track 200 wide and 8 high, a fraction of 0.01 would be 2 wide but is drawn
        // 8 wide. A fraction of 0 skips the part altogether, or the bar would show a dot before
        // the first page.
        if (fraction_ > 0) {
            QPainterPath done;
            done.addRoundedRect(QRectF(track.topLeft(), QSizeF(std::max(track.height(), track.width() * fraction_),
                                                                 track.height())),
                                radius, radius);
            painter.fillPath(done, ConsolePalette::teal);
        }
    }

private:
    double fraction_ = 0;
};

// Sets the font and text colour and leaves the rest of the look at KeyLook's defaults. The
// text-like keys of the tools row and the go-to row use it.
KeyLook plainTextLook(const QFont &font, const QColor &color)
{
    KeyLook look;
    look.font = font;
    look.text = color;
    return look;
}

// A widget with bottom space below it, for rows aligned on their bottom edge.
QWidget *withSpaceBelow(QWidget *inner, int space)
{
    // Rows that align on the bottom edge would put the inner widget right at the foot, and the
    // bottom margin lifts it by `space`. The inner horizontal policy is copied to the box, so an
    // expanding widget such as the progress line still grows with the row.
    auto *box = new QWidget;
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, space);
    layout->addWidget(inner);
    box->setSizePolicy(inner->sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
    return box;
}

} // namespace

// The two states differ in colours alone. Font and padding stay the same, so the label needs the
// same room when the choice moves to another chip.
KeyLook CompactConsole::sourceChipLook(bool active)
{
    KeyLook look;
    look.font = systemFont(13, Weight::semibold);
    look.text = active ? QColor(Qt::white) : inkSoft;
    look.fill = active ? blue : softFill;
    look.border = active ? QColor(Qt::transparent) : keyEdge;
    look.capsule = true;
    look.padding = QMargins(10, 5, 10, 5);
    return look;
}

// The chip is returned without a parent, so the caller has to put it into a layout, which then
// takes it over.
TextKey *CompactConsole::sourceChip(const QString &label, bool active, std::function<void()> action)
{
    auto *chip = new TextKey(label, sourceChipLook(active));
    chip->setAction(std::move(action));
    return chip;
}

QWidget *CompactConsole::sourceChips()
{
    auto *chips = new QWidget;
    auto *row = new QHBoxLayout(chips);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    // Each entry holds the label shown, the targetAppLabel() value that marks the chip as chosen,
    // and the application sent on a click. Label and value are separate because they can differ:
    // the chip "PPT" is lit while the model reports "PowerPoint". The value is compared as a whole
    // string, so it must match the model's spelling exactly. No application means automatic
    // choice.
    static const std::tuple<QString, QString, std::optional<OfficeApp>> table[] = {
        {QStringLiteral("自动"), QStringLiteral("自动"), std::nullopt},
        {QStringLiteral("Keynote"), QStringLiteral("Keynote"), OfficeApp::keynote},
        {QStringLiteral("PPT"), QStringLiteral("PowerPoint"), OfficeApp::powerPoint},
        {QStringLiteral("WPS"), QStringLiteral("WPS"), OfficeApp::wps},
    };
    for (const auto &[label, activeWhile, app] : table) {
        // The init capture makes a copy under the same name, because a structured binding cannot
        // be captured directly before C++20.
        TextKey *chip = sourceChip(label, false, [this, app = app] {
            if (vm_.onSelectTarget)
                vm_.onSelectTarget(app);
        });
        // A click only passes the request to the model. The highlight is set here, from the label
        // the model reports, so it moves when the model has changed and not when the chip is
        // pressed.
        follow(
            chip,
            [this, chip, activeWhile = activeWhile] {
                const bool active = vm_.targetAppLabel() == activeWhile;
                chip->setLook(sourceChipLook(active));
                chip->setChosen(active);
            },
            &vm_, &ConsoleViewModel::targetAppLabelChanged);
        row->addWidget(chip);
    }
    return chips;
}

// Picks the numeric characters out of whatever was typed and joins them: "第12页" goes to page 12,
// and "1.5" is read as 15. A result that is empty, zero or not readable as a number leaves the
// show alone and puts a hint beside the field.
void CompactConsole::jump()
{
    const QString typed = gotoText();
    QString digits;
    // The boundaries are offsets into the text, and each neighbouring pair encloses one character,
    // which may take more than one QChar. Writing the loop test as i + 1 < size() also copes with
    // an empty list, where size() - 1 would wrap around to a huge number.
    const std::vector<qsizetype> bounds = TextRules::characterBoundaries(typed);
    for (size_t i = 0; i + 1 < bounds.size(); ++i) {
        const QStringView character = QStringView(typed).mid(bounds[i], bounds[i + 1] - bounds[i]);
        if (TextRules::isNumericCharacter(character))
            digits += character;
    }
    // Only ASCII digits read as a page: a full-width digit or a numeral is selected but fails here.
    const bool onlyAscii = std::all_of(digits.cbegin(), digits.cend(), [](QChar c) { return c >= u'0' && c <= u'9'; });
    // The test for empty digits is needed because all_of() is true for an empty range. A number
    // that decimalInteger() does not accept ends in the same hint as no number at all.
    const std::optional<qint64> page = onlyAscii && !digits.isEmpty() ? TextRules::decimalInteger(digits) : std::nullopt;
    if (!page || *page < 1) {
        setGotoHint(QStringLiteral("填个页码"));
        return;
    }
    const qint64 total = vm_.totalPages();
    // A total below 1 means the page count is not known, so the page is passed on without an upper
    // limit. With 20 pages, 20 is accepted, while 21 brings up the hint that there are only 20.
    if (total < 1 || *page <= total) {
        // An accepted page clears the hint that an earlier failed try may have left.
        setGotoHint(QString());
        if (vm_.onGotoSlide)
            vm_.onGotoSlide(*page);
        return;
    }
    setGotoHint(QStringLiteral("只有 %1 页").arg(total));
}

// Moves by a number of pages and stops at the ends instead of refusing, unlike jump(). In a deck
// of 20, page 3 with -5 gives -2 and becomes page 1, and page 18 with 5 gives 23 and becomes page
// 20.
void CompactConsole::bump(qint64 amount)
{
    const qint64 total = vm_.totalPages();
    // Without pages there is nowhere to go, and std::clamp() requires its lower bound not to
    // exceed the upper one, which a total of 0 would break.
    if (total < 1)
        return;
    const qint64 page = std::clamp<qint64>(vm_.currentPage() + amount, 1, total);
    if (vm_.onGotoSlide)
        vm_.onGotoSlide(page);
}

// The show's status, the source chips and the deck's title.
QLayout *CompactConsole::stageHeading()
{
    auto *heading = new QVBoxLayout;
    heading->setSpacing(8);
    auto *statusRow = new QHBoxLayout;
    statusRow->setSpacing(8);
    auto *status = new ConsoleText(QString(), systemFont(13, Weight::semibold), orangeText);
    status->setObjectName(QStringLiteral("showStatus"));
    status->setLetterSpacing(0.6);
    // The text depends on two model values, so both signals are listed. While no show runs, the
    // page count separates waiting for the presentation software from previewing an open deck.
    follow(
        status,
        [this, status] {
            if (vm_.isPresenting()) {
                status->setText(QStringLiteral("正在放映"));
                status->setColor(tealDeep);
            } else {
                status->setText(vm_.totalPages() < 1 ? QStringLiteral("等待演示软件") : QStringLiteral("预览 · 还没开始放映"));
                status->setColor(orangeText);
            }
        },
        &vm_, &ConsoleViewModel::isPresentingChanged, &ConsoleViewModel::totalPagesChanged);
    statusRow->addWidget(status);
    // The spacer keeps at least 8 between the status and the chips and takes up spare width, which
    // pushes the chips to the right edge.
    statusRow->addItem(new QSpacerItem(8, 0, QSizePolicy::MinimumExpanding, QSizePolicy::Minimum));
    statusRow->addWidget(sourceChips());
    heading->addLayout(statusRow);
    auto *title = new ConsoleText(QString(), systemFont(22, Weight::semibold), ink);
    title->setObjectName(QStringLiteral("documentTitle"));
    title->setMaxLines(2);
    follow(
        title,
        [this, title] {
            const QString text = vm_.documentTitle();
            title->setText(text.isEmpty() ? QStringLiteral("还没有打开演示文件") : text);
            // The colour is set for both cases because the same text widget shows the placeholder
            // and the real title. Setting it only for the placeholder would leave a later title in
            // soft ink.
            title->setColor(text.isEmpty() ? inkSoft : ink);
        },
        &vm_, &ConsoleViewModel::documentTitleChanged);
    heading->addWidget(title);
    return heading;
}

// The page counter with its progress, and what the screen and the script show.
QLayout *CompactConsole::pageRow()
{
    auto *pageRow = new QHBoxLayout;
    pageRow->setSpacing(14);
    auto *counter = new PageCounter;
    counter->setObjectName(QStringLiteral("pageCounter"));
    auto *progress = new ProgressLine;
    progress->setObjectName(QStringLiteral("pageProgress"));
    // Figures and bar use the same two values, so one callback updates both. A new total changes
    // the bar even when the page stays the same.
    follow(
        counter,
        [this, counter, progress] {
            counter->set(vm_.currentPage(), vm_.totalPages());
            progress->set(vm_.currentPage(), vm_.totalPages());
        },
        &vm_, &ConsoleViewModel::currentPageChanged, &ConsoleViewModel::totalPagesChanged);
    // The counter's box reaches below its baseline by the font's descent. The bar and the state
    // text are therefore raised by 8 and 6, so that they do not sit at the very bottom of the row.
    // The bar has the only stretch and takes the spare width.
    pageRow->addWidget(counter, 0, Qt::AlignBottom);
    pageRow->addWidget(withSpaceBelow(progress, 8), 1, Qt::AlignBottom);
    auto *state = new ConsoleText(QString(), systemFont(14), inkSoft);
    state->setObjectName(QStringLiteral("screenState"));
    follow(
        state,
        [this, state] {
            // Blank is tested first and wins: with the screen blank and the script hidden, only
            // the blank screen is reported.
            state->setText(vm_.isBlank()         ? QStringLiteral("观众看到黑屏")
                           : vm_.scriptHidden() ? QStringLiteral("眼镜已隐藏讲稿")
                                                : QStringLiteral("眼镜正常显示"));
        },
        &vm_, &ConsoleViewModel::isBlankChanged, &ConsoleViewModel::scriptHiddenChanged);
    pageRow->addWidget(withSpaceBelow(state, 6), 0, Qt::AlignBottom);
    return pageRow;
}

// The page-turn keys and the blank, script and start keys.
QLayout *CompactConsole::stageKeys()
{
    auto *keys = new QHBoxLayout;
    keys->setSpacing(12);
    // Both page keys have a stretch of 1 and share the spare width, while the state keys added
    // later have none. The keys send a relative step, whereas bump() works out a page number and
    // sends that.
    keys->addWidget(bigKey(QStringLiteral("chevron.left"), QStringLiteral("上一页"), false, [this] {
        if (vm_.onStepSlide)
            vm_.onStepSlide(-1);
    }), 1);
    keys->addWidget(bigKey(QStringLiteral("chevron.right"), QStringLiteral("下一页"), true, [this] {
        if (vm_.onStepSlide)
            vm_.onStepSlide(1);
    }), 1);
    // The three small keys: each shows and toggles one state; `activeWhileSet` says which
    // side of it is highlighted.
    using Flag = const bool &(ConsoleViewModel::*)() const;
    using Change = void (ConsoleViewModel::*)();
    // The action, the flag and its signal come in as pointers to members, so one lambda can build
    // all three keys. The flag's accessor has to return const bool & and the signal must take no
    // arguments, or the pointers do not fit these types. The key is returned so that a caller can
    // add to it, as the blank key does with its tooltip.
    const auto stateKey = [this, keys](const QString &name, const QString &icon, std::function<void()> ConsoleViewModel::*action,
                                       Flag flag, Change changed, const QString &whileSet, const QString &otherwise,
                                       bool activeWhileSet) {
        SmallKey *key = smallKey(icon, QString(), false, [this, action] {
            // The callback is looked up in the model at the moment of the click, so one that is
            // assigned after the card was built still works. An unset one is skipped.
            if (vm_.*action)
                (vm_.*action)();
        });
        key->setObjectName(name);
        follow(
            key,
            [this, key, flag, whileSet, otherwise, activeWhileSet] {
                const bool set = (vm_.*flag)();
                key->setText(set ? whileSet : otherwise);
                // Comparing the two flags covers both directions. The blank key passes true and
                // lights up while the screen is blank. The start key passes false and lights up
                // while isPresenting() is false.
                key->setActive(set == activeWhileSet);
            },
            &vm_, changed);
        keys->addWidget(key);
        return key;
    };
    stateKey(QStringLiteral("blankKey"), QStringLiteral("rectangle.slash"), &ConsoleViewModel::onToggleBlank,
             &ConsoleViewModel::isBlank, &ConsoleViewModel::isBlankChanged, QStringLiteral("取消黑屏"), QStringLiteral("黑屏"),
             true)
        ->setToolTip(QStringLiteral("黑屏三个妙用：① 把注意力收回讲师 ② 活动换场清屏 ③ 上台大合影时挡投影光，脸不会被照花"));
    stateKey(QStringLiteral("scriptKey"), QStringLiteral("eye.slash"), &ConsoleViewModel::onToggleScriptHidden,
             &ConsoleViewModel::scriptHidden, &ConsoleViewModel::scriptHiddenChanged, QStringLiteral("显示讲稿"),
             QStringLiteral("隐藏讲稿"), true);
    // Highlighted while no show runs; still clickable while one does.
    stateKey(QStringLiteral("startKey"), QStringLiteral("play.rectangle.fill"), &ConsoleViewModel::onStartPresentation,
             &ConsoleViewModel::isPresenting, &ConsoleViewModel::isPresentingChanged, QStringLiteral("正在播放"),
             QStringLiteral("开始播放"), false);
    return keys;
}

// What blanking is good for, the pre-show checklist and the safe screen.
QLayout *CompactConsole::stageTools()
{
    auto *tools = new QHBoxLayout;
    tools->setSpacing(10);
    auto *uses = new QHBoxLayout;
    uses->setSpacing(6);
    uses->addWidget(new SymbolView(QStringLiteral("rectangle.slash"), 13, Weight::medium, inkSoft));
    auto *usesText = new ConsoleText(QStringLiteral("黑屏三用：把目光收回讲师 · 活动换场 · 上台合影挡投影光"),
                                     systemFont(13, Weight::medium), inkSoft);
    usesText->setMinimumScale(0.85);
    uses->addWidget(usesText, 1);
    tools->addLayout(uses, 1);
    tools->addStretch(0);
    auto *preflight = new TextKey(QStringLiteral("上台自检"), plainTextLook(systemFont(13, Weight::semibold), tealDeep));
    preflight->setToolTip(QStringLiteral("放映前检查演示软件、眼镜、手机、音量、时长、讲稿"));
    // The checklist is opened by setting a flag on the model directly, while the safe screen goes
    // through a callback that may be unset and is checked first.
    preflight->setAction([this] { vm_.setShowPreflight(true); });
    tools->addWidget(preflight);
    auto *safe = new TextKey(QStringLiteral("回安全画面"), plainTextLook(systemFont(13, Weight::semibold), orangeText));
    safe->setToolTip(QStringLiteral("观众黑屏挡桌面，眼镜讲稿照常显示，页码不动"));
    safe->setAction([this] {
        if (vm_.onSafeReset)
            vm_.onSafeReset();
    });
    tools->addWidget(safe);
    return tools;
}

// Go to a typed page, or five pages either way.
QLayout *CompactConsole::gotoRow()
{
    auto *gotoRow = new QHBoxLayout;
    gotoRow->setSpacing(10);
    gotoRow->addWidget(new ConsoleText(QStringLiteral("跳到"), systemFont(16), inkSoft));
    auto *pageBox = new FieldBox(systemFont(17, Weight::semibold), 11, QMargins(8, 0, 8, 0));
    pageBox->setFixedSize(140, 48);
    pageBox->setOverlayPlaceholder(QStringLiteral("页码"), systemFont(16), inkSoft);
    // Kept in a member for use after this function returns. A second call of gotoRow() would point
    // it at the new field.
    gotoField_ = pageBox->field();
    gotoField_->setObjectName(QStringLiteral("gotoField"));
    // The visible label is a separate widget, so the field carries its own name and description
    // for screen readers.
    gotoField_->setAccessibleName(QStringLiteral("跳到"));
    gotoField_->setAccessibleDescription(QStringLiteral("页码"));
    gotoField_->setAlignment(Qt::AlignCenter);
    // Return in the field and the key beside it both run jump(), so they follow the same rules.
    connect(gotoField_, &QLineEdit::returnPressed, this, &CompactConsole::jump);
    gotoRow->addWidget(pageBox);
    KeyLook goLook;
    goLook.font = systemFont(16, Weight::semibold);
    goLook.text = Qt::white;
    goLook.fill = teal;
    goLook.radius = 11;
    // Same size and corner radius as the page field, so the two look like a pair. Change them
    // together.
    goLook.fixedSize = QSize(140, 48);
    auto *go = new TextKey(QStringLiteral("跳过去"), goLook);
    go->setAction([this] { jump(); });
    gotoRow->addWidget(go);
    auto *hint = new ConsoleText(QString(), systemFont(14), orangeText);
    hint->setObjectName(QStringLiteral("gotoHint"));
    // The source here is the console itself, not the model: jump() sets the hint and this text
    // shows it. An empty hint hides the widget, so it takes no room in the row.
    follow(
        hint,
        [this, hint] {
            hint->setText(gotoHint_);
            hint->setVisible(!gotoHint_.isEmpty());
        },
        this, &CompactConsole::gotoHintChanged);
    gotoRow->addWidget(hint);
    gotoRow->addStretch(1);
    const KeyLook stepLook = plainTextLook(systemFont(16), inkSoft);
    auto *back = new TextKey(QStringLiteral("− 5 页"), stepLook);
    back->setAction([this] { bump(-5); });
    gotoRow->addWidget(back);
    auto *forward = new TextKey(QStringLiteral("+ 5 页"), stepLook);
    forward->setAction([this] { bump(5); });
    gotoRow->addWidget(forward);
    return gotoRow;
}

// The order of the calls is the order of the rows from top to bottom. Each helper builds new
// widgets and returns a layout that has no parent yet. addLayout() takes it over, so each result
// may be added only once.
QWidget *CompactConsole::stageCard()
{
    const CardShell shell = cardShell(14);
    shell.stack->addLayout(stageHeading());
    shell.stack->addLayout(pageRow());
    shell.stack->addLayout(stageKeys());
    shell.stack->addLayout(stageTools());
    shell.stack->addLayout(gotoRow());
    return shell.card;
}
