#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <utility>

// Builds small .pptx packages at test time: each part is XML text, and libzip packs them, in
// the order they were set, into a real archive.
class PptxBuilder final
{
public:
    struct Slide
    {
        qint64 number = 1;
        // Paragraphs of the notes' body placeholder, a line feed in one standing for a soft line
        // break; a slide without notes has no notes part.
        QStringList notes;
    };

    // A deck laid out as presentation programs write it: content types, the slide list with
    // its relationships, and for every slide its part, its relationships part (pointing at
    // its notes when it has any) and its notes part. With `sectionSizes` the slides fall,
    // in order, into sections of so many slides each, listed as PowerPoint lists them.
    static PptxBuilder deck(const QList<Slide> &slidesInShowOrder, const QList<qsizetype> &sectionSizes = {});

    // Slides 1 to `slides` in show order, each naming as its notes the part of ppt/notesSlides/
    // that `notesPartOf` gives for its number; the notes parts themselves are left to the caller.
    static PptxBuilder slidesNamingNotes(int slides, const std::function<QString(int slide)> &notesPartOf);

    PptxBuilder &set(const QString &entryName, const QByteArray &content);
    // An entry named by exactly these bytes, UTF-8 or not.
    PptxBuilder &setRawName(const QByteArray &entryName, const QByteArray &content);
    PptxBuilder &remove(const QString &entryName);
    // The entry is written encrypted (traditional PKWARE, as zip -e does) with a password no
    // reader is given.
    PptxBuilder &encrypt(const QString &entryName);
    qsizetype partCount() const { return parts_.size(); }

    // Packs the parts into `archivePath`, stored uncompressed when `store` is set (a flipped
    // data byte then breaks exactly that entry's checksum). False when writing failed.
    bool write(const QString &archivePath, bool store = false) const;

    // Flips one byte of an entry's data in a stored archive, so that its checksum fails.
    static bool damageEntry(const QString &archivePath, const QString &entryName);
    // Rewrites the inflated size an entry declares, in its local header and in the central
    // directory, leaving its data as it is.
    static bool declareSize(const QString &archivePath, const QString &entryName, quint32 size);

    // Parts, for tests that shape them by hand.
    static QByteArray presentationXml(const QStringList &relationshipIds, const QList<qsizetype> &sectionSizes = {});
    static QByteArray relationshipsXml(const QList<std::pair<QString, QString>> &idsAndTargets,
                                       const QString &type);
    static QByteArray slideRelationshipsXml(const QString &notesTarget);
    static QByteArray notesXml(const QStringList &bodyParagraphs, qint64 slideNumber);
    static QByteArray slideXml();

    static QString slideRelationshipType();
    static QString notesRelationshipType();

private:
    struct Part
    {
        QByteArray name;
        QByteArray content;
        bool encrypted = false;
    };

    QList<Part> parts_;
    // Position of each name in parts_, so that large archives build in linear time.
    QHash<QByteArray, qsizetype> positions_;
};
