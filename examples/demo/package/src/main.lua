-- Entry chunk of the demo package: the host calls the global main() once.
local frames = 0

local function onFrame(dt)
    frames = frames + 1
end

function main()
    print("demo: main.lua started")
    FrameBeat:Add(onFrame)
    QOVCo.WaitForFrame(30, function()
        print("demo: " .. frames .. " frames seen, data folder " .. QOVDef.DataPath)
    end, "demo.report")
end

function OnApplicationQuit()
    print("demo: quitting after " .. frames .. " frames")
end
