-- The demo game. The host runs this chunk, then calls main(). The game reads its
-- configuration and version list, fetches the bundle this device lacks from the content
-- server, opens its window (template, atlas sprite, text asset), runs named waits, fetches
-- the notice and holds a session with the game server; each step prints what it did as
-- "demo: <step>: <text>", the last line sums up and the game quits.
local Config = require("demo.config")
local Content = require("demo.content")
local Flow = require("demo.flow")
local Notice = require("demo.notice")
local Server = require("demo.server")
local Waits = require("demo.waits")
local Window = require("demo.window")
local say = require("demo.say")

local flow = Flow.new()
local settings, versions

flow:add("config", function(done)
    local err
    settings, err = Config.read()
    if not settings then
        done(err)
        return
    end
    say("config", "content server %s, game server %s:%d, notice %s", settings.contentServer,
        settings.gameHost, settings.gamePort, settings.noticeUrl)
    done()
end)

flow:add("versions", function(done)
    local err
    versions, err = Config.readVersions()
    if not versions then
        done(err)
        return
    end
    say("versions", "version %s lists %d resources", tostring(versions.version),
        #versions.resources)
    done()
end)

flow:add("download", function(done)
    if not versions then
        done("no version list")
        return
    end
    Content.downloadMissing(versions, done)
end)

flow:add("window", Window.open)
flow:add("sprite", Window.setSprite)
flow:add("text", Window.setText)

flow:add("waits", function(done)
    Waits.run(done)
end)

flow:add("notice", function(done)
    if not settings then
        done("no configuration")
        return
    end
    Notice.fetch(settings.noticeUrl, function(text, why)
        if text then
            say("notice", "%q", text)
        end
        done(why)
    end)
end)

flow:add("server", function(done)
    if not settings then
        done("no configuration")
        return
    end
    Server.run(settings.gameHost, settings.gamePort, done)
end)

-- The game's last step: the platform ends the game after this frame, through the quit
-- callbacks. The window stays on screen until then.
local function quit()
    say("quit", "asking the platform to end the game")
    QOVUtils.QuitGame()
end

function main()
    say("start", "demo game on %s, data folder %s", QOVDef.GetBuildPlatformName(), QOVDef.DataPath)
    -- Downloads write on worker threads; their error messages are kept so that a failed
    -- download can say why.
    ResCache.SetUseThreadDownload(true)
    ResCache.SetDownloadErrorMsgEnabled(true)
    flow:start(function(failed)
        if #failed == 0 then
            say("finished", "all %d steps passed", #flow.steps)
        else
            say("finished", "%d of %d steps failed: %s", #failed, #flow.steps,
                table.concat(failed, ", "))
        end
        quit()
    end)
end

-- Every reported error: script errors ("LUA ERROR: ") and the framework's. A script error
-- abandons the call it happened in, so the step that was running is failed here.
function __G__TRACKBACK_ERROR__(prefix, message, stackTrace)
    print("demo: error: " .. tostring(prefix) .. tostring(message) .. "\n" .. tostring(stackTrace))
    if tostring(prefix) == "LUA ERROR: " then
        flow:fail("script error: " .. tostring(message))
    end
end

function OnApplicationPause(paused)
    say("lifecycle", paused and "paused" or "resumed")
end

function OnApplicationQuit()
    say("lifecycle", "quitting")
end
