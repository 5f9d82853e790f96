#pragma once

#include <QList>
#include <QString>
#include <optional>

// One answer of a script, as an Apple-event descriptor carries it. The readers coerce the
// way the descriptor's own accessors do: a failed coercion gives no text, false or 0.
class ScriptValue final
{
public:
    enum class Kind { none, boolean, integer, real, text, list, other };

    ScriptValue() = default; // a script that gave no result
    static ScriptValue fromBool(bool value);
    static ScriptValue fromInteger(qint64 value);
    static ScriptValue fromReal(double value);
    static ScriptValue fromText(const QString &value);
    static ScriptValue fromList(const QList<ScriptValue> &items);
    // Anything else (a record, an object reference, missing value), kept as its source text.
    static ScriptValue fromOther(const QString &source);

    // Parses osascript's recompilable result form ("-s s"): "text" with \" and \\ escapes,
    // numbers, true and false, {lists}; anything else is kept as other.
    static ScriptValue fromSourceForm(const QString &source);

    Kind kind() const { return kind_; }
    // Text for a text, a number or a boolean; absent for a list, other or no result.
    std::optional<QString> toText() const;
    // A boolean, the text "true" or "false", or the integer 1 or 0; false otherwise.
    bool toBool() const;
    // An integer within 32 bits, or a text that reads as one; 0 otherwise.
    qint32 toInt32() const;
    // The items of a list; empty for anything else.
    const QList<ScriptValue> &items() const { return items_; }

    friend bool operator==(const ScriptValue &, const ScriptValue &) = default;

private:
    Kind kind_ = Kind::none;
    bool boolean_ = false;
    qint64 integer_ = 0;
    double real_ = 0;
    QString text_; // text, or other's source
    QList<ScriptValue> items_;
};

// The outcome of one script: its answer, or an error text (compile error, an error inside
// the script, an application that cannot be reached, a timeout, or no script runner).
struct ScriptOutcome
{
    std::optional<ScriptValue> answer;
    QString error;

    bool succeeded() const { return answer.has_value(); }
    static ScriptOutcome success(ScriptValue value) { return {std::move(value), {}}; }
    static ScriptOutcome failure(QString text) { return {std::nullopt, std::move(text)}; }
};

// Runs AppleScript source text. Callable from any thread; blocks until the script ends.
class ScriptHost
{
public:
    virtual ~ScriptHost() = default;
    // Compiles and runs one complete script.
    virtual ScriptOutcome run(const QString &source) = 0;
};

// Text as an AppleScript string literal: quoted, with backslashes and double quotes
// escaped, so that nothing inside it can end the literal and become script.
QString appleScriptString(const QString &text);
