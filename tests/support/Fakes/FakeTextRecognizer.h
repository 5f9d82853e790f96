#pragma once

#include "TextRecognizer.h"

#include <functional>
#include <mutex>
#include <vector>

// Answers recognition requests from a script and records each request.
class FakeTextRecognizer final : public TextRecognizer
{
public:
    struct Call
    {
        QSize imageSize;
        Level level;
        QStringList languages;
    };

    // Lines answered per level, unless `answer` is set: one under the other, each a tenth of
    // the image high, the last along the image's bottom edge (where a status bar is).
    QStringList fastLines;
    QStringList accurateLines;
    std::function<QList<Observation>(const QImage &, Level, const QStringList &languages)> answer;

    QList<Observation> recognize(const QImage &image, Level level, const QStringList &languages) override
    {
        {
            std::lock_guard guard(lock_);
            calls_.push_back(Call{image.size(), level, languages});
        }
        if (answer)
            return answer(image, level, languages);
        return stacked(level == Level::fast ? fastLines : accurateLines, image.size());
    }

    // `lines` laid out as the scripted answers are.
    static QList<Observation> stacked(const QStringList &lines, QSize size)
    {
        const int height = std::max(1, size.height() / 10);
        QList<Observation> observations;
        for (qsizetype i = 0; i < lines.size(); ++i) {
            const int top = std::max(0, size.height() - static_cast<int>(lines.size() - i) * height);
            observations.append(Observation{lines[i], QRect(0, top, size.width(), height)});
        }
        return observations;
    }

    std::vector<Call> calls() const
    {
        std::lock_guard guard(lock_);
        return calls_;
    }

private:
    mutable std::mutex lock_;
    std::vector<Call> calls_;
};
