// The notes card: the script the glasses show with its length, the next page's first line,
// a hint when the page has none, and the cue composer with its quick phrases.
#include "CompactConsole.h"

#include "Coordinator/ConsoleViewModel.h"
#include "TextRules.h"

#include <QBoxLayout>
#include <QLineEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>

using namespace ConsoleStyle;

namespace {

// The script: plain text only, never markup, with 5 pt between lines and no scroll bars. The
// keyboard reaches it to scroll it with the arrow and page keys; Tab goes on past it.
class NotesView final : public QTextEdit, public FocusOutlined
{
public:
    explicit NotesView(QWidget *parent = nullptr) : QTextEdit(parent)
    {
        setReadOnly(true);
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setTextInteractionFlags(Qt::TextSelectableByMouse);
        setTabChangesFocus(true);
        setAcceptRichText(false);
        setFont(ConsoleStyle::systemFont(16));
        document()->setDocumentMargin(0);
        viewport()->setAutoFillBackground(false);
        setAutoFillBackground(false);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    }

    // Loads the text and goes back to its top, unless it is the text already shown: the
    // widget's own plain text cannot tell (it gives U+00A0 back as a blank).
    void present(const QString &text, const QColor &color)
    {
        if (shown_ && *shown_ == text && color == color_)
            return;
        shown_ = text;
        color_ = color;
        QPalette palette = this->palette();
        palette.setColor(QPalette::Text, color);
        palette.setColor(QPalette::Base, Qt::transparent);
        setPalette(palette);
        setPlainText(text);
        QTextCursor cursor(document());
        cursor.select(QTextCursor::Document);
        QTextBlockFormat spacing;
        spacing.setLineHeight(lineSpacing, QTextBlockFormat::LineDistanceHeight);
        cursor.mergeBlockFormat(spacing);
        moveCursor(QTextCursor::Start);
    }
    QColor color() const { return color_; }
    FocusOutline focusOutline() override { return {this, QRectF(rect()), 8}; }
    // The card gives it whatever height the other rows leave, but never less than four lines
    // of its font (the space between them aside): where the window cannot give that, its body
    // scrolls.
    QSize sizeHint() const override { return {256, fourLines()}; }
    QSize minimumSizeHint() const override { return {40, fourLines()}; }

private:
    int fourLines() const { return qCeil(4 * QFontMetricsF(font()).lineSpacing()); }
    static constexpr int lineSpacing = 5;

    std::optional<QString> shown_;
    QColor color_;
};

} // namespace

const QStringList &CompactConsole::quickPhrases()
{
    static const QStringList phrases{QStringLiteral("剩余 5 分钟"), QStringLiteral("语速放慢"), QStringLiteral("准备互动"),
                                     QStringLiteral("直接总结"), QStringLiteral("再讲一页")};
    return phrases;
}

QString CompactConsole::emptyNotesHint() const
{
    if (vm_.totalPages() == 0)
        return QStringLiteral("打开 Keynote、WPS 或 PowerPoint 的演示文件，进入放映后这里会自动出现这一页的讲稿。");
    if (vm_.isPresenting())
        return QStringLiteral("这份文件的这一页没有演讲者备注。在软件里给每页加一句备注，就会同步到眼镜上。");
    return vm_.activeAppName() +
           QStringLiteral(" 还在编辑状态。按 ⌘⇧F5（或点工具栏「放映」）开始放映，讲稿会自动同步；眼镜也会跟着这一页走。");
}

void CompactConsole::sendCue()
{
    const QString cue = TextRules::trimmed(cueText());
    if (cue.isEmpty())
        return;
    if (vm_.onSendDirectorCue)
        vm_.onSendDirectorCue(cue);
    setCueText(QString());
}

// The first line of the next page's notes, shown while there is one.
QWidget * CompactConsole::nextPageRow()
{
    auto *nextRow = new QWidget;
    nextRow->setObjectName(QStringLiteral("nextPageRow"));
    auto *next = new QHBoxLayout(nextRow);
    next->setContentsMargins(0, 0, 0, 0);
    next->setSpacing(8);
    KeyLook tagLook;
    tagLook.font = systemFont(13, Weight::semibold);
    tagLook.text = tealDeep;
    tagLook.fill = faded(teal, 0.10);
    tagLook.radius = 7;
    tagLook.padding = QMargins(8, 3, 8, 3);
    next->addWidget(new TextTag(QStringLiteral("下一页"), tagLook), 0, Qt::AlignTop);
    auto *nextText = new ConsoleText(QString(), systemFont(15), inkSoft);
    nextText->setObjectName(QStringLiteral("nextSlideCue"));
    // A glance at what comes next, not the next page's script: two lines at most.
    nextText->setMaxLines(2);
    next->addWidget(nextText, 1, Qt::AlignTop);
    follow(
        nextRow,
        [this, nextRow, nextText] {
            nextText->setText(vm_.nextSlideCueText());
            nextRow->setVisible(!vm_.nextSlideCueText().isEmpty());
        },
        &vm_, &ConsoleViewModel::nextSlideCueTextChanged);
    return nextRow;
}

