#pragma once

#include "TextRecognizer.h"

#include <map>
#include <memory>
#include <mutex>

namespace tesseract {
class TessBaseAPI;
}

// Tesseract with the Debian language packs. Languages are given as BCP 47 tags
// ("zh-Hans", "en-US") and mapped to Tesseract's models; tags without a model are skipped.
// Safe to call from any thread; calls run one at a time.
class TesseractTextRecognizer final : public TextRecognizer
{
public:
    static QString standardDataPath() { return QStringLiteral("/usr/share/tesseract-ocr/5/tessdata"); }

    explicit TesseractTextRecognizer(QString dataPath = standardDataPath());
    ~TesseractTextRecognizer() override;
    TesseractTextRecognizer(const TesseractTextRecognizer &) = delete;
    TesseractTextRecognizer &operator=(const TesseractTextRecognizer &) = delete;

    QList<Observation> recognize(const QImage &image, Level level, const QStringList &languages) override;

    // Tesseract's model name for a language tag, or empty when there is none.
    static QString modelFor(const QString &languageTag);

private:
    // An engine per model list, loaded once: loading chi_sim takes far longer than a crop's
    // recognition.
    tesseract::TessBaseAPI *engineFor(const QString &models);

    QString dataPath_;
    std::mutex lock_;
    std::map<QString, std::unique_ptr<tesseract::TessBaseAPI>> engines_;
};
