#pragma once

#include <QMap>
#include <QString>

// Speaker notes of a deck: `characters` Chinese characters a page, different on every page,
// with a line break and an emoji now and then.
inline QMap<qint64, QString> sampleDeck(qint64 pages, qint64 characters)
{
    static const QString words = QStringLiteral("各位同事大家好今天我们回顾本季度的产品进展与下一步计划重点是用户增长和留存");
    QMap<qint64, QString> notes;
    for (qint64 page = 1; page <= pages; ++page) {
        QString text = QStringLiteral("第%1页：").arg(page);
        for (qint64 i = 0; text.size() < characters; ++i) {
            text += words[static_cast<qsizetype>((page * 7 + i) % words.size())];
            if (i % 50 == 49)
                text += (page % 2) ? QStringLiteral("\r\n") : QStringLiteral("👍🏽");
        }
        notes.insert(page, text);
    }
    return notes;
}
