-- The notice board: one text fetched over HTTP from the address in the configuration.
local Notice = {}

local TIMEOUT_SECONDS = 10

-- Calls onDone(text) with the notice's first line, or onDone(nil, "why not").
function Notice.fetch(url, onDone)
    local request = HttpRequest.Request(url, "GET", 0, "")
    request:SetTimeout(TIMEOUT_SECONDS)
    request:AddCallback(function(response)
        if not response.IsSuccess then
            local status = response.StatusCode
            onDone(nil, status < 0 and ("no answer from " .. url)
                or string.format("HTTP %d from %s", status, url))
            return
        end
        local text = response.DataAsText
        onDone(text:match("^[^\r\n]*"))
    end)
    request:Send()
end

return Notice
