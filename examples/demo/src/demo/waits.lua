-- Named waits: one-shot timers under a name. A new wait under a pending name replaces it;
-- a stopped one never runs.
local say = require("demo.say")

local Waits = {}

-- A wait in seconds that replaced a longer one, a stopped wait, then a wait in frames.
function Waits.run(done)
    local started = Time.time
    local stoppedRan = false
    QOVCo.WaitForTime(60, function() end, "demo.intro")
    QOVCo.WaitForTime(0.5, function()
        say("waits", "'demo.intro' ran after %.1f s, in place of the 60 s wait it replaced",
            Time.time - started)
    end, "demo.intro")
    QOVCo.WaitForTime(0.2, function() stoppedRan = true end, "demo.never")
    QOVCo.StopWait("demo.never")
    local firstFrame = Time.frameCount
    QOVCo.WaitForFrame(60, function()
        say("waits", "'demo.frames' ran after %d frames", Time.frameCount - firstFrame)
        if stoppedRan then
            done("the stopped wait 'demo.never' ran")
        elseif QOVCo.IsWaitPending("demo.intro") then
            done("'demo.intro' is still pending")
        else
            done()
        end
    end, "demo.frames")
end

return Waits
