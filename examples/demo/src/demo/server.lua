-- The game-server session: connect, send frames and check every echo, ask the server to
-- close the connection, reconnect once and check one more echo.
--
-- The demo server answers every frame with a frame of the same type and payload whose
-- SequenceIDf is the sequence the frame was sent with and whose SequenceIDb counts its
-- answers on that connection from 1. A frame of type CLOSE_REQUEST is not answered: the
-- server closes the connection instead.
local say = require("demo.say")

local ECHO = 1
local CLOSE_REQUEST = 999
local FRAMES = 3

local Server = {}

function Server.run(host, port, done)
    -- Connects give up after the connection's own limit, 10 s.
    local conn = SocketConnection.Create()
    local round = 1      -- 1: the first connection, 2: after the reconnect
    local sent = {}      -- sequence -> payload, waiting for its echo
    local waiting = 0
    local answers = 0
    local finished = false

    local function finish(why)
        if finished then
            return
        end
        finished = true
        conn:Dispose()
        done(why)
    end

    local function send(count)
        for i = 1, count do
            local sequence = conn:NextSequence()
            local payload = string.format("ping %d.%d", round, i)
            sent[sequence] = payload
            waiting = waiting + 1
            conn:Send(ECHO, sequence, payload)
        end
    end

    conn.OnSocketConnected = function()
        answers = 0
        if round == 1 then
            say("server", "connected to %s:%d", host, port)
            send(FRAMES)
        else
            say("server", "reconnected to %s:%d", host, port)
            send(1)
        end
    end

    conn.OnSocketMessage = function(_, type, sequenceF, sequenceB, data)
        local expected = sent[sequenceF]
        answers = answers + 1
        if type ~= ECHO or expected == nil or data ~= expected or sequenceB ~= answers then
            finish(string.format("unexpected answer: type %d, sequence %d/%d, %q", type,
                                 sequenceF, sequenceB, data))
            return
        end
        sent[sequenceF] = nil
        waiting = waiting - 1
        say("server", "echo of frame %d checked (answer %d: %q)", sequenceF, sequenceB, data)
        if waiting > 0 then
            return
        end
        if round == 1 then
            say("server", "all %d echoes checked; asking the server to close the connection",
                FRAMES)
            conn:Send(CLOSE_REQUEST, conn:NextSequence(), "")
        else
            say("server", "session done: %d frames echoed over two connections", FRAMES + 1)
            finish()
        end
    end

    conn.OnSocketDisconnected = function()
        if finished then
            return
        end
        if round == 1 and waiting == 0 then
            say("server", "the server closed the connection; reconnecting once")
            round = 2
            conn:Connect(host, port)
        else
            finish("the connection closed with " .. waiting .. " echoes missing")
        end
    end

    conn.OnConnectTimedout = function()
        finish(string.format("could not connect to %s:%d", host, port))
    end

    conn.OnSocketError = function(_, text)
        finish(string.format("connection error with %s:%d: %s", host, port, text))
    end

    conn:Connect(host, port)
end

return Server
