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

-- Why a finished download failed, from what the downloader recorded: a computed MD5
-- means the whole file arrived.
local function failure(d)
    if d.CheckedMD5 == "" then
        return "the content server gave no usable answer"
    end
    if not d.IsIORight then
        return "the file could not be written"
    end
    return string.format("its MD5 check failed (listed %s, received %s)", d.MD5, d.CheckedMD5)
end

-- Fetches one version-list entry into the data folder: onProgress(fraction, bytes) while
-- it runs, then onDone() or onDone("why not"). The file replaces the local copy only after
-- its MD5 matched the list, so a failed download leaves the local state as it was.
-- The one place that knows how a download is made.
function Content.fetch(entry, onProgress, onDone)
    local url = FileUtils.GetCdnResPath(entry.res, entry.md5)
    local target = FileUtils.GetDataResPath2(entry.path)
    local d = ResDownloader.Loader(url, entry.md5, entry.path, target, entry.path, entry.path,
                                   QOVUtils.CdnUrl(), entry.size)
    if not d then
        onDone("no download address for " .. entry.path)
        return
    end
    d:AddProgressCallback(function(_, fraction, bytes)
        onProgress(fraction, bytes)
    end)
    d:AddCallback(function(status)
        if status == DownloadStatus.Success then
            onDone()
        else
            onDone(failure(d))
        end
    end)
    d:Start()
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