// The cue field with its send and withdraw keys.
QLayout * CompactConsole::cueComposer()
{
    auto *composer = new QHBoxLayout;
    composer->setSpacing(10);
    composer->addWidget(new SymbolView(QStringLiteral("text.bubble.fill"), 15, Weight::regular, teal));
    composer->addWidget(new ConsoleText(QStringLiteral("给讲师发个小纸条"), systemFont(14, Weight::semibold), ink));
    // As tall as the send key beside it: the line, centred, with 9 above and below on a platform
    // font of that size; this font's taller line keeps the box at the key's height all the same.
    constexpr int rowHeight = 38;
    auto *cueBox = new FieldBox(systemFont(16), 11, QMargins(12, 0, 12, 0));
    cueBox->setFixedHeight(rowHeight);
    cueBox->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    cueField_ = cueBox->field();
    cueField_->setObjectName(QStringLiteral("cueField"));
    cueField_->setAccessibleName(QStringLiteral("给讲师发个小纸条"));
    cueField_->setPlaceholderText(QStringLiteral("点常用语，或自己写一句"));
    connect(cueField_, &QLineEdit::returnPressed, this, &CompactConsole::sendCue);
    composer->addWidget(cueBox, 1);
    KeyLook sendLook;
    sendLook.font = systemFont(16, Weight::semibold);
    sendLook.text = Qt::white;
    sendLook.fill = teal;
    sendLook.radius = 11;
    sendLook.padding = QMargins(16, 0, 16, 0);
    sendLook.fixedSize =
        QSize(qCeil(QFontMetricsF(sendLook.font).horizontalAdvance(QStringLiteral("发到眼镜"))) + 32, rowHeight);
    auto *send = new TextKey(QStringLiteral("发到眼镜"), sendLook);
    send->setAction([this] { sendCue(); });
    composer->addWidget(send);
    KeyLook withdrawLook;
    withdrawLook.font = systemFont(15);
    withdrawLook.text = inkSoft;
    auto *withdraw = new TextKey(QStringLiteral("撤回"), withdrawLook);
    withdraw->setAction([this] {
        if (vm_.onSendDirectorCue)
            vm_.onSendDirectorCue(QString());
    });
    composer->addWidget(withdraw);
    return composer;
}

// The quick phrases, each sent as it is clicked.
QLayout * CompactConsole::quickPhraseRow()
{
    auto *phrases = new QHBoxLayout;
    phrases->setSpacing(8);
    KeyLook phraseLook;
    phraseLook.font = systemFont(13.5, Weight::semibold);
    phraseLook.text = ink;
    phraseLook.fill = softFill;
    phraseLook.border = keyEdge;
    phraseLook.capsule = true;
    phraseLook.padding = QMargins(10, 6, 10, 6);
    for (const QString &phrase : quickPhrases()) {
        auto *key = new TextKey(phrase, phraseLook);
        key->setAction([this, phrase] {
            setCueText(QString());
            if (vm_.onSendDirectorCue)
                vm_.onSendDirectorCue(phrase);
        });
        phrases->addWidget(key);
    }
    phrases->addStretch(1);
    return phrases;
}

QWidget *CompactConsole::notesCard()
{
    const CardShell shell = cardShell(12, true);
    QVBoxLayout *stack = shell.stack;

    SectionTitle *title = sectionTitle(QStringLiteral("眼镜里的讲稿"), QStringLiteral("text.alignleft"));
    title->trailingView()->setObjectName(QStringLiteral("notesCount"));
    follow(
        title,
        [this, title] {
            title->setTrailing(QString::number(TextRules::characterCount(vm_.currentNoteText())) + QStringLiteral(" 字"));
        },
        &vm_, &ConsoleViewModel::currentNoteTextChanged);
    stack->addWidget(title);

    stack->addWidget(nextPageRow());

    auto *notes = new NotesView;
    notes->setObjectName(QStringLiteral("notesView"));
    notes->setAccessibleName(QStringLiteral("眼镜里的讲稿"));
    follow(
        notes,
        [this, notes] {
            const QString text = vm_.currentNoteText();
            if (text.isEmpty())
                notes->present(emptyNotesHint(), inkSoft);
            else
                notes->present(text, ink);
        },
        &vm_, &ConsoleViewModel::currentNoteTextChanged, &ConsoleViewModel::totalPagesChanged,
        &ConsoleViewModel::isPresentingChanged, &ConsoleViewModel::activeAppNameChanged);
    stack->addWidget(notes, 1);

    stack->addWidget(new Divider);

    stack->addLayout(cueComposer());
    stack->addLayout(quickPhraseRow());

    return shell.card;
}
