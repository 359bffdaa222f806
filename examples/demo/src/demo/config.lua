-- The game's configuration ("config.json") and version list ("version.json"), each read
-- from the data folder first (a downloaded copy wins), else from the package.
local cjson = require("cjson.safe")

local Config = {}

local function decode(name, text)
    if text == nil or text == "" then
        return nil, name .. " not found"
    end
    local value, err = cjson.decode(text)
    if type(value) ~= "table" then
        return nil, name .. " is not valid JSON: " .. tostring(err)
    end
    return value
end

-- The settings the demo needs, or nil and why. Besides the framework's own keys
-- ("cdn_url": the content server), the game keeps its server addresses under "demo".
function Config.read()
    local conf, err = decode("config.json", FileUtils.ReadResString("config.json"))
    if not conf then
        return nil, err
    end
    local demo = conf.demo
    if type(demo) ~= "table" or type(demo.game_host) ~= "string"
        or type(demo.game_port) ~= "number" or type(demo.notice_url) ~= "string" then
        return nil, "config.json lacks demo.game_host, demo.game_port or demo.notice_url"
    end
    return {
        contentServer = QOVUtils.CdnUrl(),
        gameHost = demo.game_host,
        gamePort = demo.game_port,
        noticeUrl = demo.notice_url,
    }
end

-- The version list: { version = "1.0.0", resources = { {path, res, md5, type, size}... } }.
function Config.readVersions()
    local text
    if FileUtils.IsResInData("version.json") then
        text = FileUtils.ReadResStringInData("version.json")
    else
        text = FileUtils.ReadVersionStringInApp()
    end
    local list, err = decode("version.json", text)
    if not list then
        return nil, err
    end
    if type(list.resources) ~= "table" then
        return nil, "version.json has no resource list"
    end
    return list
end

return Config
