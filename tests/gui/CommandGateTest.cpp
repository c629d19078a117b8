// What MAIN runs now and what waits, decided alone: each case is a sequence of
// events in the window and the decision the gate gives at each of them.
#include "gui/CommandGate.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace patapata {
namespace {

enum class Event
{
    CommandStart,
    CommandEnd,
    AsideStart,
    AsideEnd,
    LogChanged,         // a change of the log seen, no box open
    LogChangedUnderBox, // ...while a modal box of ours is open
    Close,
    UndoAsked,
};

// Each event's decision, spelled so a failing case reads as the window's story.
std::string decide(CommandGate& gate, Event event)
{
    switch (event) {
    case Event::CommandStart:
        gate.commandStarted();
        return "-";
    case Event::CommandEnd:
        return gate.commandEnded() ? "follow now" : "-";
    case Event::AsideStart:
        return gate.asideStarted() ? "hold" : "-";
    case Event::AsideEnd:
        switch (gate.asideEnded()) {
        case CommandGate::AfterAside::StillHeld:
            return "-";
        case CommandGate::AfterAside::Release:
            return "release";
        case CommandGate::AfterAside::ReleaseAndClose:
            return "release and close";
        }
        return "?";
    case Event::LogChanged:
    case Event::LogChangedUnderBox:
        switch (gate.followAsked(event == Event::LogChangedUnderBox)) {
        case CommandGate::Follow::Now:
            return "now";
        case CommandGate::Follow::AfterCommand:
            return "after command";
        case CommandGate::Follow::Retry:
            return "retry";
        }
        return "?";
    case Event::Close:
        return gate.closeAsked() ? "close" : "wait";
    case Event::UndoAsked:
        return gate.runningAside() ? "refused" : "undo";
    }
    return "?";
}

struct Step
{
    Event event;
    std::string decision;
};

struct Case
{
    const char* name;
    std::vector<Step> steps;
};

using E = Event;

const Case kCases[] = {
    {"a change with nothing running is followed now", {{E::LogChanged, "now"}}},
    {"a change during a command waits for its end",
     {{E::CommandStart, "-"}, {E::LogChanged, "after command"}, {E::CommandEnd, "follow now"}}},
    {"a command with no change seen ends quietly", {{E::CommandStart, "-"}, {E::CommandEnd, "-"}}},
    {"nested commands: only the outermost end follows",
     {{E::CommandStart, "-"},
      {E::CommandStart, "-"},
      {E::LogChanged, "after command"},
      {E::CommandEnd, "-"},
      {E::CommandEnd, "follow now"}}},
    {"a follow done is not done again after the next command",
     {{E::CommandStart, "-"},
      {E::LogChanged, "after command"},
      {E::CommandEnd, "follow now"},
      {E::LogChanged, "now"},
      {E::CommandStart, "-"},
      {E::CommandEnd, "-"}}},
    {"a change while a box is open is looked at again",
     {{E::LogChangedUnderBox, "retry"}, {E::LogChanged, "now"}}},
    {"a box inside a command: the command's end says when",
     {{E::CommandStart, "-"},
      {E::LogChangedUnderBox, "after command"},
      {E::CommandEnd, "follow now"}}},
    {"a change put off by a box is due at the end of a command meanwhile",
     {{E::LogChangedUnderBox, "retry"}, {E::CommandStart, "-"}, {E::CommandEnd, "follow now"}}},
    {"a store outside a command: a change is retried until it ends",
     {{E::AsideStart, "hold"},
      {E::LogChanged, "retry"},
      {E::AsideEnd, "release"},
      {E::LogChanged, "now"}}},
    {"a store inside a command: a change waits for the command",
     {{E::CommandStart, "-"},
      {E::AsideStart, "hold"},
      {E::LogChanged, "after command"},
      {E::AsideEnd, "release"},
      {E::CommandEnd, "follow now"}}},
    {"a store asked for while another runs: held once, given back once",
     {{E::AsideStart, "hold"},
      {E::AsideStart, "-"},
      {E::AsideEnd, "-"},
      {E::LogChanged, "retry"},
      {E::UndoAsked, "refused"},
      {E::AsideEnd, "release"},
      {E::LogChanged, "now"}}},
    {"no undo while a store runs",
     {{E::AsideStart, "hold"},
      {E::UndoAsked, "refused"},
      {E::AsideEnd, "release"},
      {E::UndoAsked, "undo"}}},
    {"a close with nothing aside goes through", {{E::Close, "close"}}},
    {"a close during a command alone goes through", {{E::CommandStart, "-"}, {E::Close, "close"}}},
    {"a close while a store runs waits for it, once",
     {{E::AsideStart, "hold"},
      {E::Close, "wait"},
      {E::AsideEnd, "release and close"},
      {E::Close, "close"},
      {E::AsideStart, "hold"},
      {E::AsideEnd, "release"}}},
    {"a close during nested stores waits for the outer one",
     {{E::AsideStart, "hold"},
      {E::AsideStart, "-"},
      {E::Close, "wait"},
      {E::AsideEnd, "-"},
      {E::AsideEnd, "release and close"}}},
};

TEST(CommandGateTest, EachEventGetsItsDecision)
{
    for (const Case& c : kCases) {
        CommandGate gate;
        for (std::size_t i = 0; i < c.steps.size(); ++i)
            EXPECT_EQ(decide(gate, c.steps[i].event), c.steps[i].decision)
                << c.name << ", step " << i + 1;
    }
}

} // namespace
} // namespace patapata
