-- The binding layer's script library: value types as script tables and the beat tables.
-- Run once at state start; a package may ship its own copy under the same chunk name.
-- The engine passes one argument: a table of its helpers.

local engine = ...

local sqrt, abs, min, max, floor = math.sqrt, math.abs, math.min, math.max, math.floor
local sin, cos, acos, asin, atan2 = math.sin, math.cos, math.acos, math.asin, math.atan2
local rad, deg = math.pi / 180, 180 / math.pi
local setmetatable, rawget, type, tostring, error = setmetatable, rawget, type, tostring, error
local format = string.format

-- A value type: instance methods and metamethods live on the class table; `getters` are
-- read like fields (v.magnitude), `statics` like class fields (Vector3.zero, fresh each time).
local function ValueType(name, getters, statics)
    local C = {}
    C.__typename = name
    C.__index = function(t, k)
        local v = rawget(C, k)
        if v ~= nil then return v end
        local g = getters[k]
        if g then return g(t) end
        return nil
    end
    setmetatable(C, {
        __index = function(_, k)
            local s = statics[k]
            if s then return s() end
            return nil
        end,
        __call = function(_, ...) return C.New(...) end,
    })
    return C
end

local function clamp01(t)
    if t < 0 then return 0 elseif t > 1 then return 1 end
    return t
end

-- Vector2 -------------------------------------------------------------------------------
local V2get, V2static = {}, {}
Vector2 = ValueType("Vector2", V2get, V2static)
local Vector2 = Vector2

function Vector2.New(x, y) return setmetatable({x = x or 0, y = y or 0}, Vector2) end
function Vector2:Set(x, y) self.x, self.y = x or 0, y or 0 return self end
function Vector2:Get() return self.x, self.y end
function Vector2:Clone() return Vector2.New(self.x, self.y) end
function Vector2:SqrMagnitude() return self.x * self.x + self.y * self.y end
function Vector2:Magnitude() return sqrt(self.x * self.x + self.y * self.y) end
function Vector2:Normalize()
    local m = self:Magnitude()
    if m > 1e-5 then self.x, self.y = self.x / m, self.y / m else self.x, self.y = 0, 0 end
    return self
end
function Vector2.Dot(a, b) return a.x * b.x + a.y * b.y end
function Vector2.Distance(a, b) return (a - b):Magnitude() end
function Vector2.Lerp(a, b, t)
    t = clamp01(t)
    return Vector2.New(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t)
end
function Vector2.Scale(a, b) return Vector2.New(a.x * b.x, a.y * b.y) end
Vector2.__add = function(a, b) return Vector2.New(a.x + b.x, a.y + b.y) end
Vector2.__sub = function(a, b) return Vector2.New(a.x - b.x, a.y - b.y) end
Vector2.__mul = function(a, b)
    if type(a) == "number" then return Vector2.New(a * b.x, a * b.y) end
    if type(b) == "number" then return Vector2.New(a.x * b, a.y * b) end
    return Vector2.New(a.x * b.x, a.y * b.y)
end
Vector2.__div = function(a, d) return Vector2.New(a.x / d, a.y / d) end
Vector2.__unm = function(a) return Vector2.New(-a.x, -a.y) end
Vector2.__eq = function(a, b) return (a - b):SqrMagnitude() < 1e-10 end
Vector2.__tostring = function(a) return format("(%.2f, %.2f)", a.x, a.y) end
V2get.magnitude = Vector2.Magnitude
V2get.sqrMagnitude = Vector2.SqrMagnitude
V2get.normalized = function(a) return a:Clone():Normalize() end
V2static.zero = function() return Vector2.New(0, 0) end
V2static.one = function() return Vector2.New(1, 1) end
V2static.up = function() return Vector2.New(0, 1) end
V2static.down = function() return Vector2.New(0, -1) end
V2static.left = function() return Vector2.New(-1, 0) end
V2static.right = function() return Vector2.New(1, 0) end

