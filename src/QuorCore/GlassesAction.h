/*
 * Represents one command as a variant that holds exactly one case, so a command and its data
 * cannot drift apart. Received text enters through parse, while other sources build slide commands
 * with the static factories; readers ask with is or as. Equality compares the case first and then
 * its content.
 */
#pragma once

#include <QString>
#include <variant>

// One command decoded from the glasses' key channel; also the common currency of slide
// commands from every other source.
struct GlassesAction final
{
    struct MediaCommand final
    {
        enum class Kind { setVolume, play, pause, stop, volumeUp, volumeDown, mute, unmute };

        Kind kind = Kind::play;
        qint64 volumePercent = 0; // setVolume only

        static MediaCommand setVolume(qint64 percent); // clamped to 0..100

        // Written out because the volume counts for setVolume alone: two play commands are equal
        // whatever their percentages, but setVolume 20 and setVolume 30 differ.
        friend bool operator==(const MediaCommand &a, const MediaCommand &b)
        {
            return a.kind == b.kind && (a.kind != Kind::setVolume || a.volumePercent == b.volumePercent);
        }
    };

    struct GotoSlide
    {
        // parse refuses smaller numbers; gotoSlide takes the page as given, so its callers keep
        // the bound.
        qint64 page; // 1-based, at least 1
        friend bool operator==(const GotoSlide &, const GotoSlide &) = default;
    };
    struct SetScriptVisible
    {
        bool visible;
        friend bool operator==(const SetScriptVisible &, const SetScriptVisible &) = default;
    };
    struct Media
    {
        MediaCommand command;
        friend bool operator==(const Media &, const Media &) = default;
    };
    struct AckPresenter
    {
        QString token;
        friend bool operator==(const AckPresenter &, const AckPresenter &) = default;
    };
    struct AckScript
    {
        // Unlike the page of GotoSlide, this number is not range-checked by parse.
        qint64 page;
        friend bool operator==(const AckScript &, const AckScript &) = default;
    };
    struct AckDirectorCue
    {
        QString cueId;
        friend bool operator==(const AckDirectorCue &, const AckDirectorCue &) = default;
    };
    struct DeviceProfile
    {
        QString label;
        QString resolution;
        QString caps;
        friend bool operator==(const DeviceProfile &, const DeviceProfile &) = default;
    };
    struct Unknown
    {
        QString text; // trimmed
        friend bool operator==(const Unknown &, const Unknown &) = default;
    };
    // Carries no data, so two of them are always equal; the operator is still needed for the
    // variant's own comparison.
    struct Next
    {
        friend bool operator==(const Next &, const Next &) = default;
    };
    struct Prev
    {
        friend bool operator==(const Prev &, const Prev &) = default;
    };
    struct Blank // toggles the audience black screen
    {
        friend bool operator==(const Blank &, const Blank &) = default;
    };

    using Case = std::variant<GotoSlide, SetScriptVisible, Media, AckPresenter, AckScript,
                              AckDirectorCue, DeviceProfile, Unknown, Next, Prev, Blank>;

    // Default construction would pick the first alternative, a GotoSlide with page 0, which is
    // below the valid range; start from parse or a factory.
    Case value;

    static GlassesAction next() { return {Next{}}; }
    static GlassesAction prev() { return {Prev{}}; }
    static GlassesAction blank() { return {Blank{}}; }
    static GlassesAction gotoSlide(qint64 page) { return {GotoSlide{page}}; }

    // Never fails: a text that matches no rule is Unknown.
    static GlassesAction parse(const QString &text);

    template <typename C>
    bool is() const { return std::holds_alternative<C>(value); }
    // Null when another case is held. The pointer leads into this object, so it must not outlive
    // it or a new value.
    template <typename C>
    const C *as() const { return std::get_if<C>(&value); }

    friend bool operator==(const GlassesAction &, const GlassesAction &) = default;
};
