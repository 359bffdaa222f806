/*
 * Keeps no ids of its own: each resume and each Reset reads the list from the preferences, splits
 * it at the bars and passes the ids one by one to LocalNotification. The object stays published
 * from OnCreate to OnDestroy.
 */
#include "platform/QOVNotification.h"

#include <charconv>
#include <string_view>

#include "core/base/QOVLog.h"
#include "engine/app/Prefs.h"
#include "platform/LocalNotification.h"

namespace qov {

namespace {

constexpr const char* kTag = "QOVNotification";

}  // namespace

void QOVNotification::OnCreate() {
    Publish();
}

void QOVNotification::OnDestroy() {
    Withdraw();
}

void QOVNotification::Reset() {
    CleanNotification();
    onAppPause = {};
    onAppFocus = {};
}

void QOVNotification::CleanNotification() {
    std::string ids = engine::Prefs::GetString(kIdsKey, "");
    // Emptied first: a failure while cancelling must not repeat the cancellations.
    engine::Prefs::SetString(kIdsKey, "");
    QOVLog::Info(kTag, "clear all {0}", ids);
    std::string_view rest(ids);
    while (true) {
        size_t bar = rest.find('|');
        std::string_view piece = rest.substr(0, bar);
        int id = 0;
        auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), id);
        // The whole piece must parse as a number: "12|x|7a|30" cancels 12 and 30 only. An empty
        // list yields one empty piece, which is skipped here.
        if (!piece.empty() && ec == std::errc() && end == piece.data() + piece.size()) {
            LocalNotification::CancelNotification(id);
        }
        if (bar == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(bar + 1);
    }
}

void QOVNotification::OnPause(bool paused) {
    // The script hears of a resume before the stored ids are cancelled.
    if (onAppPause) {
        onAppPause(paused);
    }
    if (!paused) {
        QOVLog::Info(kTag, "OnApplicationPause");
        CleanNotification();
    }
}

}  // namespace qov