-- Vector3 -------------------------------------------------------------------------------
local V3get, V3static = {}, {}
Vector3 = ValueType("Vector3", V3get, V3static)
local Vector3 = Vector3

function Vector3.New(x, y, z) return setmetatable({x = x or 0, y = y or 0, z = z or 0}, Vector3) end
function Vector3:Set(x, y, z) self.x, self.y, self.z = x or 0, y or 0, z or 0 return self end
function Vector3:Get() return self.x, self.y, self.z end
function Vector3:Clone() return Vector3.New(self.x, self.y, self.z) end
function Vector3:SqrMagnitude() return self.x * self.x + self.y * self.y + self.z * self.z end
function Vector3:Magnitude() return sqrt(self.x * self.x + self.y * self.y + self.z * self.z) end
function Vector3:Normalize()
    local m = self:Magnitude()
    if m > 1e-5 then
        self.x, self.y, self.z = self.x / m, self.y / m, self.z / m
    else
        self.x, self.y, self.z = 0, 0, 0
    end
    return self
end
function Vector3.Dot(a, b) return a.x * b.x + a.y * b.y + a.z * b.z end
function Vector3.Cross(a, b)
    return Vector3.New(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x)
end
function Vector3.Distance(a, b) return (a - b):Magnitude() end
function Vector3.Lerp(a, b, t)
    t = clamp01(t)
    return Vector3.New(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t)
end
function Vector3.Scale(a, b) return Vector3.New(a.x * b.x, a.y * b.y, a.z * b.z) end
function Vector3.Max(a, b) return Vector3.New(max(a.x, b.x), max(a.y, b.y), max(a.z, b.z)) end
function Vector3.Min(a, b) return Vector3.New(min(a.x, b.x), min(a.y, b.y), min(a.z, b.z)) end
function Vector3.Angle(a, b)
    local d = a:Magnitude() * b:Magnitude()
    if d < 1e-10 then return 0 end
    local c = Vector3.Dot(a, b) / d
    return acos(max(-1, min(1, c))) * deg
end
function Vector3.Project(v, n)
    local m = Vector3.Dot(n, n)
    if m < 1e-10 then return Vector3.New(0, 0, 0) end
    return n * (Vector3.Dot(v, n) / m)
end
Vector3.__add = function(a, b) return Vector3.New(a.x + b.x, a.y + b.y, a.z + b.z) end
Vector3.__sub = function(a, b) return Vector3.New(a.x - b.x, a.y - b.y, a.z - b.z) end
Vector3.__mul = function(a, b)
    if type(a) == "number" then return Vector3.New(a * b.x, a * b.y, a * b.z) end
    if type(b) == "number" then return Vector3.New(a.x * b, a.y * b, a.z * b) end
    return Vector3.New(a.x * b.x, a.y * b.y, a.z * b.z)
end
Vector3.__div = function(a, d) return Vector3.New(a.x / d, a.y / d, a.z / d) end
Vector3.__unm = function(a) return Vector3.New(-a.x, -a.y, -a.z) end
Vector3.__eq = function(a, b) return (a - b):SqrMagnitude() < 1e-10 end
Vector3.__tostring = function(a) return format("(%.2f, %.2f, %.2f)", a.x, a.y, a.z) end
V3get.magnitude = Vector3.Magnitude
V3get.sqrMagnitude = Vector3.SqrMagnitude
V3get.normalized = function(a) return a:Clone():Normalize() end
V3static.zero = function() return Vector3.New(0, 0, 0) end
V3static.one = function() return Vector3.New(1, 1, 1) end
V3static.up = function() return Vector3.New(0, 1, 0) end
V3static.down = function() return Vector3.New(0, -1, 0) end
V3static.left = function() return Vector3.New(-1, 0, 0) end
V3static.right = function() return Vector3.New(1, 0, 0) end
V3static.forward = function() return Vector3.New(0, 0, 1) end
V3static.back = function() return Vector3.New(0, 0, -1) end

