#pragma once

#include <QKeyEvent>
#include <Qt>
#include <functional>
#include <initializer_list>
#include <vector>

namespace platform
{

// The modifier keys a command's key names (Shift, Ctrl, Alt, Meta); the keypad flag
// and the like do not count, so that keys compare exactly on these four.
Qt::KeyboardModifiers KeyModifiers(const QInputEvent *AEvent);

// The keys a widget handles itself, each with its command: the one table answers both
// "is this key mine?" (asked before window shortcuts see a key) and "what does it do?".
// TArgs are what the widget hands each command (the control a key arrived at).
template <class... TArgs> class TKeyTableOf
{
public:
    struct TEntry {
        int Key;
        Qt::KeyboardModifiers Modifiers;
        // Returns false to let the widget's own handling have the key after all.
        std::function<bool(TArgs...)> Run;
    };

    TKeyTableOf() = default;
    TKeyTableOf(std::initializer_list<TEntry> AEntries) : Entries(AEntries) {}

    bool Handles(const QKeyEvent *AEvent) const { return Find(AEvent) != nullptr; }
    // Runs the key's command; false when the key is not in the table or its command
    // let the key pass.
    bool Run(const QKeyEvent *AEvent, TArgs... AArgs) const
    {
        const TEntry *entry = Find(AEvent);
        return entry && entry->Run(AArgs...);
    }

    // A command that always takes its key.
    template <class TFunc> static std::function<bool(TArgs...)> Always(TFunc AFunc)
    {
        return [AFunc](TArgs... AArgs) {
            AFunc(AArgs...);
            return true;
        };
    }

private:
    const TEntry *Find(const QKeyEvent *AEvent) const
    {
        const Qt::KeyboardModifiers modifiers = KeyModifiers(AEvent);
        for (const TEntry &entry : Entries)
            if (entry.Key == AEvent->key() && entry.Modifiers == modifiers)
                return &entry;
        return nullptr;
    }

    std::vector<TEntry> Entries;
};

using TKeyTable = TKeyTableOf<>;

} // namespace platform
