#pragma once

#include <string>

#include "engine/lua/LuaCallback.h"
#include "engine/object/Behaviour.h"
#include "engine/object/PublishedInstance.h"

namespace qov {

// Relays the application's pause and resume to the scripts and cancels every notification
// the scripts recorded when the game comes back to the foreground and on a soft restart, so
// notifications fire only while the game is not running.
class QOVNotification : public engine::Behaviour,
                        public engine::PublishedInstance<QOVNotification> {
public:
    using NotifyCallback = engine::LuaCallback<void(bool)>;

    // The ids of the scheduled notifications, decimal, joined by "|"; written by the scripts.
    static constexpr const char* kIdsKey = "morvanti_notify_ids";

    NotifyCallback onAppPause;
    // The scripts may set it; nothing calls it.
    NotifyCallback onAppFocus;

    void Run() {}
    void Reset();
    // Empties the stored id list, then cancels each id in it that is an integer.
    void CleanNotification();

protected:
    void OnCreate() override;
    void OnDestroy() override;
    void OnPause(bool paused) override;
};

}  // namespace qov