-- Vector4 -------------------------------------------------------------------------------
local V4get, V4static = {}, {}
Vector4 = ValueType("Vector4", V4get, V4static)
local Vector4 = Vector4

function Vector4.New(x, y, z, w)
    return setmetatable({x = x or 0, y = y or 0, z = z or 0, w = w or 0}, Vector4)
end
function Vector4:Set(x, y, z, w)
    self.x, self.y, self.z, self.w = x or 0, y or 0, z or 0, w or 0
    return self
end
function Vector4:Get() return self.x, self.y, self.z, self.w end
function Vector4:Clone() return Vector4.New(self.x, self.y, self.z, self.w) end
function Vector4:SqrMagnitude() return Vector4.Dot(self, self) end
function Vector4:Magnitude() return sqrt(Vector4.Dot(self, self)) end
function Vector4.Dot(a, b) return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w end
function Vector4.Lerp(a, b, t)
    t = clamp01(t)
    return Vector4.New(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t,
        a.w + (b.w - a.w) * t)
end
Vector4.__add = function(a, b) return Vector4.New(a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w) end
Vector4.__sub = function(a, b) return Vector4.New(a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w) end
Vector4.__mul = function(a, b)
    if type(a) == "number" then a, b = b, a end
    return Vector4.New(a.x * b, a.y * b, a.z * b, a.w * b)
end
Vector4.__div = function(a, d) return Vector4.New(a.x / d, a.y / d, a.z / d, a.w / d) end
Vector4.__unm = function(a) return Vector4.New(-a.x, -a.y, -a.z, -a.w) end
Vector4.__eq = function(a, b) return (a - b):SqrMagnitude() < 1e-10 end
Vector4.__tostring = function(a) return format("(%.2f, %.2f, %.2f, %.2f)", a.x, a.y, a.z, a.w) end
V4get.magnitude = Vector4.Magnitude
V4get.sqrMagnitude = Vector4.SqrMagnitude
V4static.zero = function() return Vector4.New(0, 0, 0, 0) end
V4static.one = function() return Vector4.New(1, 1, 1, 1) end

-- Quaternion ----------------------------------------------------------------------------
local Qget, Qstatic = {}, {}
Quaternion = ValueType("Quaternion", Qget, Qstatic)
local Quaternion = Quaternion

function Quaternion.New(x, y, z, w)
    return setmetatable({x = x or 0, y = y or 0, z = z or 0, w = w or 1}, Quaternion)
end
function Quaternion:Set(x, y, z, w)
    self.x, self.y, self.z, self.w = x or 0, y or 0, z or 0, w or 1
    return self
end
function Quaternion:Get() return self.x, self.y, self.z, self.w end
function Quaternion:Clone() return Quaternion.New(self.x, self.y, self.z, self.w) end
function Quaternion.Dot(a, b) return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w end
function Quaternion.AngleAxis(angle, axis)
    local n = axis.normalized
    local h = angle * rad * 0.5
    local s = sin(h)
    return Quaternion.New(n.x * s, n.y * s, n.z * s, cos(h))
end
-- Degrees; rotates about z, then x, then y.
function Quaternion.Euler(x, y, z)
    if type(x) == "table" then x, y, z = x.x, x.y, x.z end
    local hx, hy, hz = x * rad * 0.5, y * rad * 0.5, z * rad * 0.5
    local sx, cx, sy, cy, sz, cz = sin(hx), cos(hx), sin(hy), cos(hy), sin(hz), cos(hz)
    return Quaternion.New(
        cy * sx * cz + sy * cx * sz,
        sy * cx * cz - cy * sx * sz,
        cy * cx * sz - sy * sx * cz,
        cy * cx * cz + sy * sx * sz)
end
function Quaternion:Inverse() return Quaternion.New(-self.x, -self.y, -self.z, self.w) end
function Quaternion:Normalize()
    local m = sqrt(Quaternion.Dot(self, self))
    if m > 1e-10 then
        self.x, self.y, self.z, self.w = self.x / m, self.y / m, self.z / m, self.w / m
    else
        self.x, self.y, self.z, self.w = 0, 0, 0, 1
    end
    return self
