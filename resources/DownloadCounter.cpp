/*
 * Copies download records into fresh script tables and passes them to the scripts' statistics
 * method. Both public calls go through Send, which fills the shared keys and then lets a small
 * callback add the keys for a start or an end record.
 */
#include "resources/DownloadCounter.h"

#include <charconv>

#include "engine/lua/LuaStack.h"
#include "engine/lua/LuaState.h"
#include "script/LuaManager.h"

namespace qov {

namespace {

constexpr std::string_view kTable = "qov.mgrs.downloadBD";
constexpr std::string_view kMethod = "uploadHttp2DownloadInfo";

// The first eight keys of both records; "versionmajoy" is spelled so on the scripts' side.
void FillCommon(engine::LuaState& s, const engine::LuaRef& t, const DownloadCounterInfo& i) {
    s.SetField(t, "action", i.action);
    s.SetField(t, "time", i.time);
    s.SetField(t, "versionmajoy", i.versionMajor);
    s.SetField(t, "versionminor", i.versionMinor);
    s.SetField(t, "filename", i.fileName);
    s.SetField(t, "md5", i.md5);
    s.SetField(t, "filesize", i.fileSize);
    s.SetField(t, "url", i.url);
}

// The table is looked up again for each record, so scripts loaded later are picked up without
// registration. A null record, a missing Lua state or a missing table ends the call quietly.
template <class Fill>
void Send(const std::shared_ptr<DownloadCounterInfo>& info, Fill fill) {
    LuaManager* host = LuaManager::Instance();
    engine::LuaState* s = host ? host->GetLuaState() : nullptr;
    if (!info || !s) {
        return;
    }
    engine::LuaRef target = s->GetTable(kTable, false);
    if (target.empty()) {
        return;
    }
    engine::LuaRef record = s->NewTable();
    FillCommon(*s, record, *info);
    // Runs after FillCommon, so a key set by both would end with the value from `fill`.
    fill(*s, record, *info);
    s->Call(engine::LuaTarget::Method(target, kMethod), record);
}

}  // namespace

void DownloadCounter::AddStartCounterInfo(const std::string&,
                                          const std::shared_ptr<DownloadCounterInfo>& info) {
    Send(info, [](engine::LuaState& s, const engine::LuaRef& t, const DownloadCounterInfo& i) {
        s.SetField(t, "starttimestamp", i.startTimeStamp);
    });
}

void DownloadCounter::AddCounterInfo(const std::string&,
                                     const std::shared_ptr<DownloadCounterInfo>& info) {
    // An end record carries the outcome and both real times, but not "starttimestamp", which only
    // the start record sends.
    Send(info, [](engine::LuaState& s, const engine::LuaRef& t, const DownloadCounterInfo& i) {
        s.SetField(t, "issuccess", i.isSuccess);
        s.SetField(t, "errormsg", i.errorMsg);
        s.SetField(t, "realstarttimestamp", i.realStartTimeStamp);
        s.SetField(t, "endtimestamp", i.endTimeStamp);
    });
}

std::string DownloadCounter::TimeStamp(std::chrono::system_clock::time_point when) {
    // The plain to_chars call picks the shortest text that reads back as the same double, so
    // exactly 1700000000000 ms is written as "1.7e+12", while 1500 ms is "1500".
    const double ms = std::chrono::duration<double, std::milli>(when.time_since_epoch()).count();
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof(buf), ms);
    return std::string(buf, r.ptr);
}

}  // namespace qov
