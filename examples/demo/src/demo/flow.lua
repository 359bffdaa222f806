-- Runs the demo's steps one after another. A step is function(done); it ends by calling
-- done() when it worked or done("why not") when it did not, once. The flow goes on either
-- way, so one failure does not hide the steps after it.
local say = require("demo.say")

local Flow = {}
Flow.__index = Flow

-- A step still running after this many real seconds has failed. Real seconds, not the
-- frame clock: under `qov run --frames` frames run far ahead of the network.
local STEP_LIMIT_SECONDS = 15

function Flow.new()
    return setmetatable({ steps = {}, failed = {}, index = 0 }, Flow)
end

function Flow:add(name, run)
    self.steps[#self.steps + 1] = { name = name, run = run }
end

-- Calls onEnd(failedStepNames) after the last step.
function Flow:start(onEnd)
    self.onEnd = onEnd
    self.watch = function() self:checkTime() end
    FrameBeat:Add(self.watch)
    self:next()
end

function Flow:next()
    self.index = self.index + 1
    local step = self.steps[self.index]
    if not step then
        FrameBeat:Remove(self.watch)
        self.onEnd(self.failed)
        return
    end
    self.running = step
    self.startedAt = os.time()
    local finished = false
    step.run(function(why)
        if finished or self.running ~= step then
            return
        end
        finished = true
        self:finish(why)
    end)
end

function Flow:finish(why)
    local step = self.running
    self.running = nil
    if why then
        self.failed[#self.failed + 1] = step.name
        say(step.name, "FAILED: %s", why)
    end
    -- The next step starts on the next frame, outside the handler that ended this one.
    QOVCo.WaitForFrame(1, function() self:next() end, "demo.flow.next")
end

-- A script error inside a step abandons it; the error handler ends the step with it.
function Flow:fail(why)
    if self.running then
        self:finish(why)
    end
end

function Flow:checkTime()
    if self.running and os.time() - self.startedAt > STEP_LIMIT_SECONDS then
        self:finish("no outcome within " .. STEP_LIMIT_SECONDS .. " s")
    end
end

return Flow
