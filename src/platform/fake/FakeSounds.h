#pragma once

#include "platform/Sounds.h"

#include <QList>

namespace zembra {

// Records the sounds played.
class FakeSounds final : public Sounds {
public:
    void play(Event event) override { plays.append(event); }
    QList<Event> plays;
};

} // namespace zembra
