#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace zembra {

// Short feedback sounds of the desktop's sound theme.
class Sounds {
public:
    enum class Event {
        Complete, // a task ticked off
    };
    virtual ~Sounds() = default;
    // Plays the event's sound without waiting for it; nothing when there is no way to play it.
    virtual void play(Event event) = 0;

    // The event's name in the freedesktop sound theme ("complete").
    static QString themeName(Event event);
};

// Plays nothing (where no sound service was handed over).
class NoSounds final : public Sounds {
public:
    void play(Event) override { }
};

// Plays through canberra-gtk-play with fixed arguments (the event id only). The program is looked up on the
// first play; when it is missing every play is silent, and that is logged once.
class CanberraSounds final : public Sounds {
public:
    // `program`: a name looked up in PATH or an absolute path.
    explicit CanberraSounds(QString program = QStringLiteral("canberra-gtk-play"));
    void play(Event event) override;

    // The arguments a play passes to the program.
    static QStringList arguments(Event event);

private:
    QString m_program;
    std::optional<QString> m_path; // set on the first play; empty when the program was not found
};

} // namespace zembra
