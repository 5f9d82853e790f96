#include "TesseractTextRecognizer.h"

#include <QFileInfo>
#include <dlfcn.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>
#include <vector>

namespace {

// Interface text in a window capture is 16 to 24 pixels high; Tesseract's models read digits
// and punctuation of that size far better enlarged. The accurate level enlarges more and looks
// for scattered text instead of one block, which costs about half as much again.
constexpr int fastScale = 2;
constexpr int accurateScale = 3;
// Tesseract's resolution for an unscaled capture (twice the screen's 72 points per inch).
constexpr int captureResolution = 144;
// Enlarging stops where a whole window would become too large to recognise quickly.
constexpr int largestScaledSide = 6000;

std::unique_ptr<char[]> takeText(char *text)
{
    return std::unique_ptr<char[]>(text);
}

// Tesseract spreads a recognition over OpenMP threads that spin while they wait; on a busy
// machine that costs several times the work of one thread and makes a recognition slower,
// not faster. Tesseract's own advice is one thread (OMP_THREAD_LIMIT=1), which must be set
// before the OpenMP runtime starts: allowing no active parallel level has the same effect
// from inside the process. The setting belongs to the thread that makes it, so each
// recognising thread makes it once. Only Tesseract uses OpenMP here.
void runTesseractOnThisThreadOnly()
{
    using SetLevels = void (*)(int);
    static const auto setLevels = reinterpret_cast<SetLevels>(dlsym(RTLD_DEFAULT, "omp_set_max_active_levels"));
    thread_local bool done = false;
    if (setLevels && !done)
        setLevels(0);
    done = true;
}

} // namespace

TesseractTextRecognizer::TesseractTextRecognizer(QString dataPath) : dataPath_(std::move(dataPath)) {}

TesseractTextRecognizer::~TesseractTextRecognizer()
{
    std::lock_guard guard(lock_);
    for (auto &entry : engines_) {
        if (entry.second)
            entry.second->End();
    }
}

QString TesseractTextRecognizer::modelFor(const QString &languageTag)
{
    const QString tag = languageTag.toLower();
    if (tag == QLatin1String("zh-hans") || tag.startsWith(QLatin1String("zh-hans-")) || tag == QLatin1String("zh-cn"))
        return QStringLiteral("chi_sim");
    if (tag == QLatin1String("en") || tag.startsWith(QLatin1String("en-")))
        return QStringLiteral("eng");
    return {};
}

tesseract::TessBaseAPI *TesseractTextRecognizer::engineFor(const QString &models)
{
    auto found = engines_.find(models);
    if (found != engines_.end())
        return found->second.get();

    auto engine = std::make_unique<tesseract::TessBaseAPI>();
    // No language correction: without word lists, numbers and names come out as they stand.
    std::vector<std::string> names{"load_system_dawg", "load_freq_dawg"};
    std::vector<std::string> values{"0", "0"};
    const QByteArray path = dataPath_.toLocal8Bit();
    const QByteArray language = models.toLatin1();
    const bool loaded = QFileInfo(dataPath_).isDir()
        && engine->Init(path.constData(), language.constData(), tesseract::OEM_LSTM_ONLY, nullptr, 0,
                        &names, &values, false)
            == 0;
    if (loaded) {
        engine->SetVariable("debug_file", "/dev/null");
        // Sauvola's local threshold: a global one loses grey text on a grey bar next to white
        // areas of the same capture.
        engine->SetVariable("thresholding_method", "2");
    } else {
        engine.reset();
    }
    // A failed load is remembered too, so a missing language pack costs one attempt.
    return engines_.emplace(models, std::move(engine)).first->second.get();
}

QList<TextRecognizer::Observation> TesseractTextRecognizer::recognize(const QImage &image, Level level, const QStringList &languages)
{
    if (image.isNull() || image.width() < 1 || image.height() < 1)
        return {};
    QStringList models;
    for (const QString &tag : languages) {
        const QString model = modelFor(tag);
        if (!model.isEmpty() && !models.contains(model))
            models.append(model);
    }
    if (models.isEmpty())
        return {};

    int scale = level == Level::fast ? fastScale : accurateScale;
    while (scale > 1 && std::max(image.width(), image.height()) * scale > largestScaledSide)
        --scale;
    const QImage gray = image.convertToFormat(QImage::Format_Grayscale8)
                            .scaled(image.width() * scale, image.height() * scale, Qt::IgnoreAspectRatio,
                                    Qt::SmoothTransformation);

    runTesseractOnThisThreadOnly();
    std::lock_guard guard(lock_);
    tesseract::TessBaseAPI *engine = engineFor(models.join(QLatin1Char('+')));
    if (!engine)
        return {};
    engine->SetPageSegMode(level == Level::fast ? tesseract::PSM_SINGLE_BLOCK : tesseract::PSM_SPARSE_TEXT);
    engine->SetImage(gray.constBits(), gray.width(), gray.height(), 1, static_cast<int>(gray.bytesPerLine()));
    engine->SetSourceResolution(captureResolution * scale);

    QList<Observation> lines;
    if (engine->Recognize(nullptr) == 0) {
        std::unique_ptr<tesseract::ResultIterator> iterator(engine->GetIterator());
        if (iterator) {
            do {
                const auto text = takeText(iterator->GetUTF8Text(tesseract::RIL_TEXTLINE));
                if (!text)
                    continue;
                const QString line = QString::fromUtf8(text.get()).trimmed();
                int left = 0, top = 0, right = 0, bottom = 0;
                if (line.isEmpty() || !iterator->BoundingBox(tesseract::RIL_TEXTLINE, &left, &top, &right, &bottom))
                    continue;
                // Back in the given image's pixels, rounded outwards.
                const QRect box(QPoint(left / scale, top / scale),
                                QPoint((right + scale - 1) / scale - 1, (bottom + scale - 1) / scale - 1));
                lines.append(Observation{line, box.intersected(image.rect())});
            } while (iterator->Next(tesseract::RIL_TEXTLINE));
        }
    }
    engine->Clear();
    return lines;
}