end
function Quaternion.Angle(a, b)
    local d = min(abs(Quaternion.Dot(a, b)), 1)
    return 2 * acos(d) * deg
end
function Quaternion.Lerp(a, b, t)
    t = clamp01(t)
    local s = Quaternion.Dot(a, b) < 0 and -1 or 1
    return Quaternion.New(a.x + (s * b.x - a.x) * t, a.y + (s * b.y - a.y) * t,
        a.z + (s * b.z - a.z) * t, a.w + (s * b.w - a.w) * t):Normalize()
end
function Quaternion.Slerp(a, b, t)
    t = clamp01(t)
    local d = Quaternion.Dot(a, b)
    local s = 1
    if d < 0 then d, s = -d, -1 end
    if d > 0.9995 then return Quaternion.Lerp(a, b, t) end
    local th = acos(d)
    local wa, wb = sin((1 - t) * th) / sin(th), s * sin(t * th) / sin(th)
    return Quaternion.New(a.x * wa + b.x * wb, a.y * wa + b.y * wb, a.z * wa + b.z * wb,
        a.w * wa + b.w * wb)
end
-- Degrees, the inverse of Euler.
function Quaternion:ToEulerAngles()
    local x, y, z, w = self.x, self.y, self.z, self.w
    local sx = 2 * (w * x - y * z)
    local ex
    if sx >= 1 then ex = 90 elseif sx <= -1 then ex = -90 else ex = asin(sx) * deg end
    local ey = atan2(2 * (w * y + x * z), 1 - 2 * (x * x + y * y)) * deg
    local ez = atan2(2 * (w * z + x * y), 1 - 2 * (x * x + z * z)) * deg
    return Vector3.New(ex, ey, ez)
end
Quaternion.__mul = function(a, b)
    if getmetatable(b) == Vector3 or (b.w == nil and b.z ~= nil) then
        -- Rotate a vector: v' = q v q^-1.
        local x, y, z, w = a.x, a.y, a.z, a.w
        local tx = 2 * (y * b.z - z * b.y)
        local ty = 2 * (z * b.x - x * b.z)
        local tz = 2 * (x * b.y - y * b.x)
        return Vector3.New(b.x + w * tx + (y * tz - z * ty), b.y + w * ty + (z * tx - x * tz),
            b.z + w * tz + (x * ty - y * tx))
    end
    return Quaternion.New(
        a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
        a.w * b.y + a.y * b.w + a.z * b.x - a.x * b.z,
        a.w * b.z + a.z * b.w + a.x * b.y - a.y * b.x,
        a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z)
end
Quaternion.__eq = function(a, b) return abs(Quaternion.Dot(a, b)) > 1 - 1e-6 end
Quaternion.__tostring = function(a) return format("(%.3f, %.3f, %.3f, %.3f)", a.x, a.y, a.z, a.w) end
Qget.eulerAngles = Quaternion.ToEulerAngles
Qget.normalized = function(a) return a:Clone():Normalize() end
Qstatic.identity = function() return Quaternion.New(0, 0, 0, 1) end

-- Color ---------------------------------------------------------------------------------
local Cget, Cstatic = {}, {}
Color = ValueType("Color", Cget, Cstatic)
local Color = Color

function Color.New(r, g, b, a)
    return setmetatable({r = r or 0, g = g or 0, b = b or 0, a = a or 1}, Color)
end
function Color:Set(r, g, b, a)
    self.r, self.g, self.b, self.a = r or 0, g or 0, b or 0, a or 1
    return self
end
function Color:Get() return self.r, self.g, self.b, self.a end
function Color:Clone() return Color.New(self.r, self.g, self.b, self.a) end
function Color.Lerp(a, b, t)
    t = clamp01(t)
    return Color.New(a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t,
        a.a + (b.a - a.a) * t)
