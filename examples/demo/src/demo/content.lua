-- Resources: which bundles of the version list are not on this device, and fetching them
-- from the content server into the data folder.
local say = require("demo.say")

local Content = {}

-- Bundles of the version list found neither in the data folder nor in the package.
function Content.missing(versions)
    local out = {}
    for _, entry in ipairs(versions.resources) do
        if not FileUtils.IsResInLocal(entry.path, false) then
            out[#out + 1] = entry
        end
    end
    return out
end

-- Why a download of `url` failed, from the downloads' error messages logged since it
-- started (main turns their collection on): a failed MD5 check names both sums.
local function failure(url, messages)
    local why = "the content server gave no usable answer"
    for message in (messages .. "\n\n"):gmatch("(.-)\n\n") do
        if message:find("url: " .. url, 1, true) then
            local listed, received = message:match("md5 verification failed %d+%. url: .-, "
                                                   .. "(%x*), (%x*)$")
            if listed then
                why = string.format("its MD5 check failed (listed %s, received %s)", listed,
                                    received)
            elseif message:find("io failed", 1, true) then
                why = "the file could not be written"
            end
        end
    end
    return why
end

-- Fetches one version-list entry into the data folder: onProgress(fraction, bytes) while
-- it runs, then onDone() or onDone("why not"). The file replaces the local copy only after
-- its MD5 matched the list, so a failed download leaves the local state as it was.
-- The one place that knows how a download is made.
function Content.fetch(entry, onProgress, onDone)
    local url = FileUtils.GetCdnResPath(entry.res, entry.md5)
    local logged = #ResCache.GetDownloadErrorMessages()
    ResManager.DownloadRes(url, entry.md5, entry.path, entry.path, function(status)
        if status == DownloadStatus.Success then
            onDone()
        else
            onDone(failure(url, ResCache.GetDownloadErrorMessages():sub(logged + 1)))
        end
    end, function(_, fraction, bytes)
        onProgress(fraction, bytes)
    end, QOVUtils.CdnUrl(), entry.size)
end

-- The download step: every missing bundle, one after another, with progress lines.
function Content.downloadMissing(versions, done)
    local missing = Content.missing(versions)
    if #missing == 0 then
        say("download", "every bundle of the version list is on this device")
        done()
        return
    end
    local failed = {}
    local function fetchNext(i)
        local entry = missing[i]
        if not entry then
            done(#failed > 0 and table.concat(failed, "; ") or nil)
            return
        end
        say("download", "%s is not on this device: fetching %d bytes from %s", entry.path,
            entry.size, QOVUtils.CdnUrl())
        local shown = -1
        Content.fetch(entry, function(fraction, bytes)
            local percent = math.floor(fraction * 100)
            if percent ~= shown then
                shown = percent
                say("download", "%s %d%% (%d of %d bytes)", entry.path, percent, bytes, entry.size)
            end
        end, function(why)
            if why then
                failed[#failed + 1] = entry.path .. " not saved: " .. why ..
                    "; the local files are as they were"
            else
                say("download", "%s saved to the data folder, MD5 %s checked", entry.path,
                    entry.md5)
            end
            fetchNext(i + 1)
        end)
    end
    fetchNext(1)
end

return Content