end
-- From 0xRRGGBBAA.
function Color.FromHex(n)
    n = floor(n)
    local a = n % 256
    n = floor(n / 256)
    local b = n % 256
    n = floor(n / 256)
    local g = n % 256
    local r = floor(n / 256) % 256
    return Color.New(r / 255, g / 255, b / 255, a / 255)
end
Color.__add = function(a, b) return Color.New(a.r + b.r, a.g + b.g, a.b + b.b, a.a + b.a) end
Color.__sub = function(a, b) return Color.New(a.r - b.r, a.g - b.g, a.b - b.b, a.a - b.a) end
Color.__mul = function(a, b)
    if type(a) == "number" then a, b = b, a end
    if type(b) == "number" then return Color.New(a.r * b, a.g * b, a.b * b, a.a * b) end
    return Color.New(a.r * b.r, a.g * b.g, a.b * b.b, a.a * b.a)
end
Color.__div = function(a, d) return Color.New(a.r / d, a.g / d, a.b / d, a.a / d) end
Color.__eq = function(a, b)
    return abs(a.r - b.r) < 1e-5 and abs(a.g - b.g) < 1e-5 and abs(a.b - b.b) < 1e-5
        and abs(a.a - b.a) < 1e-5
end
Color.__tostring = function(c) return format("RGBA(%.3f, %.3f, %.3f, %.3f)", c.r, c.g, c.b, c.a) end
Cget.grayscale = function(c) return 0.299 * c.r + 0.587 * c.g + 0.114 * c.b end
Cstatic.red = function() return Color.New(1, 0, 0, 1) end
Cstatic.green = function() return Color.New(0, 1, 0, 1) end
Cstatic.blue = function() return Color.New(0, 0, 1, 1) end
Cstatic.white = function() return Color.New(1, 1, 1, 1) end
Cstatic.black = function() return Color.New(0, 0, 0, 1) end
Cstatic.yellow = function() return Color.New(1, 0.92156863, 0.015686275, 1) end
Cstatic.cyan = function() return Color.New(0, 1, 1, 1) end
Cstatic.magenta = function() return Color.New(1, 0, 1, 1) end
Cstatic.gray = function() return Color.New(0.5, 0.5, 0.5, 1) end
Cstatic.clear = function() return Color.New(0, 0, 0, 0) end

-- Ray -----------------------------------------------------------------------------------
Ray = ValueType("Ray", {}, {})
local Ray = Ray
function Ray.New(origin, direction)
    return setmetatable({origin = origin:Clone(), direction = direction.normalized}, Ray)
end
function Ray:GetPoint(distance) return self.origin + self.direction * distance end
Ray.__tostring = function(r)
    return format("Origin: %s, Dir: %s", tostring(r.origin), tostring(r.direction))
end

-- Bounds --------------------------------------------------------------------------------
local Bget = {}
Bounds = ValueType("Bounds", Bget, {})
local Bounds = Bounds
function Bounds.New(center, size)
    return setmetatable({center = center:Clone(), extents = size * 0.5}, Bounds)
end
function Bounds:GetMin() return self.center - self.extents end
function Bounds:GetMax() return self.center + self.extents end
function Bounds:SetMinMax(mn, mx)
    self.extents = (mx - mn) * 0.5
    self.center = mn + self.extents
end
function Bounds:Contains(p)
    local mn, mx = self:GetMin(), self:GetMax()
    return p.x >= mn.x and p.y >= mn.y and p.z >= mn.z and p.x <= mx.x and p.y <= mx.y
        and p.z <= mx.z
end
function Bounds:Encapsulate(p) self:SetMinMax(Vector3.Min(self:GetMin(), p), Vector3.Max(self:GetMax(), p)) end
function Bounds:Expand(amount)
    local h = amount * 0.5
    self.extents = self.extents + Vector3.New(h, h, h)
end
function Bounds:Intersects(b)
    local amn, amx, bmn, bmx = self:GetMin(), self:GetMax(), b:GetMin(), b:GetMax()
    return amn.x <= bmx.x and amx.x >= bmn.x and amn.y <= bmx.y and amx.y >= bmn.y
        and amn.z <= bmx.z and amx.z >= bmn.z
end
Bounds.__eq = function(a, b) return a.center == b.center and a.extents == b.extents end
Bounds.__tostring = function(b)
    return format("Center: %s, Extents: %s", tostring(b.center), tostring(b.extents))
end
Bget.size = function(b) return b.extents * 2 end
Bget.min = Bounds.GetMin
Bget.max = Bounds.GetMax

-- RayHit, Touch, LayerMask ------------------------------------------------------------
RayHit = ValueType("RayHit", {}, {})
function RayHit.New(collider, distance, normal, point, rigidbody, transform)
    return setmetatable({collider = collider, distance = distance or 0,
        normal = normal or Vector3.New(0, 0, 0), point = point or Vector3.New(0, 0, 0),
        rigidbody = rigidbody, transform = transform}, RayHit)
end

Touch = ValueType("Touch", {}, {})
function Touch.New(fingerId, position, rawPosition, deltaPosition, deltaTime, tapCount, phase)
    return setmetatable({fingerId = fingerId or 0, position = position or Vector2.New(0, 0),
        rawPosition = rawPosition or Vector2.New(0, 0),
        deltaPosition = deltaPosition or Vector2.New(0, 0), deltaTime = deltaTime or 0,
        tapCount = tapCount or 0, phase = phase or 0}, Touch)
end

LayerMask = ValueType("LayerMask", {}, {})
function LayerMask.New(value) return setmetatable({value = value or 0}, LayerMask) end
function LayerMask:Get() return self.value end
LayerMask.__eq = function(a, b) return a.value == b.value end
LayerMask.__tostring = function(m) return tostring(m.value) end

-- Beats ---------------------------------------------------------------------------------
-- Each beat table keeps handlers added with Add(fn[, obj]); obj, when given, is passed
-- first. `Dispatch(...)` is the entry point the engine calls every frame (or physics step).
-- Handlers added during a dispatch run from the next one; removed ones stop at once. Each
-- handler runs protected: a failing one is reported and the others still run.
local call = type(engine) == "table" and engine.call or pcall
local Beat = {}
Beat.__index = Beat

local function NewBeat(name)
    local beat = setmetatable({name = name, handlers = {}, dirty = false}, Beat)
    beat.Dispatch = function(...)
        local list = beat.handlers
        if beat.dirty then
            local j = 0
            for i = 1, #list do
                local h = list[i]
                if not h.removed then
                    j = j + 1
                    list[j] = h
                end
            end
            for i = #list, j + 1, -1 do list[i] = nil end
            beat.dirty = false
        end
        for i = 1, #list do
            local h = list[i]
            if not h.removed then
                if h.obj ~= nil then call(h.fn, h.obj, ...) else call(h.fn, ...) end
            end
        end
    end
    return beat
end

function Beat:Add(fn, obj)
    if type(fn) ~= "function" then error(self.name .. ".Add: function expected", 2) end
    local h = {fn = fn, obj = obj}
    self.handlers[#self.handlers + 1] = h
    return h
end

-- Removes the first live handler with this function (and object); true when found.
function Beat:Remove(fn, obj)
    for _, h in ipairs(self.handlers) do
        if not h.removed and h.fn == fn and h.obj == obj then
            h.removed = true
            self.dirty = true
            return true
        end
    end
    return false
end

function Beat:Clear()
    for _, h in ipairs(self.handlers) do h.removed = true end
    self.dirty = true
end

function Beat:Count()
    local n = 0
    for _, h in ipairs(self.handlers) do
        if not h.removed then n = n + 1 end
    end
    return n
end

FrameBeat = NewBeat("FrameBeat")
LateFrameBeat = NewBeat("LateFrameBeat")
PhysicsStepBeat = NewBeat("PhysicsStepBeat")
